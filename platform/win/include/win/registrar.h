// Registry scripts in the registrar's text form, run for registration or unregistration.
//
//   HKCR
//   {
//     Vendor.Thing.1 = s 'Thing Class'
//     {
//       CLSID = s '{...}'
//     }
//     NoRemove CLSID
//     {
//       {...} = s 'Thing Class'
//       {
//         ForceRemove Programmable
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
//
// Roots: HKCR, HKCU, HKLM, HKU or their long names.  Braces stand apart (white space after them).
// A key is a bare word (anything up to white space or '=', so {GUID} is a word) or a 'quoted' name ('' is a quote); a quoted NoRemove, ForceRemove,
// Delete or val is a plain name.  Values: s 'text', d 'number' (decimal or 0x hex), b 'hex bytes'.  %NAME% in names
// and values is replaced from the map; %% is a percent sign; an unknown name is an error.
//
// Registration creates every key and sets its values; a ForceRemove key is deleted with its
// subkeys first; a Delete key is deleted and not created.  Unregistration deletes every key that
// is not NoRemove, with its subkeys; inside a NoRemove key it deletes the listed values and goes
// on with the keys below; Delete keys are left alone; missing keys are skipped.  The whole script
// runs in one registry transaction: on failure nothing is changed.
// Results: S_OK; E_FAIL for a malformed script or an unknown variable; HRESULT_FROM_WIN32 of a
// registry error otherwise.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "win/types.h"

namespace win {

using RegistrarVariables = std::map<std::u16string, std::u16string>;

HRESULT RunRegistryScript(std::u16string_view script, bool DoRegister,
                          const RegistrarVariables& variables);

}  // namespace win
