#include "rsparser/pageformula.h"

// The converter is not built yet: no text yields a formula, so page-macro contents are kept
// as text contents.
bool ConvertPageTextToFormula(const ucs2string&, ucs2string&) { return false; }
