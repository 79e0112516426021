#include "libxml2init/libxml2init.h"

#include <cstring>
#include <string>
#include <string_view>

namespace libxml2init {

// The byte that can end the current state, where every other byte only moves the window of
// the last three; 0 where each byte counts.
char TagScanner::Sought() const {
  switch (state_) {
    case kText:
      return '<';
    case kTag:
      return quote_;
    case kComment:
    case kCdata:
    case kPi:
    case kEndTag:
      return '>';
    default:
      return 0;
  }
}

bool TagScanner::Feed(const char* p, size_t n) {
  if (crowded_) return false;
  for (size_t i = 0; i < n; ++i) {
    // Bytes that change nothing but the window are skipped in one search.
    if (const char sought = Sought()) {
      const void* hit = std::memchr(p + i, sought, n - i);
      const size_t stop = hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : n;
      Slide(p + i, stop - i);
      i = stop;
      if (i == n) break;
    }
    const char c = p[i];
    switch (state_) {
      case kText:
        if (c == '<') {
          state_ = kOpen;
          tag_ = fed_ + i;
        }
        break;
      case kOpen:
        if (c == '!') {
          state_ = kBang;
          head_.clear();
        } else if (c == '?') {
          state_ = kPi;
          return_ = kText;
        } else if (c == '/') {
          state_ = kEndTag;
        } else {
          state_ = c == '>' ? kText : kTag;
          quote_ = 0;
          count_ = 0;
        }
        break;
      case kBang:
        head_ += c;
        if (head_ == "--") {
          state_ = kComment;
          return_ = kText;
        } else if (head_ == "[CDATA[") {
          state_ = kCdata;
        } else if (std::string_view("--").substr(0, head_.size()) != head_ &&
                   std::string_view("[CDATA[").substr(0, head_.size()) != head_) {
          state_ = kDecl;
          quote_ = 0;
          brackets_ = 0;
          for (char h : head_) Declaration(h);
        }
        break;
      case kComment:
        if (c == '>' && last_[1] == '-' && last_[2] == '-') state_ = return_;
        break;
      case kCdata:
        if (c == '>' && last_[1] == ']' && last_[2] == ']') state_ = kText;
        break;
      case kPi:
        if (c == '>' && last_[2] == '?') state_ = return_;
        break;
      case kDecl:
        Declaration(c);
        break;
      case kTag:
        if (quote_) {
          if (c == quote_) quote_ = 0;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
        } else if (c == '=') {
          if (++count_ > limit_) {
            crowded_ = true;
            return false;
          }
        } else if (c == '>') {
          state_ = kText;
        }
        break;
      case kEndTag:
        if (c == '>') state_ = kText;
        break;
    }
    last_[0] = last_[1];
    last_[1] = last_[2];
    last_[2] = c;
  }
  fed_ += n;
  return true;
}

// The window of the last three bytes after `n` more bytes.
void TagScanner::Slide(const char* p, size_t n) {
  if (n >= 3) {
    std::memcpy(last_, p + n - 3, 3);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    last_[0] = last_[1];
    last_[1] = last_[2];
    last_[2] = p[i];
  }
}

// One character of a declaration: quotes and brackets nest; a comment or a processing
// instruction in the internal subset is skipped whole.
void TagScanner::Declaration(char c) {
  if (quote_) {
    if (c == quote_) quote_ = 0;
  } else if (c == '"' || c == '\'') {
    quote_ = c;
  } else if (c == '[') {
    ++brackets_;
  } else if (c == ']') {
    --brackets_;
  } else if (c == '>' && brackets_ <= 0) {
    state_ = kText;
  } else if (c == '-' && last_[0] == '<' && last_[1] == '!' && last_[2] == '-') {
    state_ = kComment;  // "<!--"
    return_ = kDecl;
    last_[1] = last_[2] = 0;  // the opening dashes end nothing
    return;
  } else if (c == '?' && last_[2] == '<') {
    state_ = kPi;
    return_ = kDecl;
  }
  if (state_ == kText) return_ = kText;
}

size_t CrowdedTag(const char* p, size_t n, size_t limit) {
  TagScanner scanner(limit);
  return scanner.Feed(p, n) ? std::string::npos : scanner.crowded_at();
}

}  // namespace libxml2init
