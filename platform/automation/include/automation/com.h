// The COM face of automation objects: an IDispatch over an object's member table, the
// VARIANT conversions, late-bound calls on foreign IDispatch objects, and registration of
// creatable classes in the COM class table (CoCreateInstance, CLSIDFromProgID).
#pragma once
#include <win/windows.h>

#include "automation/object.h"

namespace automation {

// VARIANT -> Variant: VT_BYREF is followed; VT_DISPATCH / VT_UNKNOWN become objects (our own
// unwrapped, foreign ones wrapped); other types are coerced to Double or String.
Variant FromVARIANT(const VARIANT& v);
// Variant -> VARIANT (out is overwritten without being cleared first).
HRESULT ToVARIANT(const Variant& v, VARIANT* out);

// A new IDispatch reference for obj (nullptr for Nothing).  Names are matched without regard
// to case; errors raised by a member come back as DISP_E_EXCEPTION with the error's HRESULT
// and description in the EXCEPINFO; string arguments passed by reference receive the member's
// changes.
IDispatch* ToDispatch(const ObjRef& obj);
// The object behind an IDispatch: one of ours is unwrapped, a foreign one wrapped so that
// CallByName reaches it through GetIDsOfNames and Invoke.
ObjRef FromDispatch(IDispatch* dispatch);

// Registers a class in the COM class table under its CLSID and ProgID; CreateInstance gives an
// IDispatch over a new object (also answering the class's IID).  RegisterClass calls it.
HRESULT RegisterComClass(const ClassInfo& info, std::function<ObjRef()> factory);

}  // namespace automation
