#pragma once
// Marks the few symbols libquillet exports; the library is built with hidden visibility.  The
// parser classes are marked whole for their type information; exports.map keeps their other
// members local.
#define QUILLET_API __attribute__((visibility("default")))
