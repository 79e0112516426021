#include "libxml2init/libxml2init.h"

#include <cstring>
#include <string>
#include <string_view>

namespace libxml2init {

size_t CrowdedTag(const char* p, size_t n, size_t limit) {
  auto starts = [&](size_t i, const char* s) {
    const size_t k = std::strlen(s);
    return i + k <= n && std::memcmp(p + i, s, k) == 0;
  };
  auto after = [&](size_t i, const char* end) -> size_t {
    const std::string_view v(p, n);
    const size_t at = v.find(end, i);
    return at == std::string_view::npos ? n : at + std::strlen(end);
  };
  size_t i = 0;
  while (i < n) {
    const char* lt = static_cast<const char*>(std::memchr(p + i, '<', n - i));
    if (!lt) break;
    i = static_cast<size_t>(lt - p);
    if (starts(i, "<!--")) {
      i = after(i + 4, "-->");
    } else if (starts(i, "<![CDATA[")) {
      i = after(i + 9, "]]>");
    } else if (starts(i, "<?")) {
      i = after(i + 2, "?>");
    } else if (starts(i, "<!")) {
      // A declaration, the document type with its internal subset among them.
      int brackets = 0;
      char quote = 0;
      for (i += 2; i < n; ++i) {
        const char c = p[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++brackets;
        } else if (c == ']') {
          --brackets;
        } else if (c == '>' && brackets <= 0) {
          break;
        } else if (c == '<' && starts(i, "<!--")) {
          i = after(i + 4, "-->") - 1;
        }
      }
      ++i;
    } else {
      const size_t tag = i;
      size_t count = 0;
      char quote = 0;
      for (++i; i < n; ++i) {
        const char c = p[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          if (++count > limit) return tag;
        } else if (c == '>') {
          break;
        }
      }
      ++i;
    }
  }
  return std::string::npos;
}

}  // namespace libxml2init
