// Evaluates arbitrary text as a configuration formula through the script evaluator.
#include <cstdint>

#include <morvane/vbscript.h>

using namespace automation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto evaluator = std::make_shared<morvane::CVBScript>();
  Bstr text = u"=" + FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  Variant ret;
  Variant result = evaluator->Eval(text, ret);
  try {
    result.ToBstr();
  } catch (const AutomationError&) {
  }
  return 0;
}
