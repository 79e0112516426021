// Feeds arbitrary bytes to the SOAP reply parser and walks what it delivers.
#include "soap/soap.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  soap::Envelope env;
  try {
    env.ParseText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const soap::SoapError&) {
    return 0;
  }
  size_t total = 0;
  if (soap::Parameters* p = env.GetParameters()) {
    for (size_t i = 0; i < p->Count(); ++i) {
      const soap::Value& v = p->Item(i)->GetValue();
      total += v.text().size();
      for (const auto& item : v.items()) total += item.size();
    }
  }
  return total == static_cast<size_t>(-1);
}
