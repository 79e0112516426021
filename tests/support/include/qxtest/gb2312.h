// GB2312 bytes and UTF-8 text converted with glibc's own tables (independent of the encoders
// under test).  Text that the other side cannot carry throws.
#pragma once
#include <iconv.h>

#include <stdexcept>
#include <string>

namespace qxtest {

inline std::string Iconv(const char* to, const char* from, const std::string& bytes,
                         size_t growth) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv conversion");
  std::string out(bytes.size() * growth + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t il = bytes.size(), ol = out.size();
  char* op = out.data();
  size_t rc = iconv(cd, &in, &il, &op, &ol);
  iconv_close(cd);
  if (rc == size_t(-1)) throw std::runtime_error(std::string("not ") + from + " text");
  out.resize(out.size() - ol);
  return out;
}

inline std::string ToGb2312(const std::string& utf8) { return Iconv("GB2312", "UTF-8", utf8, 2); }
inline std::string FromGb2312(const std::string& bytes) {
  return Iconv("UTF-8", "GB2312", bytes, 3);
}

}  // namespace qxtest
