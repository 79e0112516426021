// Self-registration of the module: the classes' registry scripts, the counted registration of
// each class and of the type library.
#pragma once

#include <win/com.h>

#include <optional>
#include <string>

namespace pellix {

// The module's file name without directory ("libpellix.so"), widened from the narrow path.
std::u16string ModuleFileName();

// Counted registration of one class (`register_` set) or unregistration (clear).
HRESULT UpdateRegistryCounted(const CLSID& clsid, bool register_);

// Counted registration of every class of the object map and of the type library.  The index
// names a type-library resource; this module has one type library and always passes none.
HRESULT RegisterServerCounted(const std::optional<std::string>& typeLibIndex);
HRESULT UnregisterServerCounted(const std::optional<std::string>& typeLibIndex);

// S_OK when the type library is registered, else TYPE_E_LIBNOTREGISTERED.
HRESULT TypeLibraryRegistered();

}  // namespace pellix
