/*
 * Converts text between UTF-8 and UTF-16 in both directions, checks either encoding for validity,
 * and compares UTF-16 text with a small built-in case folding. A conversion first handles the
 * leading ASCII run with cheap loops and hands the rest to a full decoder or encoder. The append
 * functions are the core: the throwing, boolean and lossy forms and the two Win32 functions at the
 * end are thin layers that choose a policy for malformed input and a way to report failure. When
 * an append fails, the output string is cut back to the length it had on entry.
 */
#include "win/utf.h"

#include <cstdint>
#include <cstring>

namespace win {

namespace {

// A single UTF-16 unit, so replacing one or more bad bytes with it never needs more units than
// there were input bytes.
constexpr char16_t kReplacement = 0xFFFD;

// Length of the leading run of ASCII, eight bytes (four units) at a time.
std::size_t AsciiRun(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, sizeof w);
    // A set top bit marks a byte that is not ASCII. The break leaves i at the start of that word,
    // and the byte loop below then finds the exact position.
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

std::size_t AsciiRun(const char16_t* u, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t w;
    std::memcpy(&w, u + i, sizeof w);
    // The mask tests each unit for a value of 0x80 or more. The high byte has to be covered too:
    // U+0100 has a zero low byte and would otherwise pass.
    if (w & 0xFF80FF80FF80FF80ull) break;
  }
  while (i < n && u[i] < 0x80) ++i;
  return i;
}

// Widens the leading run of ASCII of s[0, n) into w and returns its length.  Short runs (names,
// attribute values) go a word of eight bytes at a time, each word widened at once, then four
// bytes, then one; after four words the rest of a long run is measured first and copied in one
// plain loop.
inline std::size_t WidenAscii(const unsigned char* s, std::size_t n, char16_t* w) {
  // A multiple of eight, so i can land on exactly this value, which the test after the loop relies
  // on to recognise a long run.
  constexpr std::size_t kShort = 32;
  std::size_t i = 0;
  for (; i < kShort && i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, s + i, sizeof word);
    if (word & 0x8080808080808080ull) break;
    for (std::size_t k = 0; k < 8; ++k) w[i + k] = s[i + k];
  }
  if (i == kShort) {
    const std::size_t run = kShort + AsciiRun(s + kShort, n - kShort);
    for (std::size_t k = kShort; k < run; ++k) w[k] = s[k];
    return run;
  }
  // Reached when the eight-byte loop met a word with a non-ASCII byte or ran short of input. For
  // "abcde" followed by C3 A9 and more text, this step takes "abcd" and the last loop takes "e".
  if (i + 4 <= n) {
    uint32_t word;
    std::memcpy(&word, s + i, sizeof word);
    if (!(word & 0x80808080u)) {
      for (std::size_t k = 0; k < 4; ++k) w[i + k] = s[i + k];
      i += 4;
    }
  }
  for (; i < n && s[i] < 0x80; ++i) w[i] = s[i];
  return i;
}

// Decodes s[0, n) into w (room for n units); returns the units written or kUtfFailed.
template <Utf8Invalid P>
std::size_t Decode8(const unsigned char* s, std::size_t n, char16_t* w, std::size_t* err) {
  char16_t* const begin = w;
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      const std::size_t run = WidenAscii(s + i, n - i, w);
      w += run;
      i += run;
      continue;
    }
    const unsigned c = s[i];
    std::size_t len;
    char32_t cp, min;
    // C0 and C1 could only start overlong forms and F5 and above lie past U+10FFFF, so the strict
    // ranges leave them out. The value min is the smallest code point that needs this length.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else if (P == Utf8Invalid::kReplaceByPattern && (c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if (P == Utf8Invalid::kReplaceByPattern && (c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      len = 0, cp = 0, min = 0;
    }
    // The bytes an invalid sequence at i spans (0: the input is invalid).
    std::size_t skip = 0;
    if (len == 0) {
      skip = 1;
    } else if (n - i < len) {
      // Under this policy a sequence cut off by the end of the input gives one replacement and
      // ends decoding, whatever bytes remain.
      if constexpr (P == Utf8Invalid::kReplaceByPattern) {
        *w++ = kReplacement;
        break;
      }
      skip = 1;
    } else {
      std::size_t k = 1;
      for (; k < len; ++k) {
        const unsigned t = s[i + k];
        if ((t & 0xC0) != 0x80) break;
        cp = (cp << 6) | (t & 0x3F);
      }
      if (k < len) {
        // Here k counts the lead and the continuation bytes that fitted. For E2 82 41,
        // kReplaceSubpart skips two bytes and writes one replacement. The other replacing policies
        // skip one, so 82 is then replaced on its own; 41 is decoded normally either way.
        skip = P == Utf8Invalid::kReplaceSubpart ? k : 1;
      } else if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        skip = P == Utf8Invalid::kReplaceEachByte || P == Utf8Invalid::kFail ? 1 : len;
      }
    }
    if (skip) {
      if constexpr (P == Utf8Invalid::kFail) {
        if (err) *err = i;
        return kUtfFailed;
      }
      *w++ = kReplacement;
      i += skip;
      continue;
    }
    if (cp < 0x10000) {
      *w++ = static_cast<char16_t>(cp);
    } else {
      // U+1F600 becomes F600 after the subtraction; its upper ten bits, 3D, give D83D and its
      // lower ten, 200, give DE00.
      cp -= 0x10000;
      *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    i += len;
  }
  return static_cast<std::size_t>(w - begin);
}

// Needs i < n. The bound on i + 1 is tested before the second unit is read, so a high surrogate at
// the very end is not a pair.
bool IsPair(const char16_t* u, std::size_t i, std::size_t n) {
  return u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF;
}

// The conversion from the first byte that is not ASCII, at s[ascii].
__attribute__((noinline)) std::size_t DecodeFrom(const unsigned char* s, std::size_t n,
                                                 std::size_t ascii, char16_t* out,
                                                 Utf8Invalid invalid, std::size_t* errorOffset) {
  s += ascii;
  out += ascii;
  std::size_t rest;
  // Turns the run-time policy into a template argument, so the decoder's loop does not carry a
  // run-time switch. The first ascii units of out must already be filled in.
  switch (invalid) {
    case Utf8Invalid::kFail:
      rest = Decode8<Utf8Invalid::kFail>(s, n - ascii, out, errorOffset);
      break;
    case Utf8Invalid::kReplaceSequence:
      rest = Decode8<Utf8Invalid::kReplaceSequence>(s, n - ascii, out, errorOffset);
      break;
    case Utf8Invalid::kReplaceSubpart:
      rest = Decode8<Utf8Invalid::kReplaceSubpart>(s, n - ascii, out, errorOffset);
      break;
    case Utf8Invalid::kReplaceByPattern:
      rest = Decode8<Utf8Invalid::kReplaceByPattern>(s, n - ascii, out, errorOffset);
      break;
    default:
      rest = Decode8<Utf8Invalid::kReplaceEachByte>(s, n - ascii, out, errorOffset);
      break;
  }
  // The failure marker has to be tested before ascii is added, or the sum would look like a
  // length. The offset is shifted by the same amount to count from the start of the whole input.
  if (rest == kUtfFailed) {
    if (errorOffset) *errorOffset += ascii;
    return kUtfFailed;
  }
  return ascii + rest;
}

}  // namespace

// The buffer must hold in.size() units, even if fewer are returned. No terminator is added, and
// after a failure the buffer may contain the part decoded so far.
std::size_t Utf8ToUtf16Units(std::string_view in, char16_t* out, Utf8Invalid invalid,
                             std::size_t* errorOffset) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  // Most texts are ASCII throughout and are done here; the decoder takes the rest.
  const std::size_t ascii = WidenAscii(s, n, out);
  if (ascii == n) return n;
  return DecodeFrom(s, n, ascii, out, invalid, errorOffset);
}

bool AppendUtf8AsUtf16(std::string_view in, std::u16string& out, Utf8Invalid invalid,
                       std::size_t* errorOffset) {
  // One unit per input byte is the upper bound, so the string grows by that and is trimmed
  // afterwards. For C3 A9 it grows by two and keeps one.
  const std::size_t base = out.size();
  out.resize(base + in.size());
  const std::size_t n = Utf8ToUtf16Units(in, out.data() + base, invalid, errorOffset);
  if (n == kUtfFailed) {
    out.resize(base);
    return false;
  }
  out.resize(base + n);
  return true;
}

bool AppendUtf16AsUtf8(std::u16string_view in, std::string& out, Utf16Invalid invalid,
                       std::size_t* errorOffset) {
  const char16_t* u = in.data();
  std::size_t n = in.size();
  const std::size_t base = out.size();
  // The leading ASCII run, the usual bulk of a text, is narrowed unit for unit (short texts,
  // such as names and attribute values, without the word-wise scan).
  std::size_t ascii = 0;
  if (n < 32) {
    // Reserving the exact size on every small append to an existing string could force repeated
    // reallocation, so there growth is left to push_back.
    if (base == 0) out.reserve(n);
    while (ascii < n && u[ascii] < 0x80) out.push_back(static_cast<char>(u[ascii++]));
  } else {
    ascii = AsciiRun(u, n);
    out.resize(base + ascii);
    char* w = out.data() + base;
    for (std::size_t i = 0; i < ascii; ++i) w[i] = static_cast<char>(u[i]);
  }
  if (ascii == n) return true;
  u += ascii;
  n -= ascii;
  // The length of the rest first (an unpaired surrogate becomes U+FFFD, three bytes), then
  // the bytes in place.
  std::size_t bytes = 0;
  // This pass must classify units exactly as the writing pass below does, because the buffer is
  // sized from its count and the writes are not bounds-checked.
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = u[i];
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (IsPair(u, i, n)) {
      bytes += 4;
      ++i;
    } else {
      // Pairs were taken by the branch above, so a surrogate that gets here is unpaired. The
      // reported offset counts units from the start of the input.
      if (c >= 0xD800 && c <= 0xDFFF && invalid == Utf16Invalid::kFail) {
        if (errorOffset) *errorOffset = ascii + i;
        // The ASCII run has already been appended, so it has to be removed as well.
        out.resize(base);
        return false;
      }
      bytes += 3;
    }
  }
  out.resize(base + ascii + bytes);
  char* w = out.data() + base + ascii;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = u[i];
    if (cp < 0x80) {
      *w++ = static_cast<char>(cp);
      continue;
    }
    if (IsPair(u, i, n)) {
      // D83D DE00 gives 0x10000 + F400 + 200 = 1F600. The index then steps over the low half so it
      // is not seen as unpaired.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x800) {
      *w++ = static_cast<char>(0xC0 | (cp >> 6));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *w++ = static_cast<char>(0xE0 | (cp >> 12));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *w++ = static_cast<char>(0xF0 | (cp >> 18));
      *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return true;
}

// Expects a Unicode scalar value, since the range is not checked. U+20AC takes the three-byte
// form: E2, 82, AC.
void AppendCodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The same precondition holds here. U+10000, the first value to need two units, becomes D800 DC00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Replaces the contents of out. On failure it is left empty, because the append restores the
// cleared length.
bool TryUtf8ToUtf16(std::string_view in, std::u16string& out, std::size_t* errorOffset) {
  out.clear();
  return AppendUtf8AsUtf16(in, out, Utf8Invalid::kFail, errorOffset);
}
bool TryUtf16ToUtf8(std::u16string_view in, std::string& out, std::size_t* errorOffset) {
  out.clear();
  return AppendUtf16AsUtf8(in, out, Utf16Invalid::kFail, errorOffset);
}
std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  std::size_t at = 0;
  // The exception carries the byte offset at which the first invalid sequence starts.
  if (!AppendUtf8AsUtf16(in, out, Utf8Invalid::kFail, &at)) throw UtfError("invalid UTF-8", at);
  return out;
}
std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  std::size_t at = 0;
  if (!AppendUtf16AsUtf8(in, out, Utf16Invalid::kFail, &at)) throw UtfError("invalid UTF-16", at);
  return out;
}
std::u16string Utf8ToUtf16Lossy(std::string_view in) {
  std::u16string out;
  AppendUtf8AsUtf16(in, out);
  return out;
}
std::string Utf16ToUtf8Lossy(std::u16string_view in) {
  std::string out;
  AppendUtf16AsUtf8(in, out);
  return out;
}
bool IsValidUtf8(std::string_view in) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t ascii = AsciiRun(s, in.size());
  if (ascii == in.size()) return true;
  // The decoder must write somewhere, so the units go to a throwaway buffer of one unit per
  // remaining byte. Pure ASCII input returns earlier without allocating.
  std::u16string scratch(in.size() - ascii, u'\0');
  return Decode8<Utf8Invalid::kFail>(s + ascii, in.size() - ascii, scratch.data(), nullptr) !=
         kUtfFailed;
}
bool IsValidUtf16(std::u16string_view in) {
  // Most text holds no surrogate at all: a pass without branches settles it.
  unsigned any = 0;
  // The top five bits are 11011 exactly for D800 to DFFF, high and low surrogates alike.
  for (const char16_t c : in) any |= static_cast<unsigned>((c & 0xF800) == 0xD800);
  if (!any) return true;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    // Also refuses a low surrogate that comes first, as a pair has to begin with a high one.
    if (!IsPair(in.data(), i, in.size())) return false;
    ++i;
  }
  return true;
}

// A null pointer counts as an empty string.
std::size_t U16Len(const char16_t* s) noexcept {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Covers A to Z, the capitals from U+00C0 to U+00DE, and fullwidth A to Z, which all lie 32 below
// their small forms. U+00D7 is left out because it is the multiplication sign, and adding 32 would
// give the division sign. Other scripts are returned unchanged, so they compare case-sensitively.
char16_t FoldCase(char16_t c) noexcept {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c < 0xC0) return c;
  if (c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 32);
  return c;
}
std::u16string FoldCase(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = FoldCase(c);
  return out;
}
bool IEquals(std::u16string_view a, std::u16string_view b) noexcept {
  // Folding maps one unit to one unit, so texts of different length cannot be equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}
// Orders by folded code unit, not by locale. A text that is a prefix of the other sorts first, so
// "AB" comes before "abc".
int ICompare(std::u16string_view a, std::u16string_view b) noexcept {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace win

// Treats both accepted code pages as UTF-8. Zero signals failure, but it is also the result for an
// empty input with cbIn of 0.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* in, int cbIn, LPWSTR out,
                        int cchOut) {
  if ((codePage != CP_ACP && codePage != CP_UTF8) || !in || cbIn < -1 || cchOut < 0) return 0;
  // With -1 the terminator is converted and counted like any other character: "ab" gives 3,
  // whereas a length of 2 gives 2 and no terminator.
  std::size_t n = cbIn == -1 ? std::strlen(in) + 1 : static_cast<std::size_t>(cbIn);
  std::u16string wide;
  std::string_view src(in, n);
  if (!win::AppendUtf8AsUtf16(src, wide,
                              (flags & MB_ERR_INVALID_CHARS) ? win::Utf8Invalid::kFail
                                                             : win::Utf8Invalid::kReplaceEachByte))
    return 0;
  // A zero capacity asks for the required size, so out may be null here. A buffer that is too
  // small is left untouched rather than partly filled.
  if (cchOut == 0) return static_cast<int>(wide.size());
  if (!out || wide.size() > static_cast<std::size_t>(cchOut)) return 0;
  std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR in, int cchIn, char* out, int cbOut,
                        const char*, BOOL* usedDefault) {
  if ((codePage != CP_ACP && codePage != CP_UTF8) || !in || cchIn < -1 || cbOut < 0) return 0;
  // As in the other direction, -1 includes the terminator in both the input and the returned
  // count.
  std::size_t n = cchIn == -1 ? win::U16Len(in) + 1 : static_cast<std::size_t>(cchIn);
  std::string narrow;
  std::u16string_view src(in, n);
  // Set before the conversion, so it is also written for a size query or a failed conversion, but
  // not when the arguments are rejected.
  if (usedDefault) *usedDefault = FALSE;
  if (!win::AppendUtf16AsUtf8(
          src, narrow,
          (flags & WC_ERR_INVALID_CHARS) ? win::Utf16Invalid::kFail : win::Utf16Invalid::kReplace))
    return 0;
  if (cbOut == 0) return static_cast<int>(narrow.size());
  if (!out || narrow.size() > static_cast<std::size_t>(cbOut)) return 0;
  std::memcpy(out, narrow.data(), narrow.size());
  return static_cast<int>(narrow.size());
}
