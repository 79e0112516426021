// Shared helpers of the implementation.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace win::detail {

// False when the allocation failure seam says this allocation is to fail.
bool AllocationAllowed();

}  // namespace win::detail
