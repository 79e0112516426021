// Export macro of libsarnet.so.
#pragma once

#if defined(SARNET_STATIC)
#define SARNET_API
#elif defined(SARNET_BUILDING)
// Gives marked symbols default visibility, or leaves SARNET_API empty for static builds.
#define SARNET_API __attribute__((visibility("default")))
#else
#define SARNET_API __attribute__((visibility("default")))
#endif
