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

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  // Four units at a time while they are spelt alike, unit by unit where they differ.
  const size_t n = a.size();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    if (x == y) continue;
    for (size_t j = i; j < i + 4; ++j)
      if (a[j] != b[j] && FoldChar(a[j]) != FoldChar(b[j])) return false;
  }
  for (; i < n; ++i)
    if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

namespace {

// Up to four units, each folded, as one word (the first unit lowest).  ASCII units are folded
// by setting bit 0x20, which maps each capital to its small letter (a few other pairs share a
// word too, which equality tells apart).
[[gnu::noinline]] uint64_t FoldedWord(const char16_t* p, size_t n) {
  uint64_t word = 0;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = p[i];
    word |= uint64_t(c < 0x80 ? char16_t(c | 0x20) : FoldChar(c)) << (16 * i);
  }
  return word;
}

}  // namespace

size_t NoCaseHash::operator()(std::u16string_view s) const {
  // FNV-1a over the folded units four at a time, the high half folded into the low at the
  // end.  A unit that equals an ASCII unit without regard to case is ASCII itself, so the
  // quick word of ASCII units is the folded word.
  constexpr uint64_t kPrime = 1099511628211ull;
  constexpr uint64_t kSmall = 0x0020002000200020ull;
  uint64_t h = 1469598103934665603ull;
  const char16_t* p = s.data();
  size_t n = s.size();
  for (; n >= 4; n -= 4, p += 4) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & 0xFF80FF80FF80FF80ull) == 0 && std::endian::native == std::endian::little)
      word |= kSmall;
    else
      word = FoldedWord(p, 4);
    h = (h ^ word) * kPrime;
  }
  if (n) {
    uint64_t word = 0;
    bool ascii = true;
    for (size_t i = 0; i < n; ++i) {
      ascii = ascii && p[i] < 0x80;
      word |= uint64_t(p[i] | 0x20) << (16 * i);
    }
    if (!ascii) word = FoldedWord(p, n);
    h = (h ^ word) * kPrime;
  }
  return size_t(h ^ (h >> 32));
}

Bstr FromUtf8(std::string_view s) {
  Bstr out;
  win::AppendUtf8AsUtf16(s, out, win::Utf8Invalid::kReplaceByPattern);
  return out;
}

std::string ToUtf8(std::u16string_view s) { return win::Utf16ToUtf8Lossy(s); }

}  // namespace automation
