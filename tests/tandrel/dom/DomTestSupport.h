// Helpers of the DOM wrapper tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "brindle/AppLog.h"
#include "brindle/String.h"
#include <tandrel/TvDom.h>
#include "xercesinit/xercesinit.h"

#include <qxtest/files.h>

using brindle::String;

struct Releaser {
  void operator()(TvDomElement* e) const {
    if (e) e->Release();
  }
};
using RootPtr = std::unique_ptr<TvDomRootElement, Releaser>;
using ElemPtr = std::unique_ptr<TvDomElement, Releaser>;
using ListPtr = std::unique_ptr<TvDomElementList>;

inline std::u16string fixturePath(const char* name) {
  return String(qxtest::FixturePath(name).c_str()).str();
}

inline RootPtr loadData(const std::u16string& text, int* err = nullptr) {
  int e = 12345;
  RootPtr r(LoadDOMData(text.c_str(), &e));
  if (err) *err = e;
  return r;
}

// Writes text (as UTF-8) to a file in the test's temporary folder; its path.
inline std::u16string writeTemp(const char* name, const std::u16string& text) {
  const std::string path = testing::TempDir() + name;
  qxtest::WriteFile(path, String(text).toUtf8());
  return String(path.c_str()).str();
}

inline RootPtr loadFile(const std::u16string& path, int* err = nullptr) {
  int e = 12345;
  RootPtr r(LoadDOM(path.c_str(), &e));
  if (err) *err = e;
  return r;
}

inline std::u16string nameOf(TvDomElement* e) {
  String n;
  return e && e->GetName(n) ? n.str() : u"<none>";
}

inline std::u16string textOf(TvDomElement* e) {
  String t;
  return e && e->GetTextValue(t) ? t.str() : u"<none>";
}

inline std::u16string serialize(TvDomRootElement* r) {
  String s;
  return r->Serialize(s) ? s.str() : u"<failed>";
}

// Wraps any node, for the cases (text nodes) that the wrapper's own operations never hand out.
struct NodeWrapper : TvDomElement {
  static ElemPtr wrap(xercesc::DOMNode* n) {
    auto* w = new NodeWrapper();
    w->Init(n, nullptr);
    return ElemPtr(w);
  }
};

// Platform uses are balanced: none is left once a test has released everything (the platform
// itself stays up for the process).
inline bool platformTerminated() { return xercesinit::Uses() == 0; }
