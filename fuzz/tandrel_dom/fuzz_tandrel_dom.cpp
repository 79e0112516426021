// Feeds bytes to LoadDOMData and reads what it gives back.  The input is UTF-8 text; an input
// starting with 0xFF is read, after that byte, as raw UTF-16 code units (lone surrogates too).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "brindle/AppLog.h"
#include "brindle/Convert.h"
#include <tandrel/TvDom.h>

namespace {

struct DropSink : brindle::LogSink {
  void write(const brindle::LogRecord&) override {}
};

void walk(TvDomElement* e, int depth, int& budget) {
  if (!e || depth > 32 || --budget < 0) return;
  brindle::String s;
  e->GetName(s);
  e->GetTextValue(s);
  int i = 0, j = 0;
  bool b = false;
  e->GetIntAttribute(u"id", i);
  e->GetTwoIntAttribute(u"size", i, j);
  e->GetBoolAttribute(u"enabled", b);
  for (int k = 0; k < e->NumSubElements() && budget > 0; ++k) {
    brindle::String name;
    TvDomElement* c = e->GetSubElement(k, name);
    walk(c, depth + 1, budget);
    if (c) c->Release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One platform use held for the whole run, so each document's own use is cheap.
  static const bool ready = (brindle::theAppLog().setSink(std::make_shared<DropSink>()),
                             xercesc::XMLPlatformUtils::Initialize(), true);
  (void)ready;

  std::u16string text;
  if (size > 0 && data[0] == 0xFF) {
    for (size_t k = 1; k + 1 < size; k += 2)
      text.push_back(static_cast<char16_t>(data[k] | (data[k + 1] << 8)));
  } else {
    text = brindle::fromUtf8Lenient(std::string_view(reinterpret_cast<const char*>(data), size));
  }

  int err = 0;
  TvDomRootElement* root = LoadDOMData(text.c_str(), &err);
  if (!root) return 0;
  int budget = 2000;
  walk(root, 0, budget);
  if (TvDomElement* found = root->FindSubElement(u"code")) found->Release();
  if (TvDomElementList* all = root->SelectNodes(u"*")) {
    if (TvDomElement* last = all->GetItem(all->GetCount() - 1)) last->Release();
    delete all;
  }
  brindle::String out;
  if (root->Serialize(out)) {
    // What was written reads back.
    TvDomRootElement* again = LoadDOMData(out.c_str(), &err);
    if (again) again->Release();
  }
  root->Release();
  return 0;
}
