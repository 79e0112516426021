/*
 * Turns filter text into a tree of FilterNode and tests rows against it. ParseFilter runs a
 * recursive-descent Parser that resolves field names to column positions and types while it reads;
 * MatchRow then walks the tree for one row, and FilterIndex answers equality-only trees from hash
 * maps keyed by cell text. Both ways of matching use the same canonical decimal text, so integers
 * and exact decimals meet without a detour through a double. An index stores row positions taken
 * when it was built, so it belongs to one unchanged row set.
 */
#include "filter.h"

#include <algorithm>

namespace ado {

using namespace automation;

namespace {

using FieldMap = std::unordered_map<Bstr, int32_t, NoCaseHash, NoCaseEqual>;

// Canonical text of a plain decimal number (blanks around, a sign, digits, one point):
// no "+", no leading zeros before the units, no trailing zeros after the point, "0" for zero.
// False for anything else (exponents, &H prefixes, ...).
bool CanonicalDecimal(std::u16string_view s, std::u16string& out) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
  bool negative = false;
  // Takes one sign at most; a second one reaches the digit loop and is rejected there.
  if (b < e && (s[b] == u'-' || s[b] == u'+')) negative = s[b++] == u'-';
  std::u16string whole, fraction;
  bool point = false, digits = false;
  for (size_t i = b; i < e; ++i) {
    char16_t c = s[i];
    if (c == u'.' && !point) {
      point = true;
    } else if (c >= u'0' && c <= u'9') {
      digits = true;
      (point ? fraction : whole).push_back(c);
    } else {
      return false;
    }
  }
  // Refuses "", "-" and ".", while ".5" and "5." pass and become "0.5" and "5".
  if (!digits) return false;
  size_t lead = whole.find_first_not_of(u'0');
  whole = lead == std::u16string::npos ? std::u16string() : whole.substr(lead);
  size_t trail = fraction.find_last_not_of(u'0');
  fraction = trail == std::u16string::npos ? std::u16string() : fraction.substr(0, trail + 1);
  out.clear();
  // Zero is answered before the sign is written, so "-0.00" gives "0". Each value must have one
  // text only, because CompareCanonical and the index keys compare texts.
  if (whole.empty() && fraction.empty()) {
    out = u"0";
    return true;
  }
  if (negative) out.push_back(u'-');
  out += whole.empty() ? std::u16string(u"0") : whole;
  if (!fraction.empty()) out += u"." + fraction;
  return true;
}

// Order of two canonical decimals: negative, zero or positive.
int CompareCanonical(std::u16string_view a, std::u16string_view b) {
  bool na = !a.empty() && a[0] == u'-', nb = !b.empty() && b[0] == u'-';
  if (na != nb) return na ? -1 : 1;
  if (na) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  // Without a point, find gives npos and min turns it into the length, so pa and pb count the
  // digits of the whole part. As there are no leading zeros, more digits means a larger number:
  // "100" against "99.5" is 3 against 2.
  size_t pa = std::min(a.find(u'.'), a.size()), pb = std::min(b.find(u'.'), b.size());
  int magnitude = 0;
  if (pa != pb) {
    magnitude = pa < pb ? -1 : 1;
  } else {
    // Whole parts of equal length sort as text just as they do as numbers.
    int c = a.substr(0, pa).compare(b.substr(0, pb));
    if (c == 0) {
      std::u16string_view fa = pa < a.size() ? a.substr(pa + 1) : std::u16string_view();
      std::u16string_view fb = pb < b.size() ? b.substr(pb + 1) : std::u16string_view();
      c = fa.compare(fb);  // no trailing zeros: the longer of two equal prefixes is larger
    }
    magnitude = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Of two negatives the larger magnitude is the smaller number: "-12.5" against "-3" has
  // magnitude 1 and returns -1.
  return na ? -magnitude : magnitude;
}

bool IsExactColumn(int32_t type) {
  return type == adInteger || type == adBigInt || type == adNumeric;
}

// The exact decimal text of a cell, where it has one: integers always, and the values of
// exact-decimal columns.
bool ExactText(const Variant& v, int32_t columnType, std::u16string& out) {
  switch (v.type()) {
    case VarType::Integer:
    case VarType::Long:
    case VarType::LongLong:
      return CanonicalDecimal(v.ToBstr(), out);
    case VarType::Double:
      // ReadFirstRowSet stores a decimal as a Double only if FormatDouble gives its text back, so
      // formatting it again restores the exact digits. A Double in another kind of column counts
      // as approximate and gets no exact text.
      return columnType == adNumeric && CanonicalDecimal(FormatDouble(v.real()), out);
    case VarType::String:
      return IsExactColumn(columnType) && CanonicalDecimal(v.str(), out);
    default:
      return false;
  }
}

// Recursive descent over one string: Expr joins Terms with OR, Term joins Factors with AND, and a
// Factor is a parenthesized Expr or a single comparison. AND therefore binds tighter: "a=1 OR b=2
// AND c=3" becomes Or(a, And(b, c)). The constructor arguments are held by reference and must
// outlive the parser, and p_ only moves forward, so one object serves one Parse.
class Parser {
 public:
  Parser(const Bstr& s, const RowSet& data, const FieldMap& fields)
      : s_(s), data_(data), fields_(fields) {}

  std::unique_ptr<FilterNode> Parse() {
    auto n = Expr();
    Blanks();
    // Text left after a complete expression, as in "a=1 b=2", is an error and is not ignored.
    if (p_ != s_.size()) Fail();
    return n;
  }

 private:
  [[noreturn]] void Fail() { RaiseAdo(kErrArgument, u"The filter criteria are not valid."); }
  void Blanks() {
    while (p_ < s_.size() &&
           (s_[p_] == u' ' || s_[p_] == u'\t' || s_[p_] == u'\r' || s_[p_] == u'\n'))
      ++p_;
  }
  // Moves past the word only on a full match; on a miss just the leading blanks are consumed, so
  // the caller can try something else. The check of the following character keeps "ORDER" from
  // being read as OR.
  bool Keyword(std::u16string_view kw) {
    Blanks();
    if (s_.size() - p_ < kw.size()) return false;
    if (!EqualsNoCase(std::u16string_view(s_).substr(p_, kw.size()), kw)) return false;
    size_t e = p_ + kw.size();
    if (e < s_.size() && (s_[e] != u' ' && s_[e] != u'\t' && s_[e] != u'(' && s_[e] != u'\'' &&
                          s_[e] != u'\r' && s_[e] != u'\n'))
      return false;
    p_ = e;
    return true;
  }
  std::unique_ptr<FilterNode> Expr() {
    auto left = Term();
    // A lone operand is returned without a wrapper, so an Or node has at least two children.
    if (!Keyword(u"OR")) return left;
    auto n = std::make_unique<FilterNode>();
    n->kind = FilterNode::Or;
    n->children.push_back(std::move(left));
    do n->children.push_back(Term());
    while (Keyword(u"OR"));
    return n;
  }
  std::unique_ptr<FilterNode> Term() {
    auto left = Factor();
    // "a=1 AND b=2 AND c=3" becomes one flat And with three children. Indexable depends on this
    // shape, since it accepts only comparisons directly below the And.
    if (!Keyword(u"AND")) return left;
    auto n = std::make_unique<FilterNode>();
    n->kind = FilterNode::And;
    n->children.push_back(std::move(left));
    do n->children.push_back(Factor());
    while (Keyword(u"AND"));
    return n;
  }
  std::unique_ptr<FilterNode> Factor() {
    Blanks();
    if (p_ < s_.size() && s_[p_] == u'(') {
      ++p_;
      // Bounds the recursion through Expr: 64 open parentheses pass and the 65th fails.
      if (++depth_ > kMaxDepth) Fail();
      auto n = Expr();
      --depth_;
      Blanks();
      if (p_ >= s_.size() || s_[p_] != u')') Fail();
      ++p_;
      return n;
    }
    auto n = std::make_unique<FilterNode>();
    Bstr name = Name();
    auto it = fields_.find(name);
    if (it == fields_.end()) Fail();
    n->field = it->second;
    if (size_t(n->field) < data_.types.size()) n->columnType = data_.types[size_t(n->field)];
    Blanks();
    if (Keyword(u"LIKE")) {
      n->op = FilterNode::Like;
    } else {
      if (p_ >= s_.size()) Fail();
      char16_t c = s_[p_];
      // d is 0 at the end of the text, so the two-character tests simply miss. They come before
      // the one-character ones; otherwise "<=" would be taken as "<" and leave "=" to the literal.
      char16_t d = p_ + 1 < s_.size() ? s_[p_ + 1] : 0;
      if (c == u'=')
        n->op = FilterNode::Eq, p_ += 1;
      else if (c == u'<' && d == u'>')
        n->op = FilterNode::Ne, p_ += 2;
      else if (c == u'<' && d == u'=')
        n->op = FilterNode::Le, p_ += 2;
      else if (c == u'>' && d == u'=')
        n->op = FilterNode::Ge, p_ += 2;
      else if (c == u'<')
        n->op = FilterNode::Lt, p_ += 1;
      else if (c == u'>')
        n->op = FilterNode::Gt, p_ += 1;
      else
        Fail();
    }
    Literal(*n);
    return n;
  }
  Bstr Name() {
    Blanks();
    Bstr name;
    if (p_ < s_.size() && s_[p_] == u'[') {
      // Brackets admit names with blanks or punctuation; the first "]" ends the name.
      size_t e = s_.find(u']', p_ + 1);
      if (e == Bstr::npos) Fail();
      name = s_.substr(p_ + 1, e - p_ - 1);
      p_ = e + 1;
    } else {
      while (p_ < s_.size()) {
        char16_t c = s_[p_];
        bool ok = c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                  (c >= u'A' && c <= u'Z') || c >= 0x80;
        if (!ok) break;
        name.push_back(c);
        ++p_;
      }
    }
    if (name.empty()) Fail();
    return name;
  }
  void Literal(FilterNode& n) {
    Blanks();
    if (p_ >= s_.size()) Fail();
    char16_t q = s_[p_];
    if (q == u'\'' || q == u'#') {
      ++p_;
      for (;;) {
        if (p_ >= s_.size()) Fail();
        char16_t c = s_[p_++];
        if (c == q) {
          // Inside single quotes a doubled quote stands for one, so 'it''s' yields it's. A literal
          // in # has no such escape.
          if (q == u'\'' && p_ < s_.size() && s_[p_] == u'\'') {
            n.text.push_back(c);
            ++p_;
            continue;
          }
          break;
        }
        n.text.push_back(c);
      }
      double d;
      // Quoted digits also get a numeric value, so '12' meets a numeric cell by value, while
      // n.text still serves text columns. A # literal is kept as text only.
      n.literalIsNumber = q == u'\'' && ParseNumber(n.text, d);
      if (n.literalIsNumber) n.number = d;
      n.literalExact = n.literalIsNumber && CanonicalDecimal(n.text, n.exact);
      return;
    }
    if (Keyword(u"NULL")) {
      n.literalNull = true;
      return;
    }
    size_t b = p_;
    while (p_ < s_.size() && s_[p_] != u' ' && s_[p_] != u')' && s_[p_] != u'\t') ++p_;
    n.text = s_.substr(b, p_ - b);
    // A bare literal must be a number. If ParseNumber accepts a form that CanonicalDecimal
    // refuses, literalExact stays false and the comparison uses the double.
    if (!ParseNumber(n.text, n.number)) Fail();
    n.literalIsNumber = true;
    n.literalExact = CanonicalDecimal(n.text, n.exact);
  }

  static constexpr int kMaxDepth = 64;  // nested parentheses
  const Bstr& s_;
  const RowSet& data_;
  const FieldMap& fields_;
  size_t p_ = 0;
  int depth_ = 0;
};

// Matches without recursion by remembering only the latest run wildcard. With "*bc" on "abcbc" the
// first "bc" matches but text remains, so the run grows until the last "bc" ends the text.
bool LikeMatch(std::u16string_view text, std::u16string_view pat) {
  // '*' and '%' match any run, '_' and '?' one character.
  size_t t = 0, p = 0, star = Bstr::npos, mark = 0;
  while (t < text.size()) {
    if (p < pat.size() && (pat[p] == u'_' || pat[p] == u'?' || pat[p] == text[t])) {
      ++t, ++p;
    } else if (p < pat.size() && (pat[p] == u'*' || pat[p] == u'%')) {
      star = p++;
      mark = t;
    } else if (star != Bstr::npos) {
      // On a mismatch the run takes one more character and the pattern restarts just after the
      // wildcard.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && (pat[p] == u'*' || pat[p] == u'%')) ++p;
  return p == pat.size();
}

// Needs only == and < from T, so it serves doubles, texts and the sign from CompareCanonical set
// against 0.
template <class T>
bool Order(FilterNode::Op op, const T& a, const T& b) {
  switch (op) {
    case FilterNode::Eq:
      return a == b;
    case FilterNode::Ne:
      return !(a == b);
    case FilterNode::Lt:
      return a < b;
    case FilterNode::Le:
      return !(b < a);
    case FilterNode::Gt:
      return b < a;
    case FilterNode::Ge:
      return !(a < b);
    default:
      return false;
  }
}

// The text a value is indexed by: an exact number by its canonical decimal, another number by
// its 15-digit text.
std::u16string KeyOfCell(const Variant& v, int32_t columnType) {
  // Null gets a key of its own, different from that of an empty string, so a search for '' does
  // not return null rows; MatchRow refuses them too.
  if (v.IsNull() || v.IsEmpty()) return std::u16string(1, u'\x01');
  std::u16string exact;
  if (ExactText(v, columnType, exact)) return exact;
  // Dates are left out and keyed by their text, since MatchRow compares them as text as well.
  if (v.IsNumeric() && v.type() != VarType::Date) return FormatDouble(v.ToDouble());
  return v.ToBstr();
}

}  // namespace

std::unique_ptr<FilterNode> ParseFilter(const Bstr& criteria, const RowSet& data,
                                        const FieldMap& fields) {
  return Parser(criteria, data, fields).Parse();
}

// Evaluates the tree with short circuit. A comparison tries its rules in a fixed order: null,
// LIKE, exact decimal, double, then text.
bool MatchRow(const FilterNode& n, const std::vector<Variant>& row) {
  switch (n.kind) {
    case FilterNode::And:
      for (auto& c : n.children)
        if (!MatchRow(*c, row)) return false;
      return true;
    case FilterNode::Or:
      for (auto& c : n.children)
        if (MatchRow(*c, row)) return true;
      return false;
    case FilterNode::Compare:
      break;
  }
  const Variant& v = row[size_t(n.field)];
  bool cellNull = v.IsNull() || v.IsEmpty();
  if (n.literalNull)
    return n.op == FilterNode::Eq ? cellNull : n.op == FilterNode::Ne ? !cellNull : false;
  // A null cell satisfies no comparison with a value, not even <>.
  if (cellNull) return false;
  if (n.op == FilterNode::Like) return LikeMatch(v.ToBstr(), n.text);
  std::u16string exact;
  // Exact text separates values that a double would merge: 9007199254740993 and 9007199254740992
  // differ here.
  if (n.literalExact && ExactText(v, n.columnType, exact))
    return Order(n.op, CompareCanonical(exact, n.exact), 0);
  if (v.IsNumeric() && v.type() != VarType::Date && n.literalIsNumber)
    return Order(n.op, v.ToDouble(), n.number);
  return Order(n.op, v.ToBstr(), n.text);
}

bool FilterIndex::Indexable(const FilterNode& n) {
  if (n.kind == FilterNode::Compare) return n.op == FilterNode::Eq && !n.literalNull;
  if (n.kind != FilterNode::And) return false;
  for (auto& c : n.children)
    if (c->kind != FilterNode::Compare || c->op != FilterNode::Eq || c->literalNull) return false;
  return true;
}

// Maps are keyed by the fields in the order they are written, so "a=1 AND b=2" and "b=2 AND a=1"
// build one each. The returned reference points into this object and stays valid when later calls
// add maps. A field named twice with different values finds nothing, as each row repeats the same
// cell in its key.
const std::vector<size_t>& FilterIndex::Lookup(const FilterNode& n, const RowSet& data) {
  std::vector<const FilterNode*> eqs;
  if (n.kind == FilterNode::Compare)
    eqs.push_back(&n);
  else
    for (auto& c : n.children) eqs.push_back(c.get());
  std::vector<int32_t> fields;
  for (auto* e : eqs) fields.push_back(e->field);
  auto found = maps_.find(fields);
  if (found == maps_.end()) {
    auto& map = maps_[fields];
    std::u16string key;
    for (size_t r = 0; r < data.rows.size(); ++r) {
      key.clear();
      for (int32_t f : fields) {
        key += KeyOfCell(data.rows[r][size_t(f)], data.types[size_t(f)]);
        // The separator closes each part, so "ab" with "c" and "a" with "bc" give different keys.
        key.push_back(u'\x1F');
      }
      map[key].push_back(r);
    }
    found = maps_.find(fields);
  }
  // A numeric literal meets a numeric column by value (an exact column exactly), any other by
  // its text.
  std::u16string key;
  for (auto* e : eqs) {
    const int32_t type = data.types[size_t(e->field)];
    if (IsExactColumn(type) || type == adDouble) {
      if (!e->literalIsNumber) return none_;
      // Must produce the same text as KeyOfCell: the literal 5.00 gives "5", which is the key of
      // an integer cell 5.
      key += IsExactColumn(type) && e->literalExact ? e->exact : FormatDouble(e->number);
    } else {
      key += e->text;
    }
    key.push_back(u'\x1F');
  }
  auto it = found->second.find(key);
  return it == found->second.end() ? none_ : it->second;
}

}  // namespace ado
