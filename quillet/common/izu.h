#pragma once
// Interface pointers as quillet uses them: izu_ptr (one reference each; copies add one;
// assignment adds the new reference before releasing the old; release clears the field before
// calling Release), the throwing conversion izu_qi_ptr (ZuException 0x8004102E for an empty
// source, the query's status when it fails) and the non-throwing izu_QueryInto (the target
// keeps what it held on failure).  The templates come from the component layer's header, whose
// inline code is compiled into this library; the report-engine interfaces and the query
// component's interfaces are the ones quillet holds.
#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/interfaces.h"
#include "skein/loghistory.h"
#include "vplib/izu.h"
#include "vplib/registry.h"
