// Test seams of the engine: live objects, fault plan, journal, property catalogue.
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "reengine/engine.h"
#include "ver18e/numreader.h"
#include "ver18e/utf.h"
#include "internal.h"

// Keeps the process-wide state through which tests steer and observe the engine. A fault plan
// counts named operations and tells Check when one is to fail or yield nothing, a journal collects
// entries while switched on, and a catalogue maps property ids and names to text readers. Interned
// texts and value formatting serve the rest. The tables are created on first use and never
// destroyed, so they outlast static objects, and each has its own lock.
const char* reBadCast::what() const noexcept { return "bad cast"; }
reAny::ImplBase::~ImplBase() = default;
reNode::~reNode() = default;

namespace reengine {

std::atomic<int64_t> g_live{0};
int64_t LiveObjects() { return g_live.load(); }

namespace {
// Registered texts (field names, child roles); node-based, so that each text keeps its
// address for good.  Looked up by view, without a string per lookup.
struct TextHash {
  using is_transparent = void;
  // A string converts to a view, so stored texts and looked-up views hash alike, as lookup by view
  // requires.
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
struct TextTable {
  std::mutex lock;
  std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};
TextTable& texts() {
  static TextTable* t = new TextTable;
  return *t;
}
}  // namespace

// Equal texts give a view of the same stored characters, valid until the process ends. The
// caller's buffer may go away after the call.
std::string_view InternText(std::string_view text) {
  TextTable& t = texts();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.texts.find(text);
  // The text is copied only when it is new.
  if (it == t.texts.end()) it = t.texts.emplace(text).first;
  return *it;
}

namespace {
struct Rule {
  int trigger;  // call count at which the rule fires
  int32_t status;
  // When set, Check answers 1 in place of the status.
  bool null;
};
struct Plan {
  std::mutex lock;
  // Transparent comparison: operations are looked up by view, without a string per call.
  std::map<std::string, std::vector<Rule>, std::less<>> rules;
  std::map<std::string, int, std::less<>> calls;
  std::set<std::pair<std::string, std::string>> refusals;
  // Counters by the address of the operation's name (the callers pass literals), so that a
  // call costs one hash of a pointer and one comparison; the counters live in `calls`.
  std::unordered_map<const void*, std::map<std::string, int, std::less<>>::iterator> byAddress;
};
Plan& plan() {
  static Plan* p = new Plan;
  return *p;
}
struct JournalState {
  std::mutex lock;
  std::atomic<bool> on{false};
  std::vector<std::string> entries;
};
JournalState& journal() {
  static JournalState* j = new JournalState;
  return *j;
}
}  // namespace

// On from the start, so operations are counted before any rule is added.
std::atomic<bool> g_planActive{true};
std::atomic<bool> g_journalOn{false};

// nth counts from now: after 4 calls, nth 2 gives trigger 6. Values below 1 mean the next call,
// and a status that is not negative becomes -1, since Check must return a negative number for a
// failure.
void FaultPlan::FailOn(const std::string& op, int nth, int32_t status) {
  Plan& p = plan();
  std::lock_guard<std::mutex> g(p.lock);
  p.rules[op].push_back({p.calls[op] + (nth < 1 ? 1 : nth), status < 0 ? status : -1, false});
}
void FaultPlan::NullOn(const std::string& op, int nth) {
  Plan& p = plan();
  std::lock_guard<std::mutex> g(p.lock);
  // The status is unused for this kind of rule, as Check looks at the flag first.
  p.rules[op].push_back({p.calls[op] + (nth < 1 ? 1 : nth), 0, true});
}
void FaultPlan::Refuse(const std::string& kind, const std::string& iid) {
  Plan& p = plan();
  std::lock_guard<std::mutex> g(p.lock);
  p.refusals.insert({kind, iid});
}
// Removes the rules and refusals and starts counting from zero again. Whether the plan is active
// does not change.
void FaultPlan::Reset() {
  Plan& p = plan();
  std::lock_guard<std::mutex> g(p.lock);
  p.rules.clear();
  for (auto& [op, n] : p.calls) n = 0;  // kept: the address cache points into it
  p.refusals.clear();
}
void FaultPlan::SetActive(bool active) { g_planActive = active; }

// Counts the call and returns 0 to go on, 1 for success without an object, or a negative status.
// While the plan is inactive, the call is not counted either.
int32_t FaultPlan::Check(std::string_view op) {
  if (!g_planActive.load(std::memory_order_relaxed)) return 0;
  Plan& p = plan();
  std::lock_guard<std::mutex> g(p.lock);
  auto cached = p.byAddress.find(op.data());
  // An address alone proves nothing, as another name may later be passed from the same place; the
  // text is compared and the entry replaced if it differs.
  if (cached == p.byAddress.end() || cached->second->first != op) {
    auto counted = p.calls.find(op);
    if (counted == p.calls.end()) counted = p.calls.emplace(std::string(op), 0).first;
    cached = p.byAddress.insert_or_assign(op.data(), counted).first;
  }
  // Counted before the rules are looked at, so Calls is right even for operations without a rule.
  int n = ++cached->second->second;
  if (p.rules.empty()) return 0;
  auto it = p.rules.find(op);
  if (it == p.rules.end()) return 0;
  // The first rule added for this count wins. The count only rises until Reset, so a rule fires at
  // most once.
  for (const Rule& r : it->second)
    if (r.trigger == n) return r.null ? 1 : r.status;
  return 0;
}
bool FaultPlan::Refuses(const std::string& kind, const char* iid) {
  if (!g_planActive.load(std::memory_order_relaxed)) return false;
  Plan& p = plan();
  std::lock_guard<std::mutex> g(p.lock);
  // Leaves before two strings are built for the lookup, the usual case when nothing is refused.
  if (p.refusals.empty()) return false;
  return p.refusals.count({kind, iid}) > 0;
}
int FaultPlan::Calls(const std::string& op) {
  Plan& p = plan();
  std::lock_guard<std::mutex> g(p.lock);
  // Uses find, so asking about an unknown operation does not create a counter for it.
  auto it = p.calls.find(op);
  return it == p.calls.end() ? 0 : it->second;
}
// Clears the plan on entry and on exit, so rules and counts do not pass between tests. An inner
// scope also clears what an outer one has set.
FaultScope::FaultScope() { FaultPlan::Reset(); }
FaultScope::~FaultScope() { FaultPlan::Reset(); }

// Switching off keeps the entries already recorded; Clear removes them.
void Journal::Enable(bool on) {
  journal().on = on;
  g_journalOn = on;
}
bool Journal::Enabled() { return journal().on; }
void Journal::Clear() {
  std::lock_guard<std::mutex> g(journal().lock);
  journal().entries.clear();
}
// Hands out a copy made under the lock, so the caller can read it while recording goes on.
std::vector<std::string> Journal::Entries() {
  std::lock_guard<std::mutex> g(journal().lock);
  return journal().entries;
}
void Journal::Record(const std::string& e) {
  if (!journal().on) return;
  std::lock_guard<std::mutex> g(journal().lock);
  journal().entries.push_back(e);
}

namespace {
struct Catalogue {
  std::mutex lock;
  std::map<int32_t, PropertyInfo> byId;
  std::map<std::u16string, int32_t, std::less<>> idByName;  // the first id of each name
  // Walks the ids upwards, and emplace leaves an existing name alone, so the smallest id of a name
  // is kept. The caller must hold the lock.
  void reindex() {
    idByName.clear();
    for (const auto& [id, info] : byId) idByName.emplace(info.name, id);
  }
};
Catalogue& catalogue() {
  static Catalogue* c = [] {
    auto* c = new Catalogue;
    c->byId[5] = {5, u"background-color", "color", &PropertyCatalogue::DeserializeColor};
    c->byId[6] = {6, u"background-fill", "int", &PropertyCatalogue::DeserializeInt};
    c->reindex();
    return c;
  }();
  return *c;
}
}  // namespace

void PropertyCatalogue::Add(PropertyInfo info) {
  std::lock_guard<std::mutex> g(catalogue().lock);
  Catalogue& c = catalogue();
  const bool replaced = c.byId.count(info.id) > 0;
  // Copied out first, because info is moved from before the index is updated.
  const int32_t id = info.id;
  const std::u16string name = info.name;
  c.byId[id] = std::move(info);
  // The replaced entry may have had another name, which would linger in the index, so it is
  // rebuilt.
  if (replaced) {
    c.reindex();
    return;
  }
  // The smallest id of a name wins, as in a walk by id.
  auto [it, added] = c.idByName.emplace(name, id);
  // If a name stands at id 9, adding it with id 4 moves it to 4, and a later id 12 changes
  // nothing.
  if (!added && id < it->second) it->second = id;
}
bool PropertyCatalogue::Remove(int32_t id) {
  std::lock_guard<std::mutex> g(catalogue().lock);
  const bool removed = catalogue().byId.erase(id) > 0;
  // Rebuilding lets the next smallest id with the same name take over from the removed one.
  catalogue().reindex();
  return removed;
}
// The pointer stays valid when other ids are added, as map nodes do not move, but not after this
// id is removed.
const PropertyInfo* PropertyCatalogue::Find(int32_t id) {
  std::lock_guard<std::mutex> g(catalogue().lock);
  auto it = catalogue().byId.find(id);
  return it == catalogue().byId.end() ? nullptr : &it->second;
}
const PropertyInfo* PropertyCatalogue::Find(std::u16string_view name) {
  std::lock_guard<std::mutex> g(catalogue().lock);
  auto it = catalogue().idByName.find(name);
  if (it == catalogue().idByName.end()) return nullptr;
  // The index is kept in step with byId under the same lock, so the id is present.
  return &catalogue().byId.at(it->second);
}

int32_t PropertyCatalogue::DeserializeText(const ucs2string& text, reAny& out) {
  out = text;
  return 0;
}
int32_t PropertyCatalogue::DeserializeInt(const ucs2string& text, reAny& out) {
  const ver18e::ClassicNumReader* r = ver18e::ClassicLocale::numReader();
  if (!r || text.empty()) return -1;
  int32_t v = 0;
  bool failed = true;
  const char16_t* end = text.data() + text.length();
  const char16_t* stop = r->get(text.data(), end, v, failed);
  // The whole text must be a number: 12 is accepted and 12px refused. On refusal out is not
  // changed.
  if (failed || stop != end) return -1;
  out = static_cast<int>(v);
  return 0;
}
// Takes exactly these six spellings, in lower case; Yes or an empty text gives -1 and leaves out
// alone.
int32_t PropertyCatalogue::DeserializeBool(const ucs2string& text, reAny& out) {
  auto v = text.view();
  if (v == u"yes" || v == u"true" || v == u"1") {
    out = true;
    return 0;
  }
  if (v == u"no" || v == u"false" || v == u"0") {
    out = false;
    return 0;
  }
  return -1;
}
int32_t PropertyCatalogue::DeserializeColor(const ucs2string& text, reAny& out) {
  auto v = text.view();
  // Wants a hash sign and six digits; the short form with three is refused.
  if (v.size() != 7 || v[0] != u'#') return -1;
  uint32_t value = 0;
  for (size_t i = 1; i < 7; ++i) {
    char16_t c = v[i];
    uint32_t d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return -1;
    // Shifts the earlier digits up by one place: after 1 and A the value is 1 * 16 + 10 = 26. Six
    // digits need 24 bits, so nothing overflows.
    value = value * 16 + d;
  }
  out = reColor{value};
  return 0;
}

namespace {
struct Formatters {
  std::mutex lock;
  std::vector<std::function<bool(const reAny&, std::string&)>> list;
};
Formatters& formatters() {
  static Formatters* f = new Formatters;
  return *f;
}
bool FormatForeign(const reAny& a, std::string& text) {
  // Held while the formatters run, so a formatter must not add another or format a value that ends
  // up here again; the lock is not recursive.
  std::lock_guard<std::mutex> g(formatters().lock);
  for (const auto& f : formatters().list)
    if (f(a, text)) return true;
  return false;
}
}  // namespace

void AddValueFormatter(std::function<bool(const reAny&, std::string&)> formatter) {
  std::lock_guard<std::mutex> g(formatters().lock);
  formatters().list.push_back(std::move(formatter));
}

// Tries the known types in turn and puts the type in front of the value, so that int(1) and
// bool(true) cannot be confused in a dump.
std::string FormatValue(const reAny& a) {
  using namespace VirEzi::ReportSpec;
  auto quote = [](const ucs2string& s) {
    if (s.is_null()) return std::string("null");
    return std::string("\"") + s.to_utf8() + "\"";
  };
  char buf[64];
  if (a.empty()) return "(empty)";
  if (auto* v = a.peek<int>()) return std::string("int(") + std::to_string(*v) + ")";
  if (auto* v = a.peek<unsigned int>()) return std::string("uint(") + std::to_string(*v) + ")";
  if (auto* v = a.peek<unsigned short>()) return std::string("ushort(") + std::to_string(*v) + ")";
  if (auto* v = a.peek<bool>()) return *v ? "bool(true)" : "bool(false)";
  if (auto* v = a.peek<ucs2string>()) return std::string("text(") + quote(*v) + ")";
  if (auto* v = a.peek<LocalizedLabel>())
    return std::string("label(") + quote(v->first) + "," + quote(v->second) + ")";
  if (auto* v = a.peek<TypedContent>())
    return std::string("content(") + std::to_string(v->type) + "," + quote(v->text) + ")";
  if (a.peek<PropertyNoInheritType>()) return "noinherit";
  if (auto* v = a.peek<reColor>()) {
    // Pads to six digits, so the value 255 reads color(#0000FF). Even eight digits fit the buffer
    // easily.
    std::snprintf(buf, sizeof buf, "color(#%06X)", static_cast<unsigned>(v->value));
    return buf;
  }
  if (auto* v = a.peek<reDataIteration::PageTargetMode>())
    return std::string("targetmode(") + std::to_string(*v) + ")";
  if (auto* v = a.peek<reMedia::OrientType>())
    return std::string("orient(") + std::to_string(*v) + ")";
  if (auto* v = a.peek<reBlock::DuplicateType>())
    return std::string("duplicate(") + std::to_string(*v) + ")";
  if (auto* v = a.peek<ireStyle::borderstyle_value>())
    return std::string("borderstyle(") + std::to_string(*v) + ")";
  if (auto* v = a.peek<ireStyle::bgfill_value>())
    return std::string("bgfill(") + std::to_string(*v) + ")";
  if (auto* v = a.peek<reAxis::EnableAltStyle>())
    return std::string("altstyle(") + std::to_string(*v) + ")";
  // Added formatters are asked last, so they cannot change how the types above are written.
  if (std::string text; FormatForeign(a, text)) return text;
  // The name comes from the C++ runtime and differs between compilers, so expected texts should
  // not rely on it.
  return std::string("value<") + a.type().name() + ">";
}

}  // namespace reengine
