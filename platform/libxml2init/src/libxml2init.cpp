/*
 * Runs libxml2's parser start-up once; callers arriving meanwhile wait for it.
 */
#include "libxml2init/libxml2init.h"

#include <mutex>

#include <libxml/parser.h>

namespace libxml2init {

void Ensure() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace libxml2init
