// An element of the DOM wrapper released when its holder goes.
#pragma once

#include <tandrel/TvDom.h>

namespace tandrel {

struct HeldElement {
  TvDomElement* e;
  explicit HeldElement(TvDomElement* element) : e(element) {}
  ~HeldElement() {
    if (e) e->Release();
  }
  HeldElement(const HeldElement&) = delete;
  HeldElement& operator=(const HeldElement&) = delete;
};

}  // namespace tandrel
