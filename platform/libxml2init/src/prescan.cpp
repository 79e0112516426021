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

// As Find, for what is usually near (a closing quote, the end of an end tag, the next tag):
// the first bytes are looked at one by one before memchr is called.
inline size_t FindNear(const char* p, size_t i, size_t n, char a) {
  const size_t near = std::min(n, i + 16);
  for (; i < near; ++i)
    if (p[i] == a) return i;
  return Find(p, i, n, a);
}

// The bytes that stop a scan inside a tag: quotes, the equals sign and '>'.
constexpr std::array<bool, 256> kTagStops = [] {
  std::array<bool, 256> stops{};
  for (unsigned char c : {'"', '\'', '=', '>'}) stops[c] = true;
  return stops;
}();

inline bool IsTagStop(char c) { return kTagStops[static_cast<unsigned char>(c)]; }

// Offset of the first quote, equals sign or '>' of [p + i, p + n), or n.  Names run for a few
// bytes between stops: four bytes are looked up before one branch.
inline size_t FindInTag(const char* p, size_t i, size_t n) {
  for (; i + 4 <= n; i += 4)
    if (IsTagStop(p[i]) | IsTagStop(p[i + 1]) | IsTagStop(p[i + 2]) | IsTagStop(p[i + 3])) break;
  for (; i < n; ++i)
    if (IsTagStop(p[i])) return i;
  return n;
}

// The bytes that end a stretch of a start tag when its equals signs are not counted: quotes
// and '>'.
constexpr std::array<bool, 256> kTagEnds = [] {
  std::array<bool, 256> stops{};
  for (unsigned char c : {'"', '\'', '>'}) stops[c] = true;
  return stops;
}();

// Offset of the first quote or '>' of [p + i, p + n), or n.
inline size_t FindTagEnd(const char* p, size_t i, size_t n) {
  for (; i + 4 <= n; i += 4)
    if (kTagEnds[static_cast<unsigned char>(p[i])] |
        kTagEnds[static_cast<unsigned char>(p[i + 1])] |
        kTagEnds[static_cast<unsigned char>(p[i + 2])] |
        kTagEnds[static_cast<unsigned char>(p[i + 3])])
      break;
  for (; i < n; ++i)
    if (kTagEnds[static_cast<unsigned char>(p[i])]) return i;
  return n;
}

// The equals signs outside quotes of [p + i, p + end), read from outside any quote.
size_t EqualsOutsideQuotes(const char* p, size_t i, size_t end) {
  size_t count = 0;
  char quote = 0;
  for (; i < end; ++i) {
    const char c = p[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '=') {
      ++count;
    }
  }
  return count;
}

}  // namespace

// Offset of the next byte that can change a state that reads the window, from p + i; every
// byte before it only moves the window of the last three.  i itself where each byte counts.
size_t TagScanner::NextStop(const char* p, size_t i, size_t n) const {
  switch (state_) {
    case kComment:
    case kCdata:
    case kPi:
      return Find(p, i, n, '>');
    default:
      return i;
  }
}

bool TagScanner::Feed(const char* p, size_t n) {
  if (crowded_) return false;
  size_t i = 0;
  size_t synced = 0;  // last_ holds the three bytes before p + synced
  while (i < n) {
    if (!Markup(p, i, n)) return false;
    if (i == n) break;
    // After "<!" or "<?": states that read the bytes before, one byte at a time, the window
    // brought up to date first.
    const size_t stop = NextStop(p, i, n);
    Slide(p + synced, stop - synced);
    i = synced = stop;
    if (i == n) break;
    const char c = p[i];
    switch (state_) {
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
      case kText:
      case kTag:
      case kEndTag:
        break;
    }
    last_[0] = last_[1];
    last_[1] = last_[2];
    last_[2] = c;
    i = synced = i + 1;
  }
  Slide(p + synced, n - synced);
  fed_ += n;
  return true;
}

// Text, start tags and end tags, from p + at: none of them reads a byte before the current
// one, so they go without the window.  Leaves `at` at n or at the byte after "<" of "<!" or
// "<?"; false once a start tag has more than `limit` equals signs outside quotes.
bool TagScanner::Markup(const char* p, size_t& at, size_t n) {
  size_t i = at;  // kept in a register: the members written below are size_t too
  State state = state_;
  char quote = quote_;
  size_t count = count_;
  bool fine = true;
  while (i < n) {
    switch (state) {
      case kText:
        i = FindNear(p, i, n, '<');
        if (i == n) break;
        tag_ = fed_ + i;
        ++i;
        state = kOpen;
        break;
      case kOpen: {
        const char c = p[i];
        if (c == '!' || c == '?') goto out;
        ++i;
        if (c == '/') {
          state = kEndTag;
        } else if (c == '>') {
          state = kText;
        } else {
          // A start tag that begins in these bytes: its end is found first, and its equals
          // signs are counted only when it is long enough to hold more than the limit or goes
          // on past these bytes.
          state = kTag;
          quote = 0;
          const size_t from = i;
          while (i < n) {
            if (quote) {
              i = FindNear(p, i, n, quote);
              if (i == n) break;
              ++i;
              quote = 0;
            }
            i = FindTagEnd(p, i, n);
            if (i == n) break;
            const char q = p[i++];
            if (q == '>') {
              state = kText;
              break;
            }
            quote = q;
          }
          const size_t end = state == kText ? i - 1 : n;
          count = 0;
          if (state == kTag || end - from > limit_) count = EqualsOutsideQuotes(p, from, end);
          if (count > limit_) {
            crowded_ = true;
            fine = false;
            goto out;
          }
        }
        break;
      }
      case kEndTag:
        i = FindNear(p, i, n, '>');
        if (i == n) break;
        ++i;
        state = kText;
        break;
      case kTag:
        // Quoted values and the names between them, up to the tag's '>'.
        while (i < n) {
          if (quote) {
            i = FindNear(p, i, n, quote);
            if (i == n) break;
            ++i;
            quote = 0;
          }
          i = FindInTag(p, i, n);
          if (i == n) break;
          const char c = p[i++];
          if (c == '=') {
            if (++count > limit_) {
              crowded_ = true;
              fine = false;
              goto out;
            }
          } else if (c == '>') {
            state = kText;
            break;
          } else {
            quote = c;
          }
        }
        break;
      default:
        goto out;
    }
  }
out:
  at = i;
  state_ = state;
  quote_ = quote;
  count_ = count;
  return fine;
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

// Whether [p, p + n) holds more than `limit` equals signs: found one after the other, so that
// a document with many stops early and one with few is passed over quickly.
bool MoreEqualsThan(const char* p, size_t n, size_t limit) {
  size_t count = 0;
  for (size_t i = Find(p, 0, n, '='); i < n; i = Find(p, i + 1, n, '='))
    if (++count > limit) return true;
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
