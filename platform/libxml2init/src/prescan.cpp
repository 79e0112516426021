#include "libxml2init/libxml2init.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace libxml2init {

namespace {

// Offset of the first byte of [p + i, p + n) equal to `a`, or n.
inline size_t Find(const char* p, size_t i, size_t n, char a) {
  if (i >= n) return n;
  const void* hit = std::memchr(p + i, a, n - i);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : n;
}

// The bytes that stop a scan inside a tag: quotes, the equals sign and '>'.
constexpr std::array<bool, 256> kTagStops = [] {
  std::array<bool, 256> stops{};
  for (unsigned char c : {'"', '\'', '=', '>'}) stops[c] = true;
  return stops;
}();

// Offset of the first quote, equals sign or '>' of [p + i, p + n), or n.
inline size_t FindInTag(const char* p, size_t i, size_t n) {
  for (; i < n; ++i)
    if (kTagStops[static_cast<unsigned char>(p[i])]) return i;
  return n;
}

}  // namespace

// Offset of the next byte that can change the state, from p + i; every byte before it only
// moves the window of the last three.  i itself where each byte counts.
size_t TagScanner::NextStop(const char* p, size_t i, size_t n) const {
  switch (state_) {
    case kText:
      return Find(p, i, n, '<');
    case kTag:
      return quote_ ? Find(p, i, n, quote_) : FindInTag(p, i, n);
    case kComment:
    case kCdata:
    case kPi:
    case kEndTag:
      return Find(p, i, n, '>');
    default:
      return i;
  }
}

// From text at p + i: text, end tags and start tags, each settled by finding its next stop,
// until a byte that needs the general reading ("<!" or "<?") or the end of the block.  Returns
// the offset of the next byte to read, in the state reached; the window is not moved.
size_t TagScanner::TextAndTags(const char* p, size_t i, size_t n) {
  for (;;) {
    i = Find(p, i, n, '<');
    if (i == n) return n;
    state_ = kOpen;
    tag_ = fed_ + i;
    if (++i == n) return n;
    const char c = p[i];
    if (c == '!' || c == '?') return i;
    ++i;
    if (c == '/') {
      state_ = kEndTag;
      i = Find(p, i, n, '>');
      if (i == n) return n;
      state_ = kText;
      ++i;
      continue;
    }
    state_ = kText;
    if (c == '>') continue;
    // A start tag; the byte after '<' is its first and counts for nothing.
    state_ = kTag;
    quote_ = 0;
    count_ = 0;
    while (state_ == kTag) {
      i = quote_ ? Find(p, i, n, quote_) : FindInTag(p, i, n);
      if (i == n) return n;
      const char t = p[i++];
      if (quote_) {
        quote_ = 0;
      } else if (t == '>') {
        state_ = kText;
      } else if (t != '=') {
        quote_ = t;
      } else if (++count_ > limit_) {
        crowded_ = true;
        return i;
      }
    }
  }
}

bool TagScanner::Feed(const char* p, size_t n) {
  if (crowded_) return false;
  for (size_t i = 0; i < n; ++i) {
    if (state_ == kText) {
      const size_t from = i;
      i = TextAndTags(p, i, n);
      if (crowded_) return false;
      Slide(p + from, i - from);
      if (i == n) break;
    }
    const size_t stop = NextStop(p, i, n);
    if (stop != i) {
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

namespace {

// Whether [p, p + n) holds more than `limit` equals signs.
bool MoreEqualsThan(const char* p, size_t n, size_t limit) {
  // Counted block by block, so that a document with many stops early.
  constexpr size_t kBlock = 4096;
  size_t count = 0;
  for (size_t i = 0; i < n; i += kBlock) {
    count += static_cast<size_t>(std::count(p + i, p + std::min(n, i + kBlock), '='));
    if (count > limit) return true;
  }
  return false;
}

}  // namespace

size_t CrowdedTag(const char* p, size_t n, size_t limit) {
  // Every attribute the scanner counts is an equals sign: with no more of them in the whole
  // document than the limit, no tag passes it.
  if (!MoreEqualsThan(p, n, limit)) return std::string::npos;
  TagScanner scanner(limit);
  return scanner.Feed(p, n) ? std::string::npos : scanner.CrowdedAt();
}

}  // namespace libxml2init
