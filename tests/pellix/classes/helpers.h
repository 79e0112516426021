// Helpers of the pellix tests: owning wrappers, object creation through the module's entry
// points, temporary folders and file contents.
#pragma once

#include <pellix/pellix.h>

#include <win/bstr.h>
#include <win/safearray.h>
#include <win/unknown.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include <qxtest/files.h>
#include <qxtest/tempdir.h>

namespace pellix_test {

// The interface pointer and the BSTR holder of the COM basics.
template <class T>
using Ptr = win::ComPtr<T>;
using Str = win::Bstr;

inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

template <class I>
Ptr<I> Create(const CLSID& clsid, const IID& iid) {
  Ptr<IClassFactory> factory;
  EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.OutVoid()), S_OK);
  Ptr<I> object;
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, iid, object.OutVoid()), S_OK);
  }
  return object;
}

inline Ptr<pellix::ITopologyParser> NewTopology() {
  return Create<pellix::ITopologyParser>(pellix::CLSID_TopologyParser, pellix::IID_ITopologyParser);
}
inline Ptr<pellix::ISessionParser> NewSession() {
  return Create<pellix::ISessionParser>(pellix::CLSID_SessionParser, pellix::IID_ISessionParser);
}
inline Ptr<pellix::IScriptParamParser> NewParams() {
  return Create<pellix::IScriptParamParser>(pellix::CLSID_ScriptParamParser,
                                            pellix::IID_IScriptParamParser);
}

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

using qxtest::TempDir;

}  // namespace pellix_test
