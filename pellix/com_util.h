// Small COM helpers used inside the module: the interface pointer, the BSTR holder and the
// guard that keeps every exception inside an interface method.
#pragma once

#include <win/bstr.h>
#include <win/com.h>
#include <win/unknown.h>
#include <win/variant.h>

#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace pellix {

// The module's interface pointer.
using win::ComPtr;

// The module's BSTR holder.
using win::Bstr;

// Runs the body of an interface method: no exception leaves it.
template <class F>
HRESULT Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace pellix
