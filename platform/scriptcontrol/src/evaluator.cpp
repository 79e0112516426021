/*
 * Turns the text of an expression into a value in two stages: a parser pulls tokens one by one
 * from a lexer and builds a syntax tree, then an evaluator walks the tree from its leaves upward.
 * Parsing ends before evaluation begins, so a syntax error is raised before any host object is
 * called. A plain name is sought among the constants, then with the caller's resolver, then among
 * the built-in functions. Errors travel as AutomationError exceptions. Limits on nesting, tree
 * height and text length bound the stack and memory in use.
 */
#include "scriptcontrol/evaluator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace scriptcontrol {

using automation::Args;
using automation::AutomationError;
using automation::Bstr;
using automation::ErrorKind;
using automation::ObjRef;
using automation::Variant;
using automation::VarType;

namespace {

// Counts the parser's recursion through Expr, Not, Negate and PowerOperand. Operator chains are
// parsed in loops and do not add to it.
constexpr size_t kMaxDepth = 200;             // nesting of sub-expressions
// Needed beside the nesting limit: 1+1+1+... parses in a loop, yet each operator puts another
// level on the tree, and evaluating or destroying the tree recurses through these levels.
constexpr size_t kMaxHeight = 1000;           // height of the syntax tree
constexpr size_t kMaxText = size_t(1) << 24;  // longest string an expression may build

[[noreturn]] void Fail(ErrorKind k, Bstr d = {}) { throw AutomationError(k, std::move(d)); }
[[noreturn]] void SyntaxError(const char16_t* what) {
  Fail(ErrorKind::Syntax, Bstr(u"Syntax error: ") + what);
}

// Takes and returns the string so that a result can be checked inside a return statement. A length
// equal to the limit still passes.
Bstr CheckedText(Bstr s) {
  if (s.size() > kMaxText) Fail(ErrorKind::InvalidCall, u"Out of string space");
  return s;
}

// ---- Lexer ----------------------------------------------------------------------------

enum class Tok { End, Number, String, Date, Ident, Op, LParen, RParen, Comma, Dot };

// A string constant travels in `value`, ready to become a literal node; `text` is set for names
// and operators. A default token is the End token.
struct Token {
  Tok kind = Tok::End;
  Bstr text;      // identifier or operator text, string contents
  Variant value;  // literal value
};

// Every code unit above 0x7F counts as a letter, so names in other scripts need no character
// table.
bool IsIdentStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c > 0x7F;
}
bool IsIdentChar(char16_t c) { return IsIdentStart(c) || (c >= u'0' && c <= u'9'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Gathers the numbers and the separators in two lists; the first separator then decides the form.
// For 3/15/2024 10:30 the numbers are 3, 15, 2024, 10, 30 and the leading slash selects month,
// day, year.
Variant ParseDateLiteral(const Bstr& t) {
  // yyyy-mm-dd [hh:mm[:ss]] or m/d/yyyy [hh:mm[:ss]] or hh:mm[:ss]
  std::vector<int> nums;
  std::vector<char16_t> seps;
  size_t i = 0;
  while (i < t.size()) {
    if (IsDigit(t[i])) {
      long v = 0;
      while (i < t.size() && IsDigit(t[i])) {
        v = v * 10 + (t[i] - u'0');
        // Stops long digit runs before the value could overflow or lose digits in the cast to int.
        if (v > 100000) SyntaxError(u"date literal");
        ++i;
      }
      nums.push_back(int(v));
    } else {
      if (t[i] != u' ') seps.push_back(t[i]);
      ++i;
    }
  }
  // 1899-12-30 is day 0 of automation dates, so a literal with only a time becomes a pure fraction
  // of a day.
  int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0;
  size_t k = 0;
  bool hasDate = !seps.empty() && (seps[0] == u'-' || seps[0] == u'/');
  if (hasDate) {
    if (nums.size() < 3) SyntaxError(u"date literal");
    if (seps[0] == u'-') {
      y = nums[0];
      mo = nums[1];
      d = nums[2];
    } else {
      mo = nums[0];
      d = nums[1];
      y = nums[2];
    }
    k = 3;
  }
  // The time starts after the three date numbers, or at the first number when there is no date:
  // 10:30 gives hour 10 and minute 30, and the seconds stay 0.
  if (k < nums.size()) h = nums[k++];
  if (k < nums.size()) mi = nums[k++];
  if (k < nums.size()) s = nums[k++];
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || y > 9999)
    SyntaxError(u"date literal");
  return Variant::Date(automation::DateFromParts(y, mo, d, h, mi, s));
}

// Hands out one token per call of Next and remembers only its position. The text is viewed, not
// copied, so it must outlive the lexer. Once the end is reached, Next keeps returning End.
class Lexer {
 public:
  explicit Lexer(std::u16string_view s) : s_(s) {}

  Token Next() {
    while (pos_ < s_.size() &&
           (s_[pos_] == u' ' || s_[pos_] == u'\t' || s_[pos_] == u'\r' || s_[pos_] == u'\n'))
      ++pos_;
    Token t;
    if (pos_ >= s_.size()) return t;
    char16_t c = s_[pos_];
    // A dot starts a number only when a digit follows, as in .5; otherwise it becomes the member
    // dot further down.
    if (IsDigit(c) || (c == u'.' && pos_ + 1 < s_.size() && IsDigit(s_[pos_ + 1]))) return Number();
    // An ampersand directly followed by H or O starts a literal such as &HFF. This test has to
    // come before the switch, which would take the ampersand as the concatenation operator.
    if (c == u'&' && pos_ + 1 < s_.size() &&
        (s_[pos_ + 1] == u'H' || s_[pos_ + 1] == u'h' || s_[pos_ + 1] == u'O' ||
         s_[pos_ + 1] == u'o'))
      return Radix();
    if (c == u'"') return String();
    if (c == u'#') {
      size_t e = s_.find(u'#', pos_ + 1);
      if (e == std::u16string_view::npos) SyntaxError(u"unterminated date literal");
      t.kind = Tok::Date;
      t.value = ParseDateLiteral(Bstr(s_.substr(pos_ + 1, e - pos_ - 1)));
      pos_ = e + 1;
      return t;
    }
    if (IsIdentStart(c)) {
      size_t b = pos_;
      while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
      t.kind = Tok::Ident;
      t.text = Bstr(s_.substr(b, pos_ - b));
      return t;
    }
    // The characters between the brackets are taken as they are, and the token is an ordinary
    // Ident for the parser.
    if (c == u'[') {  // [name with blanks]
      size_t e = s_.find(u']', pos_ + 1);
      if (e == std::u16string_view::npos) SyntaxError(u"unterminated name");
      t.kind = Tok::Ident;
      t.text = Bstr(s_.substr(pos_ + 1, e - pos_ - 1));
      pos_ = e + 1;
      return t;
    }
    // The character is consumed before the switch, so the cases for < and > find the possible
    // second character at pos_.
    ++pos_;
    switch (c) {
      case u'(':
        t.kind = Tok::LParen;
        return t;
      case u')':
        t.kind = Tok::RParen;
        return t;
      case u',':
        t.kind = Tok::Comma;
        return t;
      case u'.':
        t.kind = Tok::Dot;
        return t;
      case u'<':
        t.kind = Tok::Op;
        if (pos_ < s_.size() && (s_[pos_] == u'>' || s_[pos_] == u'=')) {
          t.text = Bstr(u"<") + s_[pos_];
          ++pos_;
        } else
          t.text = u"<";
        return t;
      case u'>':
        t.kind = Tok::Op;
        if (pos_ < s_.size() && s_[pos_] == u'=') {
          t.text = u">=";
          ++pos_;
        } else
          t.text = u">";
        return t;
      case u'=':
      case u'+':
      case u'-':
      case u'*':
      case u'/':
      case u'\\':
      case u'^':
      case u'&':
        t.kind = Tok::Op;
        t.text = Bstr(1, c);
        return t;
      default:
        SyntaxError(u"invalid character");
    }
  }

 private:
  // Reads digits, fraction, exponent and type suffix, then picks the narrowest type that fits: 5
  // is an Integer, 40000 a Long, 5.0 and 3000000000 are Doubles.
  Token Number() {
    size_t b = pos_;
    bool real = false;
    while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    if (pos_ < s_.size() && s_[pos_] == u'.') {
      real = true;
      ++pos_;
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == u'e' || s_[pos_] == u'E')) {
      // An e belongs to the number only if digits follow, after an optional sign. Otherwise the
      // position goes back, and 2e is read as the number 2 and then a name.
      size_t save = pos_;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == u'+' || s_[pos_] == u'-')) ++pos_;
      if (pos_ < s_.size() && IsDigit(s_[pos_])) {
        real = true;
        while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
      } else {
        pos_ = save;
      }
    }
    double v = 0;
    if (!automation::ParseNumber(s_.substr(b, pos_ - b), v)) SyntaxError(u"number");
    Token t;
    t.kind = Tok::Number;
    char16_t suffix = pos_ < s_.size() ? s_[pos_] : 0;
    // These three suffixes make the number a Double even if it is whole. An ampersand suffix keeps
    // a small whole number from becoming an Integer: 5& is a Long.
    if (suffix == u'#' || suffix == u'!' || suffix == u'@') {
      ++pos_;
      real = true;
    }
    if (suffix == u'%' || suffix == u'&') ++pos_;
    if (real || std::fabs(v) > 2147483647.0)
      t.value = Variant::R8(v);
    else if (suffix != u'&' && v >= -32768 && v <= 32767)
      t.value = Variant::I2(int16_t(v));
    else
      t.value = Variant::I4(int32_t(v));
    // 40000% was stored as a Long above; the suffix demands an Integer, so it is an overflow.
    if (suffix == u'%' && (v > 32767)) Fail(ErrorKind::Overflow);
    return t;
  }

  // Takes every identifier character after the prefix and leaves it to ParseNumber to reject wrong
  // digits. A closing ampersand is removed before parsing and makes the value a Long: &H10 is an
  // Integer, &H10& a Long.
  Token Radix() {
    size_t b = pos_;
    pos_ += 2;
    while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
    if (pos_ < s_.size() && s_[pos_] == u'&') ++pos_;
    Bstr lit(s_.substr(b, pos_ - b));
    bool isLong = !lit.empty() && lit.back() == u'&';
    if (isLong) lit.pop_back();
    double v = 0;
    if (!automation::ParseNumber(lit, v)) SyntaxError(u"number");
    Token t;
    t.kind = Tok::Number;
    if (!isLong && v >= -32768 && v <= 32767)
      t.value = Variant::I2(int16_t(v));
    else
      t.value = Variant::I4(int32_t(v));
    return t;
  }

  Token String() {
    Bstr out;
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) SyntaxError(u"unterminated string constant");
      char16_t c = s_[pos_++];
      if (c == u'"') {
        // Two quotes in a row stand for one: "a""b" is the text a"b. A single quote ends the
        // constant.
        if (pos_ < s_.size() && s_[pos_] == u'"') {
          out.push_back(u'"');
          ++pos_;
          continue;
        }
        break;
      }
      out.push_back(c);
    }
    Token t;
    t.kind = Tok::String;
    t.value = Variant(std::move(out));
    return t;
  }

  std::u16string_view s_;
  size_t pos_ = 0;
};

// ---- Syntax tree ------------------------------------------------------------------------

enum class Op {
  Imp,
  Eqv,
  Xor,
  Or,
  And,
  Not,
  Eq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  Is,
  Concat,
  Add,
  Sub,
  Mod,
  IDiv,
  Mul,
  Div,
  Neg,
  Plus,
  Pow
};

// One struct serves all kinds: `value` belongs to Literal, `op` to Unary and Binary, `name` to
// Name, Call and MemberGet. A node owns its children, so releasing the root releases the whole
// tree.
struct Node {
  enum Kind { Literal, Unary, Binary, Name, Call, MemberGet } kind;
  Op op = Op::Add;
  Variant value;
  Bstr name;
  bool hasParens = false;
  size_t height = 1;  // of the subtree, bounded so that evaluation cannot exhaust the stack
  std::vector<std::unique_ptr<Node>> kids;  // operands, call arguments (object first for MemberGet)
};
using NodePtr = std::unique_ptr<Node>;

// The lexer returns word operators as plain names; the parser recognizes them here, in any letter
// case.
bool IsKeyword(const Token& t, const char16_t* kw) {
  return t.kind == Tok::Ident && automation::EqualsNoCase(t.text, kw);
}

// Recursive descent with one token of lookahead in cur_. Each precedence level is a method that
// calls the next tighter level for its operands, from Imp down to Primary. In 1 + 2 * 3, AddSub
// therefore receives 2 * 3 as one finished operand.
class Parser {
 public:
  // Reads the first token at once, so construction can already raise a syntax error.
  explicit Parser(std::u16string_view s) : lex_(s) { Advance(); }

  NodePtr ParseAll() {
    NodePtr n = Expr();
    // Without this test the rest of an input such as 1 2 would be ignored silently.
    if (cur_.kind != Tok::End) SyntaxError(u"expected end of expression");
    return n;
  }

 private:
  void Advance() { cur_ = lex_.Next(); }
  bool IsOp(const char16_t* op) const { return cur_.kind == Tok::Op && cur_.text == op; }

  // Adds one level for as long as the guard lives, so every way out of a parsing method gives the
  // level back. The parse is given up when the limit is passed.
  struct DepthGuard {
    explicit DepthGuard(size_t& d) : d_(d) {
      if (++d_ > kMaxDepth) Fail(ErrorKind::InvalidCall, u"Out of stack space");
    }
    ~DepthGuard() { --d_; }
    size_t& d_;
  };

  static NodePtr MakeBinary(Op op, NodePtr a, NodePtr b) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Binary;
    n->op = op;
    // Taken before the children are moved into the node, when `a` and `b` can still be read.
    // Heights 1 and 3 give 4.
    n->height = std::max(a->height, b->height) + 1;
    if (n->height > kMaxHeight) Fail(ErrorKind::InvalidCall, u"Out of stack space");
    n->kids.push_back(std::move(a));
    n->kids.push_back(std::move(b));
    return n;
  }
  static NodePtr MakeUnary(Op op, NodePtr a) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Unary;
    n->op = op;
    n->height = a->height + 1;
    if (n->height > kMaxHeight) Fail(ErrorKind::InvalidCall, u"Out of stack space");
    n->kids.push_back(std::move(a));
    return n;
  }

  // Entered for the whole expression, for each parenthesis and for each argument, so the guard
  // here counts that nesting.
  NodePtr Expr() {
    DepthGuard g(depth_);
    return Imp();
  }

  // Parses one level of a word operator, with `next` as the tighter level. The loop folds to the
  // left: a Xor b Xor c becomes (a Xor b) Xor c.
  template <class Next>
  NodePtr LeftAssoc(const char16_t* kw, Op op, Next next) {
    NodePtr a = (this->*next)();
    while (IsKeyword(cur_, kw)) {
      Advance();
      a = MakeBinary(op, std::move(a), (this->*next)());
    }
    return a;
  }
  NodePtr Imp() { return LeftAssoc(u"Imp", Op::Imp, &Parser::Eqv); }
  NodePtr Eqv() { return LeftAssoc(u"Eqv", Op::Eqv, &Parser::Xor); }
  NodePtr Xor() { return LeftAssoc(u"Xor", Op::Xor, &Parser::Or); }
  NodePtr Or() { return LeftAssoc(u"Or", Op::Or, &Parser::And); }
  NodePtr And() { return LeftAssoc(u"And", Op::And, &Parser::Not); }
  // Binds looser than the comparisons, so Not a = b means Not (a = b). It calls itself to allow
  // Not Not a, hence its own guard.
  NodePtr Not() {
    if (IsKeyword(cur_, u"Not")) {
      DepthGuard g(depth_);
      Advance();
      return MakeUnary(Op::Not, Not());
    }
    return Compare();
  }
  // All comparisons and Is share one level and group to the left: 3 > 2 > 1 compares the result of
  // 3 > 2 with 1.
  NodePtr Compare() {
    NodePtr a = Concat();
    for (;;) {
      Op op;
      if (IsOp(u"="))
        op = Op::Eq;
      else if (IsOp(u"<>"))
        op = Op::Ne;
      else if (IsOp(u"<"))
        op = Op::Lt;
      else if (IsOp(u">"))
        op = Op::Gt;
      else if (IsOp(u"<="))
        op = Op::Le;
      else if (IsOp(u">="))
        op = Op::Ge;
      else if (IsKeyword(cur_, u"Is"))
        op = Op::Is;
      else
        return a;
      Advance();
      a = MakeBinary(op, std::move(a), Concat());
    }
  }
  // Looser than addition, so "a" & 1 + 2 gives a3.
  NodePtr Concat() {
    NodePtr a = AddSub();
    while (IsOp(u"&")) {
      Advance();
      a = MakeBinary(Op::Concat, std::move(a), AddSub());
    }
    return a;
  }
  NodePtr AddSub() {
    NodePtr a = ModOp();
    while (IsOp(u"+") || IsOp(u"-")) {
      Op op = IsOp(u"+") ? Op::Add : Op::Sub;
      Advance();
      a = MakeBinary(op, std::move(a), ModOp());
    }
    return a;
  }
  // Mod is looser than integer division, which is looser than * and /. So 10 Mod 4 * 2 is 10 Mod
  // 8, which is 2.
  NodePtr ModOp() { return LeftAssoc(u"Mod", Op::Mod, &Parser::IDiv); }
  NodePtr IDiv() {
    NodePtr a = MulDiv();
    while (IsOp(u"\\")) {
      Advance();
      a = MakeBinary(Op::IDiv, std::move(a), MulDiv());
    }
    return a;
  }
  NodePtr MulDiv() {
    NodePtr a = Negate();
    while (IsOp(u"*") || IsOp(u"/")) {
      Op op = IsOp(u"*") ? Op::Mul : Op::Div;
      Advance();
      a = MakeBinary(op, std::move(a), Negate());
    }
    return a;
  }
  // Sits above Power, so a sign applies to the finished power: -2 ^ 2 is -4.
  NodePtr Negate() {
    if (IsOp(u"-") || IsOp(u"+")) {
      DepthGuard g(depth_);
      Op op = IsOp(u"-") ? Op::Neg : Op::Plus;
      Advance();
      return MakeUnary(op, Negate());
    }
    return Power();
  }
  // Powers group to the left: 2 ^ 3 ^ 2 is 8 ^ 2, which is 64.
  NodePtr Power() {
    NodePtr a = Primary();
    while (IsOp(u"^")) {
      Advance();
      a = MakeBinary(Op::Pow, std::move(a), PowerOperand());
    }
    return a;
  }
  // Allows a sign directly after ^, as in 2 ^ -1. It ends in Primary and not in Power, so a
  // further ^ goes back to the loop there and the left grouping holds.
  NodePtr PowerOperand() {
    if (IsOp(u"-") || IsOp(u"+")) {
      DepthGuard g(depth_);
      Op op = IsOp(u"-") ? Op::Neg : Op::Plus;
      Advance();
      return MakeUnary(op, PowerOperand());
    }
    return Primary();
  }

  void ParseArgs(Node& n) {
    // cur_ is '('
    Advance();
    // Arguments are appended to the children, so for a member access the object that is already
    // there stays first. An empty pair of parentheses is accepted, but a missing argument between
    // commas fails in Primary.
    n.hasParens = true;
    if (cur_.kind == Tok::RParen) {
      Advance();
      return;
    }
    for (;;) {
      n.kids.push_back(Expr());
      n.height = std::max(n.height, n.kids.back()->height + 1);
      if (n.height > kMaxHeight) Fail(ErrorKind::InvalidCall, u"Out of stack space");
      if (cur_.kind == Tok::Comma) {
        Advance();
        continue;
      }
      if (cur_.kind != Tok::RParen) SyntaxError(u"expected ')'");
      Advance();
      return;
    }
  }

  NodePtr Primary() {
    auto n = std::make_unique<Node>();
    switch (cur_.kind) {
      case Tok::Number:
      case Tok::String:
      case Tok::Date:
        n->kind = Node::Literal;
        n->value = cur_.value;
        Advance();
        return n;
      case Tok::LParen: {
        Advance();
        NodePtr inner = Expr();
        if (cur_.kind != Tok::RParen) SyntaxError(u"expected ')'");
        Advance();
        // Parentheses leave no node behind, so (5) is still a literal to IsLiteral.
        return inner;
      }
      case Tok::Ident: {
        // Operator words are plain names to the lexer; without this test 1 + And would read a
        // variable called And.
        static const char16_t* kReserved[] = {u"And", u"Or",  u"Xor", u"Eqv",
                                              u"Imp", u"Mod", u"Is",  u"Not"};
        for (auto* r : kReserved)
          if (automation::EqualsNoCase(cur_.text, r)) SyntaxError(u"expected expression");
        n->kind = Node::Name;
        n->name = cur_.text;
        Advance();
        // Only the parenthesis makes this a call. Whether the name is a host object or a function
        // is settled at evaluation.
        if (cur_.kind == Tok::LParen) {
          n->kind = Node::Call;
          ParseArgs(*n);
        }
        NodePtr result = std::move(n);
        // Each round makes the expression so far the first child of a new node, so in a.b(1).c the
        // node for c sits on top and holds the node for b.
        while (cur_.kind == Tok::Dot) {
          Advance();
          if (cur_.kind != Tok::Ident) SyntaxError(u"expected member name");
          auto m = std::make_unique<Node>();
          m->kind = Node::MemberGet;
          m->name = cur_.text;
          m->height = result->height + 1;
          if (m->height > kMaxHeight) Fail(ErrorKind::InvalidCall, u"Out of stack space");
          m->kids.push_back(std::move(result));
          Advance();
          if (cur_.kind == Tok::LParen) ParseArgs(*m);
          result = std::move(m);
        }
        return result;
      }
      default:
        SyntaxError(u"expected expression");
    }
  }

  Lexer lex_;
  Token cur_;
  size_t depth_ = 0;
};

// ---- Values and operators ---------------------------------------------------------------

// Numeric rank of a value for arithmetic: 0 Integer (also Empty, Boolean), 1 Long, 2 Double, 3 Date.
int Rank(const Variant& v) {
  // The larger rank of two operands decides the type of a result, so Integer with Long gives Long
  // and a Double outranks both.
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Boolean:
    case VarType::Integer:
      return 0;
    case VarType::Long:
      return 1;
    case VarType::Date:
      return 3;
    default:
      return 2;  // Double, numeric strings
  }
}

// Widens when the value does not fit the rank: 32767 + 1 at rank 0 becomes the Long 32768, and
// 2147483647 + 1 becomes a Double. Whole-number overflow therefore raises no error here.
Variant FromInteger(double v, int rank) {
  if (rank == 0 && v >= -32768 && v <= 32767) return Variant::I2(int16_t(v));
  if (rank <= 1 && v >= -2147483648.0 && v <= 2147483647.0) return Variant::I4(int32_t(v));
  return Variant::R8(v);
}

Variant NumericResult(double v, int rank) {
  if (rank == 3) {
    // Written as a negated range so that NaN, for which every comparison is false, is refused as
    // well.
    if (!(v >= -657434.0 && v < 2958466.0)) Fail(ErrorKind::Overflow);
    return Variant::Date(v);
  }
  if (rank == 2) {
    if (std::isinf(v) || std::isnan(v)) Fail(ErrorKind::Overflow);
    return Variant::R8(v);
  }
  return FromInteger(v, rank);
}

void CheckOperand(const Variant& v) {
  if (v.IsObject() || v.IsArray()) Fail(ErrorKind::TypeMismatch);
}

// Computes in double and then packs the result by rank. Null is tested first, so Null with an
// object gives Null and no type mismatch.
Variant Arith(Op op, const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  CheckOperand(a);
  CheckOperand(b);
  if (op == Op::Add) {
    // Two strings are joined, so "1" + "2" is "12", while "1" + 2 goes on to the arithmetic and
    // gives the Double 3. Empty next to a string gives the string unchanged.
    if (a.IsString() && b.IsString()) return CheckedText(a.str() + b.str());
    if (a.IsString() && b.IsEmpty()) return a;
    if (b.IsString() && a.IsEmpty()) return b;
  }
  int ra = a.IsString() ? 2 : Rank(a), rb = b.IsString() ? 2 : Rank(b);
  double x = a.ToDouble(), y = b.ToDouble();
  int rank = std::max(ra, rb);
  switch (op) {
    case Op::Add:
      return NumericResult(x + y, rank);
    case Op::Sub:
      // The difference of two dates is a number of days, not a date. A date minus a number stays a
      // date.
      if (ra == 3 && rb == 3) return Variant::R8(x - y);
      return NumericResult(x - y, rank);
    case Op::Mul:
      // A product with a date is no longer a date, so its rank drops to Double.
      return NumericResult(x * y, rank == 3 ? 2 : rank);
    case Op::Div:
      // 0 / 0 is reported as an overflow, another number divided by 0 as a division by zero.
      if (y == 0) Fail(x == 0 ? ErrorKind::Overflow : ErrorKind::DivisionByZero);
      // Division gives a Double even when it comes out even: 4 / 2 is the Double 2.
      return NumericResult(x / y, 2);
    case Op::Pow: {
      if (x == 0 && y < 0) Fail(ErrorKind::DivisionByZero);
      // A negative base with a fractional exponent has no real result.
      if (x < 0 && y != std::floor(y)) Fail(ErrorKind::InvalidCall);
      return NumericResult(std::pow(x, y), 2);
    }
    case Op::IDiv:
    case Op::Mod: {
      int r = (ra <= 0 && rb <= 0) ? 0 : 1;
      double ix = std::nearbyint(x), iy = std::nearbyint(y);
      if (!(std::fabs(ix) <= 2147483647.0 && std::fabs(iy) <= 2147483647.0))
        Fail(ErrorKind::Overflow);
      if (iy == 0) Fail(ErrorKind::DivisionByZero);
      long long lx = (long long)ix, ly = (long long)iy;
      long long res = op == Op::IDiv ? lx / ly : lx % ly;
      return FromInteger(double(res), r);
    }
    default:
      break;
  }
  Fail(ErrorKind::TypeMismatch);
}

// A single Null counts as empty text; the result is Null only when both sides are.
Variant Concatenate(const Variant& a, const Variant& b) {
  if (a.IsNull() && b.IsNull()) return Variant::Null();
  CheckOperand(a);
  CheckOperand(b);
  Bstr s = a.IsNull() ? Bstr() : a.ToBstr();
  s += b.IsNull() ? Bstr() : b.ToBstr();
  return CheckedText(std::move(s));
}

// -1, 0, 1 for a < b, a = b, a > b.  A string compared with a numeric literal is read as a
// number, a number compared with a string literal as text; otherwise a number is less than a
// string.
int CompareValues(const Variant& a, const Variant& b, bool aLiteral, bool bLiteral) {
  CheckOperand(a);
  CheckOperand(b);
  bool sa = a.IsString(), sb = b.IsString();
  // Compares code units, so upper and lower case differ.
  if (sa && sb) return a.str() < b.str() ? -1 : (a.str() == b.str() ? 0 : 1);
  bool na = a.IsNumeric(), nb = b.IsNumeric();
  // A variable holding "05" equals the literal 5, since both are read as numbers. A variable
  // holding the number 5 differs from the literal "05", since the next case compares the texts.
  if ((sa && nb && bLiteral) || (sb && na && aLiteral)) {
    double x = a.ToDouble(), y = b.ToDouble();  // TypeMismatch for a text that is no number
    return x < y ? -1 : (x == y ? 0 : 1);
  }
  if ((sa && nb && aLiteral) || (sb && na && bLiteral)) {
    Bstr x = a.ToBstr(), y = b.ToBstr();
    return x < y ? -1 : (x == y ? 0 : 1);
  }
  // Empty compares like an empty text: equal to one and less than every other string.
  if (sa && b.IsEmpty()) return a.str().empty() ? 0 : 1;
  if (sb && a.IsEmpty()) return b.str().empty() ? 0 : -1;
  if (sa) return 1;  // a number is less than a string
  if (sb) return -1;
  double x = a.ToDouble(), y = b.ToDouble();
  return x < y ? -1 : (x == y ? 0 : 1);
}

Variant Comparison(Op op, const Variant& a, const Variant& b, bool aLiteral, bool bLiteral) {
  // Compares object identity and comes before the Null test, so Null as an operand of Is is a type
  // mismatch and does not give Null.
  if (op == Op::Is) {
    if (!a.IsObject() || !b.IsObject()) Fail(ErrorKind::TypeMismatch);
    return Variant::Bool(a.obj() == b.obj());
  }
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  int c = CompareValues(a, b, aLiteral, bLiteral);
  switch (op) {
    case Op::Eq:
      return Variant::Bool(c == 0);
    case Op::Ne:
      return Variant::Bool(c != 0);
    case Op::Lt:
      return Variant::Bool(c < 0);
    case Op::Gt:
      return Variant::Bool(c > 0);
    case Op::Le:
      return Variant::Bool(c <= 0);
    case Op::Ge:
      return Variant::Bool(c >= 0);
    default:
      break;
  }
  Fail(ErrorKind::TypeMismatch);
}

bool IsBoolLike(const Variant& v) {
  return v.type() == VarType::Boolean ||
         (v.IsString() && (automation::EqualsNoCase(v.str(), u"True") ||
                           automation::EqualsNoCase(v.str(), u"False")));
}

// Integer operand of the logical operators.
int32_t LogicalOperand(const Variant& v) {
  CheckOperand(v);
  // True becomes -1, all bits set, so that the bitwise operators in Logical also give the right
  // truth values.
  if (IsBoolLike(v)) return v.ToBool() ? -1 : 0;
  return v.ToLong();
}

Variant Logical(Op op, const Variant& a, const Variant& b) {
  bool na = a.IsNull(), nb = b.IsNull();
  if (na || nb) {
    // Null propagates except where the other operand decides the result.
    const Variant& other = na ? b : a;
    if (na && nb) return Variant::Null();
    int32_t o = LogicalOperand(other);
    // 0 And Null is 0 whatever the Null might have been. The result keeps the kind of the known
    // operand, Boolean or Integer.
    if (op == Op::And && o == 0)
      return IsBoolLike(other) ? Variant::Bool(false) : FromInteger(0, 0);
    if (op == Op::Or && o == -1)
      return IsBoolLike(other) ? Variant::Bool(true) : FromInteger(-1, 0);
    // An implication holds when its right side is true or its left side is false, so either of
    // these decides it beside a Null.
    if (op == Op::Imp && na && o == -1) return Variant::Bool(true);
    if (op == Op::Imp && nb && o == 0) return Variant::Bool(true);
    return Variant::Null();
  }
  int32_t x = LogicalOperand(a), y = LogicalOperand(b), r = 0;
  switch (op) {
    case Op::And:
      r = x & y;
      break;
    case Op::Or:
      r = x | y;
      break;
    case Op::Xor:
      r = x ^ y;
      break;
    case Op::Eqv:
      r = ~(x ^ y);
      break;
    case Op::Imp:
      // True Imp False is ~(-1) | 0, which is 0; with a left side of 0 all bits are set and the
      // result is true.
      r = ~x | y;
      break;
    default:
      break;
  }
  // The result is a Boolean only if both operands look like one. True And 5 works on the bits -1 &
  // 5 and gives the Integer 5.
  if (IsBoolLike(a) && IsBoolLike(b)) return Variant::Bool(r != 0);
  int rank = (Rank(a) == 0 && Rank(b) == 0 && !a.IsString() && !b.IsString()) ? 0 : 1;
  return FromInteger(double(r), rank);
}

Variant Unary(Op op, const Variant& v) {
  if (v.IsNull()) return Variant::Null();
  CheckOperand(v);
  switch (op) {
    case Op::Neg: {
      if (v.IsEmpty()) return Variant::I2(0);
      // The negation is done in double, so -(-32768) becomes the Long 32768 and does not wrap.
      if (v.type() == VarType::Integer || v.type() == VarType::Boolean)
        return FromInteger(-double(v.integer()), 0);
      if (v.type() == VarType::Long) return FromInteger(-double(v.integer()), 1);
      if (v.type() == VarType::Date) return NumericResult(-v.real(), 3);
      return Variant::R8(-v.ToDouble());
    }
    case Op::Plus:
      if (v.IsEmpty()) return Variant::I2(0);
      // A plus sign turns a string into a number; values other than Empty and strings come back
      // unchanged.
      if (v.IsString()) return Variant::R8(v.ToDouble());
      return v;
    case Op::Not: {
      // Boolean-like values are inverted logically, others bit by bit: Not 5 is -6.
      if (IsBoolLike(v)) return Variant::Bool(!v.ToBool());
      int32_t x = LogicalOperand(v);
      return FromInteger(double(~x), (v.IsEmpty() || v.type() == VarType::Integer) ? 0 : 1);
    }
    default:
      break;
  }
  Fail(ErrorKind::TypeMismatch);
}

// ---- Built-in functions -----------------------------------------------------------------

using Fn = Variant (*)(Args&);

int32_t LongArg(const Variant& v) { return v.ToLong(); }

// Both bounds are inclusive. The functions call this first where they index their arguments, since
// it is what proves that the elements exist.
void Arity(const Args& a, size_t mn, size_t mx) {
  if (a.size() < mn || a.size() > mx) Fail(ErrorKind::WrongArgCount);
}

// Looks at the first `n` arguments only, so optional ones after them are not covered.
bool AnyNull(const Args& a, size_t n) {
  for (size_t i = 0; i < n && i < a.size(); ++i)
    if (a[i].IsNull()) return true;
  return false;
}

Bstr TextArg(const Variant& v) {
  if (v.IsObject() || v.IsArray()) Fail(ErrorKind::TypeMismatch);
  return v.ToBstr();
}

int32_t NonNegative(const Variant& v) {
  int32_t n = LongArg(v);
  if (n < 0) Fail(ErrorKind::InvalidCall);
  return n;
}

// An omitted argument means an exact comparison, and only the value 1, which is vbTextCompare,
// ignores case.
bool TextCompare(const Args& a, size_t idx) { return a.size() > idx && LongArg(a[idx]) == 1; }

size_t FindText(const Bstr& s, const Bstr& f, size_t from, bool text) {
  if (!text) return s.find(f, from);
  // A position in the folded text is used as a position in the original, which relies on FoldCase
  // keeping the length.
  return automation::FoldCase(s).find(automation::FoldCase(f), from);
}

double Rounded(double x, int digits) {
  double p = std::pow(10.0, digits);
  // Rounds halves to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
  // With two digits 1.234 becomes 123.4, then 123, then 1.23.
  double r = std::nearbyint(x * p) / p;
  return r;
}

Variant BoundOf(Args& a, bool upper) {
  Arity(a, 1, 2);
  // Arrays have one dimension here, so a dimension other than 1 is a subscript error. They start
  // at 0, and an empty array has the upper bound -1.
  if (a.size() == 2 && a[1].ToLong() != 1) Fail(ErrorKind::Subscript);
  const auto& items = a[0].strings();
  return Variant::I4(upper ? int32_t(items.size()) - 1 : 0);
}
Variant FnUBound(Args& a) { return BoundOf(a, true); }
Variant FnLBound(Args& a) { return BoundOf(a, false); }
Variant FnJoin(Args& a) {
  Arity(a, 1, 2);
  Bstr sep = a.size() == 2 ? TextArg(a[1]) : Bstr(u" ");
  Bstr out;
  const auto& items = a[0].strings();
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
    // Checked in each round, so a large array stops soon after passing the limit and not after the
    // whole text is built.
    if (out.size() > kMaxText) Fail(ErrorKind::InvalidCall, u"Out of string space");
  }
  return Variant(std::move(out));
}
Variant FnSplit(Args& a) {
  Arity(a, 1, 2);
  if (a[0].IsNull()) return Variant::Null();
  Bstr s = TextArg(a[0]);
  Bstr sep = a.size() == 2 ? TextArg(a[1]) : Bstr(u" ");
  std::vector<Bstr> parts;
  // An empty text gives an array without elements, while an empty separator gives one element with
  // the whole text.
  if (s.empty()) return Variant::StringArray({});
  if (sep.empty()) return Variant::StringArray({s});
  size_t pos = 0;
  for (;;) {
    size_t p = s.find(sep, pos);
    if (p == Bstr::npos) break;
    parts.push_back(s.substr(pos, p - pos));
    pos = p + sep.size();
  }
  // The piece after the last separator is added even if it is empty: splitting "a," at the comma
  // gives "a" and "".
  parts.push_back(s.substr(pos));
  return Variant::StringArray(std::move(parts));
}

Variant FnLen(Args& a) {
  Arity(a, 1, 1);
  if (a[0].IsNull()) return Variant::Null();
  return Variant::I4(int32_t(TextArg(a[0]).size()));
}
Variant FnLeft(Args& a) {
  Arity(a, 2, 2);
  if (a[0].IsNull()) return Variant::Null();
  Bstr s = TextArg(a[0]);
  size_t n = size_t(NonNegative(a[1]));
  return Variant(s.substr(0, std::min(n, s.size())));
}
Variant FnRight(Args& a) {
  Arity(a, 2, 2);
  if (a[0].IsNull()) return Variant::Null();
  Bstr s = TextArg(a[0]);
  // Limited to the text's length, because the unsigned subtraction below would wrap around for a
  // larger count.
  size_t n = std::min(size_t(NonNegative(a[1])), s.size());
  return Variant(s.substr(s.size() - n));
}
Variant FnMid(Args& a) {
  Arity(a, 2, 3);
  if (a[0].IsNull()) return Variant::Null();
  Bstr s = TextArg(a[0]);
  int32_t start = LongArg(a[1]);
  if (start < 1) Fail(ErrorKind::InvalidCall);
  size_t b = size_t(start - 1);
  // Positions count from 1. A start beyond the end gives an empty text and has to be caught here,
  // since substr throws for a position past the end. Mid("hello", 2, 3) is ell.
  if (b >= s.size()) return Variant(Bstr());
  size_t n = a.size() == 3 ? size_t(NonNegative(a[2])) : s.size();
  return Variant(s.substr(b, n));
}
// Removes blanks only; tabs and line breaks stay. For a text of blanks the first loop already
// reaches the end and the second does nothing.
Bstr TrimText(const Bstr& s, bool left, bool right) {
  size_t b = 0, e = s.size();
  if (left)
    while (b < e && s[b] == u' ') ++b;
  if (right)
    while (e > b && s[e - 1] == u' ') --e;
  return s.substr(b, e - b);
}
Variant FnTrim(Args& a) {
  Arity(a, 1, 1);
  if (a[0].IsNull()) return Variant::Null();
  return Variant(TrimText(TextArg(a[0]), true, true));
}
Variant FnLTrim(Args& a) {
  Arity(a, 1, 1);
  if (a[0].IsNull()) return Variant::Null();
  return Variant(TrimText(TextArg(a[0]), true, false));
}
Variant FnRTrim(Args& a) {
  Arity(a, 1, 1);
  if (a[0].IsNull()) return Variant::Null();
  return Variant(TrimText(TextArg(a[0]), false, true));
}
Variant FnUCase(Args& a) {
  Arity(a, 1, 1);
  if (a[0].IsNull()) return Variant::Null();
  return Variant(automation::UpperCase(TextArg(a[0])));
}
Variant FnLCase(Args& a) {
  Arity(a, 1, 1);
  if (a[0].IsNull()) return Variant::Null();
  return Variant(automation::FoldCase(TextArg(a[0])));
}
Variant FnSpace(Args& a) {
  Arity(a, 1, 1);
  size_t n = size_t(NonNegative(a[0]));
  // Tested before the string is created, so a huge count allocates nothing.
  if (n > kMaxText) Fail(ErrorKind::InvalidCall, u"Out of string space");
  return Variant(Bstr(n, u' '));
}
Variant FnString(Args& a) {
  Arity(a, 2, 2);
  if (AnyNull(a, 2)) return Variant::Null();
  size_t n = size_t(NonNegative(a[0]));
  if (n > kMaxText) Fail(ErrorKind::InvalidCall, u"Out of string space");
  char16_t c;
  // Only the first character of a string is repeated: String(3, "ab") is aaa. Another value is
  // taken as a character code, of which the low 16 bits count.
  if (a[1].IsString()) {
    if (a[1].str().empty()) Fail(ErrorKind::InvalidCall);
    c = a[1].str()[0];
  } else {
    c = char16_t(LongArg(a[1]) & 0xFFFF);
  }
  return Variant(Bstr(n, c));
}
Variant FnStrReverse(Args& a) {
  Arity(a, 1, 1);
  Bstr s = TextArg(a[0]);
  return Variant(Bstr(s.rbegin(), s.rend()));
}
Variant FnInStr(Args& a) {
  Arity(a, 2, 4);
  size_t i = 0;
  int32_t start = 1;
  // With three or more arguments the first is the start position and the texts move up by one.
  // InStr("abc", "b") and InStr(1, "abc", "b") are the same search.
  if (a.size() >= 3) {
    start = LongArg(a[0]);
    i = 1;
    if (start < 1) Fail(ErrorKind::InvalidCall);
  }
  if (a[i].IsNull() || a[i + 1].IsNull()) return Variant::Null();
  Bstr s = TextArg(a[i]), f = TextArg(a[i + 1]);
  if (size_t(start) > s.size()) return Variant::I4(0);
  if (f.empty()) return Variant::I4(start);
  size_t p = FindText(s, f, size_t(start - 1), TextCompare(a, i + 2));
  // The result counts from 1 in the whole text, not from the start position, and 0 means not
  // found. Searching "abcabc" for "b" from 3 gives 5.
  return Variant::I4(p == Bstr::npos ? 0 : int32_t(p + 1));
}
Variant FnInStrRev(Args& a) {
  Arity(a, 2, 4);
  if (AnyNull(a, 2)) return Variant::Null();
  Bstr s = TextArg(a[0]), f = TextArg(a[1]);
  int32_t start = a.size() >= 3 ? LongArg(a[2]) : -1;
  if (start == 0 || start < -1) Fail(ErrorKind::InvalidCall);
  // -1, also used when the argument is omitted, means to search from the end.
  if (start == -1) start = int32_t(s.size());
  if (size_t(start) > s.size()) return Variant::I4(0);
  if (f.empty()) return Variant::I4(start);
  bool text = TextCompare(a, 3);
  Bstr hs = text ? automation::FoldCase(s) : s, hf = text ? automation::FoldCase(f) : f;
  // Prevents the unsigned subtraction below from wrapping. The match must end at or before the
  // start: "bc" in "abcabc" from 5 is found at 2, because the later one ends at 6.
  if (size_t(start) < hf.size()) return Variant::I4(0);
  size_t p = hs.rfind(hf, size_t(start) - hf.size());
  return Variant::I4(p == Bstr::npos ? 0 : int32_t(p + 1));
}
Variant FnReplace(Args& a) {
  Arity(a, 3, 6);
  if (AnyNull(a, 3)) return Variant::Null();
  Bstr s = TextArg(a[0]), f = TextArg(a[1]), r = TextArg(a[2]);
  int32_t start = a.size() >= 4 ? LongArg(a[3]) : 1;
  int32_t count = a.size() >= 5 ? LongArg(a[4]) : -1;
  if (start < 1 || count < -1) Fail(ErrorKind::InvalidCall);
  bool text = TextCompare(a, 5);
  if (size_t(start) > s.size()) return Variant(Bstr());
  // The result begins at the start position and the text before it is dropped: replacing "X" by
  // "-" in "aXbX" from 3 gives "b-".
  Bstr src = s.substr(size_t(start - 1));
  if (f.empty() || count == 0) return Variant(src);
  // The search runs on folded copies, while the output is cut from `src` at the same positions, so
  // untouched parts keep their letter case.
  Bstr hay = text ? automation::FoldCase(src) : src, needle = text ? automation::FoldCase(f) : f;
  Bstr out;
  size_t pos = 0;
  int32_t done = 0;
  for (;;) {
    size_t p = hay.find(needle, pos);
    if (p == Bstr::npos || (count >= 0 && done >= count)) break;
    out.append(src, pos, p - pos);
    out += r;
    if (out.size() > kMaxText) Fail(ErrorKind::InvalidCall, u"Out of string space");
    // Goes on behind the match in the source, so inserted text is not searched again and replacing
    // "a" by "aa" ends.
    pos = p + needle.size();
    ++done;
  }
  out.append(src, pos, Bstr::npos);
  return CheckedText(std::move(out));
}
Variant FnStrComp(Args& a) {
  Arity(a, 2, 3);
  if (AnyNull(a, 2)) return Variant::Null();
  Bstr x = TextArg(a[0]), y = TextArg(a[1]);
  if (TextCompare(a, 2)) {
    x = automation::FoldCase(x);
    y = automation::FoldCase(y);
  }
  return Variant::I2(x < y ? -1 : (x == y ? 0 : 1));
}
Variant FnAsc(Args& a) {
  Arity(a, 1, 1);
  Bstr s = TextArg(a[0]);
  if (s.empty()) Fail(ErrorKind::InvalidCall);
  // The code is returned as a signed 16-bit number, so characters from 0x8000 on come out
  // negative.
  return Variant::I2(int16_t(s[0]));
}
Variant FnChr(Args& a) {
  Arity(a, 1, 1);
  int32_t c = LongArg(a[0]);
  // Negative codes are accepted so that results of FnAsc can be turned back: -1 becomes 0xFFFF.
  if (c < -32768 || c > 65535) Fail(ErrorKind::InvalidCall);
  return Variant(Bstr(1, char16_t(c & 0xFFFF)));
}
Variant FnCStr(Args& a) {
  Arity(a, 1, 1);
  return Variant(TextArg(a[0]));
}
Variant FnCInt(Args& a) {
  Arity(a, 1, 1);
  CheckOperand(a[0]);
  return Variant::I2(a[0].ToInteger());
}
Variant FnCLng(Args& a) {
  Arity(a, 1, 1);
  CheckOperand(a[0]);
  return Variant::I4(a[0].ToLong());
}
Variant FnCDbl(Args& a) {
  Arity(a, 1, 1);
  CheckOperand(a[0]);
  return Variant::R8(a[0].ToDouble());
}
Variant FnCBool(Args& a) {
  Arity(a, 1, 1);
  CheckOperand(a[0]);
  return Variant::Bool(a[0].ToBool());
}
Variant FnCByte(Args& a) {
  Arity(a, 1, 1);
  int16_t v = a[0].ToInteger();
  // The range of a byte is enforced, but the value is returned as an Integer.
  if (v < 0 || v > 255) Fail(ErrorKind::Overflow);
  return Variant::I2(v);
}

// Accepts digits, blanks and date or time separators only, and wants at least one separator so
// that 2024 stays a number. A bad date is turned from an exception into false, which lets the
// callers try something else.
bool ParseDateText(const Bstr& s, double& out) {
  Bstr t = TrimText(s, true, true);
  if (t.empty()) return false;
  bool sawSep = false;
  for (char16_t c : t) {
    if (!(IsDigit(c) || c == u'-' || c == u'/' || c == u':' || c == u' ')) return false;
    if (c == u'-' || c == u'/' || c == u':') sawSep = true;
  }
  if (!sawSep) return false;
  try {
    out = ParseDateLiteral(t).real();
    return true;
  } catch (const AutomationError&) {
    return false;
  }
}
Variant FnCDate(Args& a) {
  Arity(a, 1, 1);
  CheckOperand(a[0]);
  if (a[0].IsString()) {
    double d;
    if (ParseDateText(a[0].str(), d)) return Variant::Date(d);
  }
  // What is not a date text is read as a number of days: 1.5 is noon of day 1. The rank 3 applies
  // the date range check.
  return NumericResult(a[0].ToDouble(), 3);
}
Variant FnIsDate(Args& a) {
  Arity(a, 1, 1);
  if (a[0].type() == VarType::Date) return Variant::Bool(true);
  double d;
  return Variant::Bool(a[0].IsString() && ParseDateText(a[0].str(), d));
}
Variant FnInt(Args& a) {
  Arity(a, 1, 1);
  if (a[0].IsNull()) return Variant::Null();
  CheckOperand(a[0]);
  double x = a[0].ToDouble();
  int r = a[0].IsString() ? 2 : Rank(a[0]);
  // Rounds down, so Int(-2.5) is -3, where FnFix gives -2. The rank of the argument is kept, so a
  // date stays a date.
  return NumericResult(std::floor(x), r);
}
Variant FnFix(Args& a) {
  Arity(a, 1, 1);
  if (a[0].IsNull()) return Variant::Null();
  CheckOperand(a[0]);
  double x = a[0].ToDouble();
  int r = a[0].IsString() ? 2 : Rank(a[0]);
  return NumericResult(std::trunc(x), r);
}
Variant FnAbs(Args& a) {
  Arity(a, 1, 1);
  if (a[0].IsNull()) return Variant::Null();
  CheckOperand(a[0]);
  int r = a[0].IsString() ? 2 : Rank(a[0]);
  // Going through NumericResult lets the absolute value of the Integer -32768 widen to a Long.
  return NumericResult(std::fabs(a[0].ToDouble()), r);
}
Variant FnSgn(Args& a) {
  Arity(a, 1, 1);
  CheckOperand(a[0]);
  double x = a[0].ToDouble();
  return Variant::I2(x < 0 ? -1 : (x > 0 ? 1 : 0));
}
Variant FnRound(Args& a) {
  Arity(a, 1, 2);
  if (a[0].IsNull()) return Variant::Null();
  CheckOperand(a[0]);
  int digits = a.size() == 2 ? a[1].ToInteger() : 0;
  if (digits < 0) Fail(ErrorKind::InvalidCall);
  double r = Rounded(a[0].ToDouble(), digits);
  int rank = a[0].IsString() ? 2 : Rank(a[0]);
  return NumericResult(r, rank);
}
Variant FnSqr(Args& a) {
  Arity(a, 1, 1);
  double x = a[0].ToDouble();
  if (x < 0) Fail(ErrorKind::InvalidCall);
  return Variant::R8(std::sqrt(x));
}
Variant FnExp(Args& a) {
  Arity(a, 1, 1);
  // An infinite result is turned into an overflow error by NumericResult.
  return NumericResult(std::exp(a[0].ToDouble()), 2);
}
Variant FnLog(Args& a) {
  Arity(a, 1, 1);
  double x = a[0].ToDouble();
  // Zero is refused along with the negative numbers, as it has no finite logarithm.
  if (x <= 0) Fail(ErrorKind::InvalidCall);
  return Variant::R8(std::log(x));
}
Variant FnSin(Args& a) {
  Arity(a, 1, 1);
  return Variant::R8(std::sin(a[0].ToDouble()));
}
Variant FnCos(Args& a) {
  Arity(a, 1, 1);
  return Variant::R8(std::cos(a[0].ToDouble()));
}
Variant FnTan(Args& a) {
  Arity(a, 1, 1);
  return Variant::R8(std::tan(a[0].ToDouble()));
}
Variant FnAtn(Args& a) {
  Arity(a, 1, 1);
  return Variant::R8(std::atan(a[0].ToDouble()));
}
Variant RadixText(Args& a, int base) {
  Arity(a, 1, 1);
  if (a[0].IsNull()) return Variant::Null();
  int32_t v = a[0].ToLong();
  // A negative Integer is shown in its own 16 bits and other values in 32: Hex(-1) is FFFF, while
  // the Long -1 gives FFFFFFFF.
  uint32_t u = (a[0].type() == VarType::Integer && v < 0) ? uint32_t(uint16_t(v)) : uint32_t(v);
  Bstr out;
  // Digits come out lowest first and are put in front. The loop runs at least once, so 0 gives the
  // text 0.
  do {
    int d = int(u % unsigned(base));
    out.insert(out.begin(), char16_t(d < 10 ? u'0' + d : u'A' + d - 10));
    u /= unsigned(base);
  } while (u);
  return Variant(out);
}
Variant FnHex(Args& a) { return RadixText(a, 16); }
Variant FnOct(Args& a) { return RadixText(a, 8); }
Variant FnIsNumeric(Args& a) {
  Arity(a, 1, 1);
  const Variant& v = a[0];
  if (v.IsNull() || v.IsObject()) return Variant::Bool(false);
  // Strings are tested by parsing, which answers without raising an error. Empty reaches the last
  // line and counts as numeric.
  if (v.IsString()) {
    double d;
    return Variant::Bool(automation::ParseNumber(v.str(), d));
  }
  return Variant::Bool(true);
}
Variant FnIsEmpty(Args& a) {
  Arity(a, 1, 1);
  return Variant::Bool(a[0].IsEmpty());
}
Variant FnIsNull(Args& a) {
  Arity(a, 1, 1);
  return Variant::Bool(a[0].IsNull());
}
Variant FnIsObject(Args& a) {
  Arity(a, 1, 1);
  return Variant::Bool(a[0].IsObject());
}
Variant FnIsArray(Args& a) {
  Arity(a, 1, 1);
  return Variant::Bool(a[0].IsArray());
}
Variant FnTypeName(Args& a) {
  Arity(a, 1, 1);
  return Variant(a[0].TypeName());
}
Variant FnVarType(Args& a) {
  Arity(a, 1, 1);
  // Indexed by the numeric value of VarType, so the entries must follow the order of that
  // enumeration.
  static const int16_t codes[] = {0, 1, 11, 2, 3, 5, 7, 8, 9, 8200};
  return Variant::I2(codes[int(a[0].type())]);
}
// A string is tried as a date first and converted as a number only if that fails, in the same
// order as FnCDate.
double DateArg(const Variant& v) {
  CheckOperand(v);
  if (v.IsString()) {
    double d;
    if (ParseDateText(v.str(), d)) return d;
  }
  return v.ToDouble();
}
Variant DatePart(Args& a, int which) {
  Arity(a, 1, 1);
  if (a[0].IsNull()) return Variant::Null();
  int p[6];
  // The order of the outputs is what `which` refers to: 0 is the year and 5 the second.
  automation::DateToParts(DateArg(a[0]), p[0], p[1], p[2], p[3], p[4], p[5]);
  return Variant::I2(int16_t(p[which]));
}
Variant FnYear(Args& a) { return DatePart(a, 0); }
Variant FnMonth(Args& a) { return DatePart(a, 1); }
Variant FnDay(Args& a) { return DatePart(a, 2); }
Variant FnHour(Args& a) { return DatePart(a, 3); }
Variant FnMinute(Args& a) { return DatePart(a, 4); }
Variant FnSecond(Args& a) { return DatePart(a, 5); }
Variant FnWeekday(Args& a) {
  Arity(a, 1, 2);
  // Rounding down, not toward zero, keeps a time of day before day 0 on its own day.
  long days = long(std::floor(DateArg(a[0])));
  int first = a.size() == 2 ? a[1].ToInteger() : 1;
  if (first < 0 || first > 7) Fail(ErrorKind::InvalidCall);
  if (first == 0) first = 1;
  // Day 0 (1899-12-30) was a Saturday: weekday 7 with Sunday first.
  int wd = int(((days + 6) % 7 + 7) % 7) + 1;
  // Shifts the Sunday-based number to the chosen first day. 1900-01-01 is day 2, a Monday with
  // number 2; with Monday first, (2 - 2 + 7) % 7 + 1 gives 1.
  return Variant::I2(int16_t((wd - first + 7) % 7 + 1));
}
Variant FnNow(Args& a) {
  Arity(a, 0, 0);
  return Variant::Date(automation::NowDate());
}
Variant FnDate(Args& a) {
  Arity(a, 0, 0);
  return Variant::Date(std::floor(automation::NowDate()));
}
Variant FnTime(Args& a) {
  Arity(a, 0, 0);
  double n = automation::NowDate();
  // The fraction of the day alone, which is a time on day 0.
  return Variant::Date(n - std::floor(n));
}
Variant FnDateSerial(Args& a) {
  Arity(a, 3, 3);
  int y = a[0].ToInteger(), m = a[1].ToInteger(), d = a[2].ToInteger();
  // Years 0 to 29 are read as 2000 to 2029, and 30 to 99 as 1930 to 1999.
  if (y >= 0 && y < 30)
    y += 2000;
  else if (y >= 30 && y < 100)
    y += 1900;
  // The day is added as an offset from the first of the month, so it may lie outside the month:
  // DateSerial(2024, 3, 0) is 29 February 2024.
  return NumericResult(std::floor(automation::DateFromParts(y, m, 1)) + (d - 1), 3);
}
Variant FnTimeSerial(Args& a) {
  Arity(a, 3, 3);
  // Values beyond 59 carry over, so 1 hour and 90 minutes make half past two. The factor 3600.0
  // keeps the sum in double.
  double secs = a[0].ToInteger() * 3600.0 + a[1].ToInteger() * 60.0 + a[2].ToInteger();
  return NumericResult(secs / 86400.0, 3);
}

struct Builtin {
  const char16_t* name;
  Fn fn;
};

// Some names share a function: CCur and CSng give a Double just like CDbl, and AscW equals Asc.
// The search is linear, so the order of the rows has no effect.
const Builtin kBuiltins[] = {
    {u"Abs", FnAbs},
    {u"Asc", FnAsc},
    {u"AscW", FnAsc},
    {u"Atn", FnAtn},
    {u"CBool", FnCBool},
    {u"CByte", FnCByte},
    {u"CCur", FnCDbl},
    {u"CDate", FnCDate},
    {u"CDbl", FnCDbl},
    {u"Chr", FnChr},
    {u"ChrW", FnChr},
    {u"CInt", FnCInt},
    {u"CLng", FnCLng},
    {u"Cos", FnCos},
    {u"CSng", FnCDbl},
    {u"CStr", FnCStr},
    {u"Date", FnDate},
    {u"DateSerial", FnDateSerial},
    {u"Day", FnDay},
    {u"Exp", FnExp},
    {u"Fix", FnFix},
    {u"Hex", FnHex},
    {u"Hour", FnHour},
    {u"InStr", FnInStr},
    {u"InStrRev", FnInStrRev},
    {u"Int", FnInt},
    {u"IsArray", FnIsArray},
    {u"IsDate", FnIsDate},
    {u"IsEmpty", FnIsEmpty},
    {u"IsNull", FnIsNull},
    {u"IsNumeric", FnIsNumeric},
    {u"IsObject", FnIsObject},
    {u"Join", FnJoin},
    {u"LBound", FnLBound},
    {u"LCase", FnLCase},
    {u"Left", FnLeft},
    {u"Len", FnLen},
    {u"Log", FnLog},
    {u"LTrim", FnLTrim},
    {u"Mid", FnMid},
    {u"Minute", FnMinute},
    {u"Month", FnMonth},
    {u"Now", FnNow},
    {u"Oct", FnOct},
    {u"Replace", FnReplace},
    {u"Right", FnRight},
    {u"Round", FnRound},
    {u"RTrim", FnRTrim},
    {u"Second", FnSecond},
    {u"Sgn", FnSgn},
    {u"Split", FnSplit},
    {u"Sin", FnSin},
    {u"Space", FnSpace},
    {u"Sqr", FnSqr},
    {u"StrComp", FnStrComp},
    {u"String", FnString},
    {u"StrReverse", FnStrReverse},
    {u"Tan", FnTan},
    {u"Time", FnTime},
    {u"TimeSerial", FnTimeSerial},
    {u"Trim", FnTrim},
    {u"TypeName", FnTypeName},
    {u"UBound", FnUBound},
    {u"UCase", FnUCase},
    {u"VarType", FnVarType},
    {u"Weekday", FnWeekday},
    {u"Year", FnYear},
};

Fn FindBuiltin(std::u16string_view name) {
  for (const auto& b : kBuiltins)
    if (automation::EqualsNoCase(name, b.name)) return b.fn;
  return nullptr;
}

// Eval asks here before the resolver, so a host object called True or Null does not hide the
// constant. `out` is written only when the name is found.
bool FindConstant(std::u16string_view name, Variant& out) {
  using automation::EqualsNoCase;
  if (EqualsNoCase(name, u"True")) {
    out = Variant::Bool(true);
    return true;
  }
  if (EqualsNoCase(name, u"False")) {
    out = Variant::Bool(false);
    return true;
  }
  if (EqualsNoCase(name, u"Empty")) {
    out = Variant();
    return true;
  }
  if (EqualsNoCase(name, u"Null")) {
    out = Variant::Null();
    return true;
  }
  if (EqualsNoCase(name, u"Nothing")) {
    out = Variant(nullptr);
    return true;
  }
  if (EqualsNoCase(name, u"vbCrLf") || EqualsNoCase(name, u"vbNewLine")) {
    out = Variant(u"\r\n");
    return true;
  }
  if (EqualsNoCase(name, u"vbCr")) {
    out = Variant(u"\r");
    return true;
  }
  if (EqualsNoCase(name, u"vbLf")) {
    out = Variant(u"\n");
    return true;
  }
  if (EqualsNoCase(name, u"vbTab")) {
    out = Variant(u"\t");
    return true;
  }
  if (EqualsNoCase(name, u"vbNullString")) {
    out = Variant(u"");
    return true;
  }
  if (EqualsNoCase(name, u"vbNullChar")) {
    out = Variant(Bstr(1, u'\0'));
    return true;
  }
  if (EqualsNoCase(name, u"vbTrue")) {
    out = Variant::I2(-1);
    return true;
  }
  if (EqualsNoCase(name, u"vbFalse")) {
    out = Variant::I2(0);
    return true;
  }
  if (EqualsNoCase(name, u"vbBinaryCompare")) {
    out = Variant::I2(0);
    return true;
  }
  if (EqualsNoCase(name, u"vbTextCompare")) {
    out = Variant::I2(1);
    return true;
  }
  return false;
}

// ---- Evaluation -------------------------------------------------------------------------

// A literal, or a literal with a sign: its type is fixed when the expression is read.
bool IsLiteral(const Node& n) {
  if (n.kind == Node::Literal) return true;
  // The sign is looked through recursively, so -5 counts as a literal while 2 + 3 does not.
  return n.kind == Node::Unary && (n.op == Op::Neg || n.op == Op::Plus) && IsLiteral(*n.kids[0]);
}

// Walks the tree by recursion; the parser's height limit bounds the depth. Only a reference to the
// resolver is kept, so the resolver must outlive the evaluator.
class Evaluator {
 public:
  explicit Evaluator(const NameResolver& r) : resolver_(r) {}

  Variant Eval(const Node& n) {
    switch (n.kind) {
      case Node::Literal:
        return n.value;
      case Node::Unary:
        return Unary(n.op, Eval(*n.kids[0]));
      case Node::Binary: {
        // Both sides are evaluated, left first, before the operator is looked at. And and Or
        // therefore do not skip their right side, and an error there is raised even if the left
        // side decides.
        Variant a = Eval(*n.kids[0]);
        Variant b = Eval(*n.kids[1]);
        switch (n.op) {
          case Op::Imp:
          case Op::Eqv:
          case Op::Xor:
          case Op::Or:
          case Op::And:
            return Logical(n.op, a, b);
          case Op::Eq:
          case Op::Ne:
          case Op::Lt:
          case Op::Gt:
          case Op::Le:
          case Op::Ge:
          case Op::Is:
            return Comparison(n.op, a, b, IsLiteral(*n.kids[0]), IsLiteral(*n.kids[1]));
          case Op::Concat:
            return Concatenate(a, b);
          default:
            return Arith(n.op, a, b);
        }
      }
      case Node::Name: {
        Variant v;
        if (FindConstant(n.name, v)) return v;
        if (resolver_ && resolver_(n.name, v)) return v;
        // A function name without parentheses is called without arguments, so Now works, while Len
        // fails with a wrong argument count.
        if (Fn f = FindBuiltin(n.name)) {
          Args none;
          return f(none);
        }
        return Variant();  // an undeclared variable is Empty
      }
      case Node::Call: {
        // Arguments are evaluated before the name is looked up, so an error in one of them comes
        // before the error for an unknown function.
        Args args = EvalArgs(n, 0);
        Variant v;
        // A host name takes precedence over a built-in function here too. The object itself is
        // invoked with the arguments and no member name; a host value that is not an object is a
        // mismatch and does not fall back to the built-in.
        if (resolver_ && resolver_(n.name, v)) {
          if (v.IsObject() && v.obj()) return v.obj()->Invoke(u"", automation::CallKind::Get, args);
          Fail(ErrorKind::TypeMismatch, Bstr(u"Type mismatch: '") + n.name + u"'");
        }
        Fn f = FindBuiltin(n.name);
        if (!f) Fail(ErrorKind::TypeMismatch, Bstr(u"Type mismatch: '") + n.name + u"'");
        return f(args);
      }
      case Node::MemberGet: {
        Variant target = Eval(*n.kids[0]);
        if (!target.IsObject()) Fail(ErrorKind::ObjectNotSet);
        // Nothing is an object value without an object behind it, so it needs a test of its own
        // before Invoke. Both tests come before the arguments are evaluated.
        if (!target.obj()) Fail(ErrorKind::ObjectNotSet);
        Args args = EvalArgs(n, 1);
        return target.obj()->Invoke(n.name, automation::CallKind::Get, args);
      }
    }
    Fail(ErrorKind::Syntax);
  }

 private:
  // `from` skips the children that are not arguments: 0 for a call, 1 for a member access, whose
  // first child is the object.
  Args EvalArgs(const Node& n, size_t from) {
    Args args;
    for (size_t i = from; i < n.kids.size(); ++i) args.push_back(Eval(*n.kids[i]));
    return args;
  }

  const NameResolver& resolver_;
};

}  // namespace

// The parser and the tree live only during this call. Names and literals are copied into the tree,
// so the evaluation no longer reads `expr`.
Variant Evaluate(std::u16string_view expr, const NameResolver& resolver) {
  Parser p(expr);
  NodePtr tree = p.ParseAll();
  Evaluator ev(resolver);
  return ev.Eval(*tree);
}

}  // namespace scriptcontrol
