// The module's object map: the three classes with their creators.
#pragma once

#include <win/com.h>

#include <span>

namespace pellix {

HRESULT CreateTopologyParser(IUnknown* outer, const IID& iid, void** ppv);
HRESULT CreateSessionParser(IUnknown* outer, const IID& iid, void** ppv);
HRESULT CreateScriptParamParser(IUnknown* outer, const IID& iid, void** ppv);

// One entry of the object map.
struct ClassEntry {
  const CLSID* clsid;
  const char16_t* name;           // "TopologyParser"
  const IID* iid;                 // its dual interface
  const char16_t* interfaceName;  // "ITopologyParser"
  HRESULT (*create)(IUnknown* outer, const IID& iid, void** ppv);
};

// TopologyParser, SessionParser, ScriptParamParser, in that order.
std::span<const ClassEntry> ObjectMap();

}  // namespace pellix
