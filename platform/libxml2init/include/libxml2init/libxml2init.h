#pragma once
// libxml2's process-wide start-up, once for every user of libxml2 in the process, and the
// pre-scan that keeps libxml2 from input it handles in quadratic time.
#include <cstddef>
#include <string>

namespace libxml2init {

// Runs xmlInitParser the first time it is called in the process; every later call, from any
// thread, returns once that start-up is complete.  Call it before the first use of libxml2.
void Ensure();

// libxml2 2.9 checks the attributes of a start tag for duplicates pair by pair, so one tag
// with very many attributes takes time quadratic in their number.  The scanner counts a start
// tag's attributes ('=' outside quotes) as the document streams by, skipping comments, CDATA
// sections, processing instructions and declarations (a document type's internal subset with
// them); nothing is built.  Bytes are read as an ASCII-compatible encoding.
class TagScanner {
 public:
  explicit TagScanner(std::size_t limit) : limit_(limit) {}
  // The next bytes of the document; false once a start tag has more than `limit` attributes.
  bool Feed(const char* p, std::size_t n);
  // Offset, from the first byte fed since the scanner was made or restarted, of the '<' of the
  // tag that passed the limit.
  std::size_t CrowdedAt() const { return tag_; }
  // Reads the next bytes fed as a new scanner would: for a document whose bytes so far end
  // outside any markup (text, or just before a '<').
  void Restart() { *this = TagScanner(limit_); }
  std::size_t Limit() const { return limit_; }

 private:
  enum State { kText, kOpen, kBang, kComment, kCdata, kPi, kDecl, kTag, kEndTag };
  void Declaration(char c);
  std::size_t NextStop(const char* p, std::size_t i, std::size_t n) const;
  bool Markup(const char* p, std::size_t& i, std::size_t n);
  void Slide(const char* p, std::size_t n);

  std::size_t limit_;
  State state_ = kText;
  State return_ = kText;  // where a comment or processing instruction ends
  std::string head_;      // after "<!": enough to tell a comment or a CDATA section
  char quote_ = 0;
  int brackets_ = 0;
  std::size_t count_ = 0;
  char last_[3] = {0, 0, 0};  // the three characters before, the latest last
  std::size_t fed_ = 0;       // bytes fed before the current block
  std::size_t tag_ = 0;       // offset of the current tag's '<'
  bool crowded_ = false;
};

// The offset of the first tag of a whole document with more than `limit` attributes, or npos.
std::size_t CrowdedTag(const char* p, std::size_t n, std::size_t limit);

}  // namespace libxml2init
