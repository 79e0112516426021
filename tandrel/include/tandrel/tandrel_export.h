// Export macro of libtandrel.so: the library is built with hidden visibility and marks what
// it exports with TANDREL_API.
#pragma once

#if defined(TANDREL_BUILDING)
#define TANDREL_API __attribute__((visibility("default")))
#else
#define TANDREL_API
#endif
