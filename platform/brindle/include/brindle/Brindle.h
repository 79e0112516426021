// The whole base library.
#pragma once

#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/Convert.h"
#include "brindle/Debug.h"
#include "brindle/FileUtil.h"
#include "brindle/Format.h"
#include "brindle/Heap.h"
#include "brindle/String.h"
#include "brindle/Timestamp.h"
