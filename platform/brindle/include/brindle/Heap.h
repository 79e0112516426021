// The base library's heap: plain blocks of the C heap.  BrnNew gives nullptr when no block
// can be had (also for size 0 it gives a valid, unique block).  These do not replace the
// global operator new/delete; callers use them explicitly.
// For failure tests, BrnFailAfter(n) makes the allocation after the next n ones fail once
// (n < 0 switches it off).
#pragma once

#include <cstddef>

namespace brindle {

void* BrnNew(std::size_t size);
void BrnDelete(void* block);
void BrnFailAfter(int n);

}  // namespace brindle
