// Export macro of libmorvane: the component's classes are exported, everything else is hidden.
#pragma once

#if defined(MORVANE_BUILDING)
#define MORVANE_API __attribute__((visibility("default")))
#else
#define MORVANE_API
#endif
