/*
 * Folds, compares and hashes UTF-16 text without regard to case, and converts to and from UTF-8.
 * The case rules are fixed ranges for ASCII, Latin, Greek, Cyrillic and full-width letters, so
 * they do not depend on the locale. Comparison and hash follow the same folding, which a hash
 * table that uses both relies on.
 */
#include "automation/text.h"

#include "win/utf.h"

namespace automation {

char16_t FoldChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  // 0xD7 is the multiplication sign, which sits among the capitals.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A: mostly even upper / odd lower pairs.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      return (c & 1) ? char16_t(c + 1) : c;
    // These have no partner in the neighbouring unit, so the pair rule below would turn them into
    // unrelated letters.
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
  // 0x3C2 is the final sigma. Subtracting 32 would give 0x3A2, which is not a letter.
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
  // Folding maps one unit to one unit, so texts of different length cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

size_t NoCaseHash::operator()(std::u16string_view s) const {
  // FNV-1a over the units two at a time.  ASCII units are hashed with bit 0x20 set, which
  // maps each capital to its small letter (a few other pairs share a hash too, which equality
  // tells apart); other units are folded.
  constexpr uint64_t kPrime = 1099511628211ull;
  // Strings that EqualsNoCase calls equal must get the same hash, so a change to FoldChar has to
  // keep the two in agreement.
  auto fold = [](char16_t c) -> uint64_t { return c < 0x80 ? (c | 0x20) : FoldChar(c); };
  uint64_t h = 1469598103934665603ull;
  const size_t pairs = s.size() / 2;
  for (size_t i = 0; i < pairs; ++i) {
    const char16_t a = s[2 * i], b = s[2 * i + 1];
    // True only when both units are ASCII. This branch gives the same value as the general one,
    // without the calls.
    if ((a | b) < 0x80)
      h ^= uint64_t(a | 0x20) | uint64_t(b | 0x20) << 16;
    else
      h ^= fold(a) | fold(b) << 16;
    h *= kPrime;
  }
  if (s.size() % 2) {
    h ^= fold(s.back());
    h *= kPrime;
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
