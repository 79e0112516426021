#pragma once
// Property maps, elements, reports, documents and commands (internal constructors).
#include "internal.h"

namespace reengine {

// The name of an element kind, or null when the kind is none.
const char* ElementKindName(int32_t kind);

irePropertyMapSpec* NewPropertyMap();
ireElementSpec* NewElement(int32_t kind);
ireReportSpec* NewReport();
ireDocumentSpec* NewDocument();
ireRSCommandsSpec* NewCommands();
ireRSCommandSpec* NewCommand(int32_t action, const ucs2string& cid);

}  // namespace reengine
