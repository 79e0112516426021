// Temporary: stands in for the registry until platform/win provides it.
#include <win/registry.h>
namespace win {
__attribute__((visibility("default"))) std::optional<std::u16string> reg_get_string(HKEY, std::u16string_view, std::u16string_view) { return std::nullopt; }
}
