// Export macro of libpellix.so: the library is built with hidden visibility and exports only the
// four module entry points.
#pragma once

#if defined(PELLIX_BUILDING)
#define PELLIX_API __attribute__((visibility("default")))
#else
#define PELLIX_API
#endif
