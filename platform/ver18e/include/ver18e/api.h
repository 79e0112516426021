#pragma once
// Symbols of the platform stand-ins stay visible even when their headers are compiled into a
// library built with hidden visibility, so type identity and sentinels are shared process-wide.
#define QX_PLATFORM_API __attribute__((visibility("default")))
