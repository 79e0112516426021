/*
 * Expands a printf-style UTF-16 format against an array of typed arguments. formatArgs copies
 * literal text, parses each conversion into a Spec, then hands the Spec and the next argument to a
 * formatter that appends to the output. Because arguments carry their kind, a missing or
 * unsuitable one prints <?> instead of being read as another type. Arguments are consumed strictly
 * left to right, with a '*' width or precision taken before the value it applies to.
 */
#include "brindle/Format.h"

#include <charconv>
#include <cstdio>

#include "brindle/Convert.h"
#include "win/utf.h"

namespace brindle {
namespace {

struct Spec {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = -1;
  // -1 means not given, which differs from 0: a precision of 0 cuts text to nothing and drops the
  // digit of a zero integer.
  int precision = -1;
  int bits = 32;  // integer width of the length modifier
  char16_t conv = 0;
};

void appendAscii(std::u16string& out, std::string_view s) {
  for (char c : s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

// Widths count UTF-16 units. An unset width of -1 takes the first branch, and left wins over zero.
void pad(std::u16string& out, std::u16string_view body, const Spec& sp, bool numeric) {
  const int w = sp.width;
  const int n = static_cast<int>(body.size());
  if (w <= n) {
    out.append(body);
    return;
  }
  const int fill = w - n;
  if (sp.left) {
    out.append(body);
    out.append(static_cast<std::size_t>(fill), u' ');
  } else if (sp.zero && numeric) {
    // Zeros go after a sign or 0x prefix.
    std::size_t lead = 0;
    if (!body.empty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ')) lead = 1;
    if (body.size() >= lead + 2 && body[lead] == u'0' &&
        (body[lead + 1] == u'x' || body[lead + 1] == u'X'))
      lead += 2;
    // With %#08x, 42 arrives as "0x2a"; lead is 2, so the four zeros go between, giving 0x00002a.
    out.append(body.substr(0, lead));
    out.append(static_cast<std::size_t>(fill), u'0');
    out.append(body.substr(lead));
  } else {
    out.append(static_cast<std::size_t>(fill), u' ');
    out.append(body);
  }
}

// Shifting a 64-bit value by 64 is undefined, so full width returns early.
uint64_t cut(uint64_t v, int bits) { return bits >= 64 ? v : (v & ((uint64_t{1} << bits) - 1)); }

// Sign-extends the low bits: 0xFF at 8 bits is 255 with the sign bit 128 set, so 255 - 256 gives
// -1.
int64_t cutSigned(uint64_t v, int bits) {
  if (bits >= 64) return static_cast<int64_t>(v);
  const uint64_t m = cut(v, bits);
  const uint64_t sign = uint64_t{1} << (bits - 1);
  return (m & sign) ? static_cast<int64_t>(m) - static_cast<int64_t>(uint64_t{1} << bits)
                    : static_cast<int64_t>(m);
}

std::string digits(uint64_t v, int base, bool upperCase) {
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string s(buf, r.ptr);
  if (upperCase)
    for (auto& c : s)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
  return s;
}

void formatInteger(std::u16string& out, const FormatArg& a, const Spec& sp) {
  const uint64_t raw = a.asUnsigned();
  std::string sign;
  std::string body;
  const char16_t c = sp.conv;
  if (c == u'd' || c == u'i') {
    const int64_t v = cutSigned(raw, sp.bits);
    // Negating as unsigned also works for the lowest int64_t, whose magnitude has no signed form.
    uint64_t mag = v < 0 ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
    if (v < 0)
      sign = "-";
    else if (sp.plus)
      sign = "+";
    else if (sp.space)
      sign = " ";
    body = digits(mag, 10, false);
  } else {
    const uint64_t v = cut(raw, sp.bits);
    const int base = (c == u'x' || c == u'X') ? 16 : (c == u'o' ? 8 : 10);
    body = digits(v, base, c == u'X');
    // Zero gets no 0x prefix, so a null %p prints as 0.
    if (sp.alt && v != 0 && base == 16) sign = (c == u'X') ? "0X" : "0x";
    if (sp.alt && base == 8 && body[0] != '0') body.insert(body.begin(), '0');
  }
  if (sp.precision >= 0) {
    if (sp.precision == 0 && body == "0") body.clear();
    // Precision is a minimum digit count, applied before the sign is joined: %.3d of -7 gives
    // -007.
    if (static_cast<int>(body.size()) < sp.precision)
      body.insert(0, static_cast<std::size_t>(sp.precision) - body.size(), '0');
  }
  std::u16string t;
  appendAscii(t, sign);
  appendAscii(t, body);
  Spec s2 = sp;
  // An explicit precision turns off the 0 flag: %08.3d of 7 gives five spaces and 007.
  if (sp.precision >= 0) s2.zero = false;
  pad(out, t, s2, true);
}

void formatDouble(std::u16string& out, double v, const Spec& sp) {
  // Rebuilds a narrow format for snprintf from the flags; width and precision travel as '*'
  // arguments. The longest result is 10 characters and the terminator, within the 16 here.
  char f[16];
  int k = 0;
  f[k++] = '%';
  if (sp.left) f[k++] = '-';
  if (sp.plus) f[k++] = '+';
  if (sp.space) f[k++] = ' ';
  if (sp.alt) f[k++] = '#';
  if (sp.zero) f[k++] = '0';
  f[k++] = '*';
  f[k++] = '.';
  f[k++] = '*';
  f[k++] = static_cast<char>(sp.conv);
  f[k] = 0;
  // snprintf's decimal point follows LC_NUMERIC; put a '.' back whatever it gave.
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, f, sp.width < 0 ? 0 : sp.width,
                        sp.precision < 0 ? 6 : sp.precision, v);
  if (n < 0) return;
  // snprintf returns the length it wanted, which may exceed the buffer; the clamp keeps the copy
  // to the 511 characters written.
  std::string s(
      buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
  for (auto& c : s)
    if (c == ',') c = '.';
  appendAscii(out, s);
}

void formatText(std::u16string& out, const FormatArg& a, const Spec& sp) {
  std::u16string t;
  if (a.kind() == FormatArg::Kind::Wide) {
    if (!a.wide())
      t = u"(null)";
    else
      t.assign(a.wide(), a.wideLength());
  } else if (a.kind() == FormatArg::Kind::Narrow) {
    if (!a.narrow())
      t = u"(null)";
    else
      t = fromUtf8Lenient(std::string_view(a.narrow(), a.narrowLength()));
  } else if (a.kind() == FormatArg::Kind::Pointer && a.pointer() == nullptr) {
    t = u"(null)";
  } else {
    t = u"<?>";
  }
  // For text, precision is a maximum, counted in UTF-16 units after conversion: %.2s of "abc"
  // gives ab.
  if (sp.precision >= 0 && static_cast<std::size_t>(sp.precision) < t.size())
    t.resize(sp.precision);
  pad(out, t, sp, false);
}

}  // namespace

std::u16string formatArgs(const char16_t* fmt, const FormatArg* args, std::size_t count) {
  std::u16string out;
  if (!fmt) return out;
  std::size_t next = 0;
  // Returns null once the arguments run out, so the callers test the result before using it.
  auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };

  for (const char16_t* p = fmt; *p;) {
    if (*p != u'%') {
      const char16_t* q = p;
      while (*q && *q != u'%') ++q;
      out.append(p, q);
      p = q;
      continue;
    }
    // Kept so that an unfinished or unknown conversion can be copied out whole, flags included.
    const char16_t* start = p++;
    if (*p == u'%') {
      out.push_back(u'%');
      ++p;
      continue;
    }
    Spec sp;
    for (;; ++p) {
      if (*p == u'-')
        sp.left = true;
      else if (*p == u'+')
        sp.plus = true;
      else if (*p == u' ')
        sp.space = true;
      else if (*p == u'0')
        sp.zero = true;
      else if (*p == u'#')
        sp.alt = true;
      else
        break;
    }
    // Leaves target alone when no digits follow, so an unset width stays -1 while a bare '.' keeps
    // precision 0. A '*' without an integer argument gives 0.
    auto number = [&](int& target) {
      if (*p == u'*') {
        ++p;
        const FormatArg* a = take();
        target =
            a && (a->kind() == FormatArg::Kind::Signed || a->kind() == FormatArg::Kind::Unsigned)
                ? static_cast<int>(a->asSigned())
                : 0;
        return;
      }
      if (*p < u'0' || *p > u'9') return;
      long v = 0;
      while (*p >= u'0' && *p <= u'9') {
        // Stops growing at six digits, so a long run cannot overflow; the remaining digits are
        // still skipped, and the caps below apply.
        if (v < 100000) v = v * 10 + (*p - u'0');
        ++p;
      }
      target = static_cast<int>(v);
    };
    number(sp.width);
    if (sp.width < -1) {  // a negative '*' width means left-justified
      sp.left = true;
      sp.width = -sp.width;
    }
    if (*p == u'.') {
      ++p;
      sp.precision = 0;
      number(sp.precision);
      // A negative '*' precision counts as not given.
      if (sp.precision < 0) sp.precision = -1;
    }
    if (sp.width > 4096) sp.width = 4096;
    if (sp.precision > 4096) sp.precision = 4096;
    // Length modifiers.
    if (*p == u'h') {
      ++p;
      sp.bits = 16;
      if (*p == u'h') {
        ++p;
        sp.bits = 8;
      }
    } else if (*p == u'l') {
      // A single l keeps 32 bits, so %ld of 0x100000001 prints 1; ll widens to 64.
      ++p;
      if (*p == u'l') {
        ++p;
        sp.bits = 64;
      }
    } else if (*p == u'j' || *p == u'z' || *p == u't' || *p == u'L' || *p == u'q') {
      ++p;
      sp.bits = 64;
    } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
      p += 3;
      sp.bits = 64;
    } else if (*p == u'I' && p[1] == u'3' && p[2] == u'2') {
      p += 3;
    } else if (*p == u'w') {
      ++p;
    }
    sp.conv = *p;
    if (!sp.conv) {  // a lone '%' at the end stays as it stands
      out.append(start, p);
      break;
    }
    ++p;
    switch (sp.conv) {
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        // A Double is truncated toward zero to int64_t and then cut to the modifier's width: %d of
        // 3.9 gives 3.
        const FormatArg* a = take();
        if (a && (a->kind() == FormatArg::Kind::Signed || a->kind() == FormatArg::Kind::Unsigned ||
                  a->kind() == FormatArg::Kind::Char))
          formatInteger(out, *a, sp);
        else if (a && a->kind() == FormatArg::Kind::Double)
          formatInteger(out, FormatArg(static_cast<int64_t>(a->asDouble())), sp);
        else
          out.append(u"<?>");
        break;
      }
      case u'c':
      case u'C': {
        const FormatArg* a = take();
        if (a && a->kind() != FormatArg::Kind::Double && a->kind() != FormatArg::Kind::Wide &&
            a->kind() != FormatArg::Kind::Narrow && a->kind() != FormatArg::Kind::Pointer) {
          std::u16string t;
          const uint64_t v = a->asUnsigned();
          // Surrogates and values above 0x10FFFF are not valid code points and become U+FFFD.
          const char32_t c =
              v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? 0xFFFD : static_cast<char32_t>(v);
          win::AppendCodePoint(t, c);
          pad(out, t, sp, false);
        } else {
          out.append(u"<?>");
        }
        break;
      }
      case u's':
      case u'S': {
        const FormatArg* a = take();
        if (a)
          formatText(out, *a, sp);
        else
          out.append(u"<?>");
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G': {
        const FormatArg* a = take();
        if (a && a->kind() == FormatArg::Kind::Double)
          formatDouble(out, a->asDouble(), sp);
        else if (a && a->kind() == FormatArg::Kind::Signed)
          formatDouble(out, static_cast<double>(a->asSigned()), sp);
        else if (a && a->kind() == FormatArg::Kind::Unsigned)
          formatDouble(out, static_cast<double>(a->asUnsigned()), sp);
        else
          out.append(u"<?>");
        break;
      }
      case u'p': {
        const FormatArg* a = take();
        if (a && a->kind() == FormatArg::Kind::Pointer) {
          // Handled as %llx with the # flag forced, so a non-null pointer prints as 0x and its
          // 64-bit digits.
          Spec s2 = sp;
          s2.conv = u'x';
          s2.bits = 64;
          s2.alt = true;
          formatInteger(
              out, FormatArg(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a->pointer()))), s2);
        } else {
          out.append(u"<?>");
        }
        break;
      }
      default:
        // Unknown conversion: copied as it stands, no argument taken.
        out.append(start, p);
        break;
    }
  }
  return out;
}

}  // namespace brindle
