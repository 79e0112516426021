/*
 * Gets an int out of text through a temporary reAny holder.
 */
#include "common/values.h"

#include "mosk/mosk.h"

namespace quillet {

int DeserializeIntValue(const ucs2string& text) {
  reAny holder;
  if (DeserializeInt(text, holder) < 0) return 0;
  return any_cast<int>(holder);
}

}  // namespace quillet
