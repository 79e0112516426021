// The Automation runtime stand-in, whole.
#pragma once
#include "automation/collection.h"
#include "automation/error.h"
#include "automation/events.h"
#include "automation/object.h"
#include "automation/registry.h"
#include "automation/text.h"
#include "automation/threadstate.h"
#include "automation/variant.h"
