#include "automation/text.h"

#include <bit>
#include <cstring>

#include "win/utf.h"

namespace automation {

char16_t FoldChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A: mostly even upper / odd lower pairs.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      return (c & 1) ? char16_t(c + 1) : c;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c : char16_t(c + 1);
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 32);
  if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
  if (c >= 0xFF21 && c <= 0xFF3A) return char16_t(c + 32);
  return c;
}

char16_t UpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      return (c & 1) ? c : char16_t(c - 1);
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? char16_t(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return char16_t(c - 32);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  if (c >= 0xFF41 && c <= 0xFF5A) return char16_t(c - 32);
  return c;
}

Bstr FoldCase(std::u16string_view s) {
  Bstr r(s);
  for (auto& c : r) c = FoldChar(c);
  return r;
}

Bstr UpperCase(std::u16string_view s) {
  Bstr r(s);
  for (auto& c : r) c = UpperChar(c);
  return r;
}

namespace {

constexpr uint64_t kFnvBasis = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
// From this length on, texts are hashed and compared four units at a time.
constexpr size_t kLongText = 8;

// A unit as the case-blind hash sees it: ASCII with bit 0x20 set, which maps each capital to
// its small letter (a few other pairs share a value too, which equality tells apart), any
// other unit folded.  A unit that equals an ASCII unit without regard to case is ASCII itself.
inline uint64_t HashUnit(char16_t c) { return c < 0x80 ? (c | 0x20) : FoldChar(c); }

// Up to four units as one word, the first unit lowest.
[[gnu::noinline]] uint64_t FoldedWord(const char16_t* p, size_t n) {
  uint64_t word = 0;
  for (size_t i = 0; i < n; ++i) word |= HashUnit(p[i]) << (16 * i);
  return word;
}

// The hash of a text of eight units or more: FNV-1a over the units four at a time.
[[gnu::noinline]] size_t HashOfLong(const char16_t* p, size_t n) {
  constexpr uint64_t kSmall = 0x0020002000200020ull;
  uint64_t h = kFnvBasis;
  for (; n >= 4; n -= 4, p += 4) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & 0xFF80FF80FF80FF80ull) == 0 && std::endian::native == std::endian::little)
      word |= kSmall;
    else
      word = FoldedWord(p, 4);
    h = (h ^ word) * kFnvPrime;
  }
  if (n) {
    uint64_t word = 0;
    bool ascii = true;
    for (size_t i = 0; i < n; ++i) {
      ascii = ascii && p[i] < 0x80;
      word |= uint64_t(p[i] | 0x20) << (16 * i);
    }
    h = (h ^ (ascii ? word : FoldedWord(p, n))) * kFnvPrime;
  }
  return size_t(h);
}

// Equality of texts of the same length, eight units or more: four units at a time while they
// are spelt alike, unit by unit where they differ.
[[gnu::noinline]] bool EqualsNoCaseLong(const char16_t* a, const char16_t* b, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x == y) continue;
    for (size_t j = i; j < i + 4; ++j)
      if (a[j] != b[j] && FoldChar(a[j]) != FoldChar(b[j])) return false;
  }
  for (; i < n; ++i)
    if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

}  // namespace

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() >= kLongText) return EqualsNoCaseLong(a.data(), b.data(), a.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

size_t NoCaseHash::operator()(std::u16string_view s) const {
  // Texts of eight units or more are hashed four units a step, shorter ones two at a time.
  if (s.size() >= kLongText) return HashOfLong(s.data(), s.size());
  uint64_t h = kFnvBasis;
  const size_t pairs = s.size() / 2;
  for (size_t i = 0; i < pairs; ++i) {
    const char16_t a = s[2 * i], b = s[2 * i + 1];
    if ((a | b) < 0x80)
      h ^= uint64_t(a | 0x20) | uint64_t(b | 0x20) << 16;
    else
      h ^= HashUnit(a) | HashUnit(b) << 16;
    h *= kFnvPrime;
  }
  if (s.size() % 2) {
    h ^= HashUnit(s.back());
    h *= kFnvPrime;
  }
  return size_t(h);
}

Bstr FromUtf8(std::string_view s) {
  Bstr out;
  win::AppendUtf8AsUtf16(s, out, win::Utf8Invalid::kReplaceByPattern);
  return out;
}

std::string ToUtf8(std::u16string_view s) { return win::Utf16ToUtf8Lossy(s); }

}  // namespace automation
