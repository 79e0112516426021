#pragma once
// Alerter dictionaries, alerters and alternate styles (internal constructors).
#include "internal.h"

namespace reengine {

ireAlerterDictSpec* NewAlerterDict();
ireAlerterSpec* NewAlerter(int32_t id);
ireAltStyleSpec* NewAltStyle();

}  // namespace reengine
