#pragma once
// Axes, breaks and alerter items (internal constructors).
#include "internal.h"

namespace reengine {

ireAxisSpec* NewAxis();
ireBreakSpec* NewBreak(int32_t breakId);
ireAlerterItemSpec* NewAlerterItem();

}  // namespace reengine
