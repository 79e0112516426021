#pragma once
// Page-number texts ("Page [page] of [pages]") turned into the engine's formula notation.
#include "ver18e/ucs2string.h"

// True when a formula was built into `formula`; false leaves `formula` as it was.
bool ConvertPageTextToFormula(const ucs2string& text, ucs2string& formula);
