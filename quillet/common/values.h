#pragma once
// Value holders of property values and the process-wide holders.
#include "reengine/reAny.h"
#include "reengine/types.h"
#include "ver18e/ucs2string.h"

namespace quillet {

// Built at load: a holder of PropertyNoInheritType, cloned wherever a property is marked as
// not inherited, and a holder of the colour 0.
extern const reAny s_noInheritValue;
extern const reAny s_zeroColorValue;

// The int that mosk's DeserializeInt reads from `text`; 0 when it refuses.  "bad cast" when the
// deserialiser produced another type.
int DeserializeIntValue(const ucs2string& text);

}  // namespace quillet
