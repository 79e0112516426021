#pragma once
// libxml2's process-wide start-up, once for every user of libxml2 in the process, and the
// pre-scan that keeps libxml2 from input it handles in quadratic time.
#include <cstddef>

namespace libxml2init {

// Runs xmlInitParser the first time it is called in the process; every later call, from any
// thread, returns once that start-up is complete.  Call it before the first use of libxml2.
void Ensure();

// libxml2 2.9 checks the attributes of a start tag for duplicates pair by pair, so one tag
// with very many attributes takes time quadratic in their number.  Offset of the first tag
// with more than `limit` attributes (values '=' outside quotes), or npos.  Comments, CDATA
// sections, processing instructions and declarations are skipped; nothing is built.
std::size_t CrowdedTag(const char* p, std::size_t n, std::size_t limit);

}  // namespace libxml2init
