#pragma once
// Style managers, styles, page dictionaries and page definitions of the engine (internal).
#include "internal.h"

namespace reengine {

// New objects, one reference each.
ireStyleManager* NewStyleManager();
ireStyleSpec* NewStyle();
irePageDictSpec* NewPageDict();
irePageDefSpec* NewPageDef();

// The page definition `pid` of the document above `object` (see ireReportSpec::getPageDef).
int32_t FindPageDef(const SpecObject* object, int32_t pid, izu_ptr<irePageDefSpec>& out);

// Adds the catalogue entries of style and page properties that are not there yet.
void InstallStyleProperties();

}  // namespace reengine
