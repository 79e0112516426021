// Which request parameters carry credentials or machine secrets: their values never reach a
// log line (trace dumps print asterisks in their place).
#pragma once

#include "brindle/String.h"

#include <string>
#include <string_view>

namespace tandrel {

// True for names that hold "password", "secret", "registrationNumber", "session" or "token", in
// any letter case ("password", "registrationPassword", "clientMachineSecret",
// "familyRegistrationNumber", "sessionId", "authToken", ...).
bool IsSecretParameterName(const brindle::String& name);

// An XML text as a dump may show it: the content of every element whose name is secret (as
// above) is replaced by kMaskedValue; everything else is kept as it is.
std::u16string MaskSecretElements(std::u16string_view xml);

// What a log line shows in place of a secret value.
extern const char16_t* const kMaskedValue;

}  // namespace tandrel
