#pragma once
// The status quillet's parsers return, and throw in reParseException, when they refuse input.
#include <cstdint>

#include "vplib/izu.h"

inline constexpr int32_t kFail = IZU_E_FAIL;
