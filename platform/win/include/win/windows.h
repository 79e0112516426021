// Everything of the Windows and COM basics.
#pragma once

#include "win/types.h"
#include "win/utf.h"
#include "win/guid.h"
#include "win/bstr.h"
#include "win/variant.h"
#include "win/safearray.h"
#include "win/unknown.h"
#include "win/stream.h"
#include "win/com.h"
#include "win/dispatch.h"
#include "win/typelib.h"
#include "win/registry.h"
#include "win/registrar.h"
