// Process-wide data built when the library loads: the library uses first, then the two holders.
#include "common/lib_guards.h"
#include "common/values.h"

namespace quillet {

const reAny s_noInheritValue{VirEzi::ReportSpec::PropertyNoInheritType()};
const reAny s_zeroColorValue{reColor{0}};

}  // namespace quillet
