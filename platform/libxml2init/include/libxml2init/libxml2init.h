#pragma once
// libxml2's process-wide start-up, once for every user of libxml2 in the process.

namespace libxml2init {

// Runs xmlInitParser the first time it is called in the process; every later call, from any
// thread, returns once that start-up is complete.  Call it before the first use of libxml2.
void Ensure();

}  // namespace libxml2init
