#pragma once
// Marks the few symbols libquillet exports; the library is built with hidden visibility.
#define QUILLET_API __attribute__((visibility("default")))
