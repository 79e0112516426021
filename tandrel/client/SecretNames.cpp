#include "client/SecretNames.h"

namespace tandrel {

const char16_t* const kMaskedValue = u"********";

bool IsSecretParameterName(const brindle::String& name) {
  brindle::String lower = name.toLowerCase();
  for (const char16_t* word : {u"password", u"secret", u"registrationnumber"})
    if (lower.indexOf(brindle::String(word)) != brindle::String::npos) return true;
  return false;
}

}  // namespace tandrel
