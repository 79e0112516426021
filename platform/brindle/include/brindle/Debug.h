// The process's debug level: 0 by default, or the number in the environment variable
// BRINDLE_DEBUG_LEVEL at first use; set by the host.  The default log sink shows trace entries
// only when it is above 0; capture sinks see every entry whatever the level.
#pragma once

namespace brindle {

int getDebugLevel();
void setDebugLevel(int level);

}  // namespace brindle
