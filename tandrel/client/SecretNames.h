// Which request parameters carry credentials or machine secrets: their values never reach a
// log line (trace dumps print asterisks in their place).
#pragma once

#include "brindle/String.h"

namespace tandrel {

// True for names that hold "password", "secret" or "registrationNumber", in any letter case
// ("password", "registrationPassword", "clientMachineSecret", "familyRegistrationNumber", ...).
bool IsSecretParameterName(const brindle::String& name);

// What a log line shows in place of a secret value.
extern const char16_t* const kMaskedValue;

}  // namespace tandrel
