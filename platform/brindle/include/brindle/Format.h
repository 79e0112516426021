// printf-style formatting of wide (UTF-16) format strings, type-safe.
//
// Conversions: %d %i (signed), %u, %x %X, %o, %c, %s %ls %S (any text argument), %f %e %g
// (and upper-case forms), %p, %%.  Flags - + space 0 #, a width and a precision (digits or *)
// are honoured.  Length modifiers follow the Windows widths: none, h, l give 32 bits, hh 8,
// ll, I64, j, z, t give 64 bits; the argument's value is cut to that width and read signed
// (%d %i) or unsigned (%u %x %o) as printf would.
// Text arguments (const char16_t*, const char*, String, std::u16string(_view),
// std::string(_view)) are taken by their actual type for %s, %ls and %S alike; a narrow text
// is read as UTF-8; a null pointer prints "(null)".  A missing argument or one that does not
// fit its conversion prints "<?>"; nothing is ever read from an argument that is not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "brindle/String.h"

namespace brindle {

class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Char, Double, Wide, Narrow, Pointer };

  template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  FormatArg(T v) {
    if constexpr (std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t> ||
                  std::is_same_v<T, char>) {
      kind_ = Kind::Char;
      u_ = static_cast<uint64_t>(static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(v)));
    } else if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Signed;
      i_ = static_cast<int64_t>(v);
    } else {
      kind_ = Kind::Unsigned;
      u_ = static_cast<uint64_t>(v);
    }
  }
  template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  FormatArg(double v) : kind_(Kind::Double), d_(v) {}
  FormatArg(float v) : kind_(Kind::Double), d_(v) {}
  FormatArg(const char16_t* s)
      : kind_(Kind::Wide), w_(s), wn_(s ? std::u16string_view(s).size() : 0) {}
  FormatArg(char16_t* s) : FormatArg(static_cast<const char16_t*>(s)) {}
  FormatArg(const char* s) : kind_(Kind::Narrow), n_(s), nn_(s ? std::string_view(s).size() : 0) {}
  FormatArg(char* s) : FormatArg(static_cast<const char*>(s)) {}
  FormatArg(const String& s) : kind_(Kind::Wide), w_(s.c_str()), wn_(s.size()) {}
  FormatArg(const std::u16string& s) : kind_(Kind::Wide), w_(s.data()), wn_(s.size()) {}
  FormatArg(std::u16string_view s)
      : kind_(Kind::Wide), w_(s.data() ? s.data() : u""), wn_(s.size()) {}
  FormatArg(const std::string& s) : kind_(Kind::Narrow), n_(s.data()), nn_(s.size()) {}
  FormatArg(std::string_view s)
      : kind_(Kind::Narrow), n_(s.data() ? s.data() : ""), nn_(s.size()) {}
  FormatArg(const void* p) : kind_(Kind::Pointer), p_(p) {}
  FormatArg(std::nullptr_t) : kind_(Kind::Pointer), p_(nullptr) {}

  Kind kind() const { return kind_; }
  int64_t asSigned() const { return kind_ == Kind::Signed ? i_ : static_cast<int64_t>(u_); }
  uint64_t asUnsigned() const { return kind_ == Kind::Signed ? static_cast<uint64_t>(i_) : u_; }
  double asDouble() const { return d_; }
  const char16_t* wide() const { return w_; }
  std::size_t wideLength() const { return wn_; }
  const char* narrow() const { return n_; }
  std::size_t narrowLength() const { return nn_; }
  const void* pointer() const { return p_; }

 private:
  Kind kind_ = Kind::Signed;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  const char16_t* w_ = nullptr;
  std::size_t wn_ = 0;
  const char* n_ = nullptr;
  std::size_t nn_ = 0;
  const void* p_ = nullptr;
};

// Formats fmt (nullptr reads as empty) with the given arguments.
std::u16string formatArgs(const char16_t* fmt, const FormatArg* args, std::size_t count);

template <class... A>
std::u16string format(const char16_t* fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return formatArgs(fmt, nullptr, 0);
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return formatArgs(fmt, list, sizeof...(A));
  }
}

}  // namespace brindle
