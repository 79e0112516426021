// The machinery every specification object shares (answers, children, release and dumps), and
// property definitions and maps.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "internal.h"
#include "ver18e/utf.h"

namespace reengine {

namespace {
// Answers interface queries, owns children, destroys trees and prints them for every specification
// object, and implements property definitions and maps. Queries look an identifier up in a table
// of offsets into the object. Children sit in one list per role, each entry holding a reference,
// with a weak parent pointer back; once a second role appears, a separate list of role numbers
// keeps the adding order across roles, which the dump follows. Objects that lose their last
// reference during another's destruction wait in a queue of their thread. The property map methods
// report to enter first and then work on the property tables of their owner.
std::atomic<uint32_t> g_serial{0};
}  // namespace

const SpecObject::AnswerTable SpecObject::kNoAnswers;

SpecObject::SpecObject(const char* kind, reNode::Type type)
    : m_kind(kind), m_serial(++g_serial), m_type(static_cast<uint8_t>(type)) {
  static_assert(reNode::PropertyMap <= UINT8_MAX, "node types fit in a byte");
  ++g_live;
}
SpecObject::~SpecObject() {
  // Every link is cut before any child goes: a child may hold the last reference of another.
  for (uint8_t r = 0; r < m_roleCount; ++r)
    for (const Child& c : roleAt(r).items)
      if (SpecObject* s = c.spec(); s && s->m_parent == this) s->m_parent = nullptr;
  for (uint8_t r = 0; r < m_roleCount; ++r)
    for (const Child& c : roleAt(r).items)
      if (c.ref) c.ref->Release();
  --g_live;
}

template <class F>
void SpecObject::forEachChild(F&& f) {
  if (!m_more || m_more->order.empty()) {
    // One role at most has children: its order is the adding order.
    for (uint8_t r = 0; r < m_roleCount; ++r) {
      const RoleList& list = roleAt(r);
      for (const Child& c : list.items) f(list.role, c);
    }
    return;
  }
  // One read position per role. Role numbers are bytes and addRole stops at 255 roles, so 256
  // slots always suffice; only those in use are cleared.
  uint32_t cursor[256];
  std::fill_n(cursor, m_roleCount, 0u);
  // Each number takes the next child of its role: order 0, 1, 0 gives the first child of role 0,
  // the first of role 1, then the second of role 0. This needs exactly one number per child, and f
  // must not add or remove children.
  for (uint8_t r : m_more->order) {
    const RoleList& list = roleAt(r);
    f(list.role, list.items[cursor[r]++]);
  }
}

namespace {
// Objects whose last reference went while another object of this thread was being destroyed:
// they are destroyed after it, so that a deep tree does not nest one destructor per level.
struct Reaper {
  // True while the loop in destroy runs on this thread.
  bool active = false;
  std::vector<SpecObject*> pending;
};
// One per thread, so the queue needs no lock, and an object dies on the thread that dropped its
// last reference.
thread_local Reaper t_reaper;
}  // namespace

void SpecObject::destroy() {
  Reaper& reaper = t_reaper;
  // A destructor further up this thread's stack is releasing children: the loop that runs it will
  // pick this object up.
  if (reaper.active) {
    reaper.pending.push_back(this);
    return;
  }
  // Depth first, each object's children in the order its destructor let them go, as nested
  // destructors would take them.
  reaper.active = true;
  // Resets the flag on every way out, also when push_back throws; otherwise later objects of this
  // thread would be queued and never deleted.
  struct Done {
    Reaper& reaper;
    ~Done() { reaper.active = false; }
  } done{reaper};
  reaper.pending.push_back(this);
  while (!reaper.pending.empty()) {
    SpecObject* next = reaper.pending.back();
    reaper.pending.pop_back();
    // Whatever the destructor queues lands from this index on. If deleting P queues A and B, the
    // reversal leaves B, A, so A is popped first and A's own children go before B.
    const size_t before = reaper.pending.size();
    delete next;
    std::reverse(reaper.pending.begin() + static_cast<std::ptrdiff_t>(before),
                 reaper.pending.end());
  }
}

void* SpecObject::findAnswer(const char* iid) const {
  // By text: the identifiers of callers that did not register theirs.
  const AnswerTable& t = *m_answers;
  for (uint8_t i = 0; i < t.count; ++i)
    if (t.iids[i] == iid || SameIid(t.iids[i], iid))
      return const_cast<char*>(reinterpret_cast<const char*>(this)) + t.offsets[i];
  return nullptr;
}

void* SpecObject::findCanonical(const char* iid) const {
  // Answers are kept under registered names: one registered name matches by address alone.
  const AnswerTable& t = *m_answers;
  const int i = t.find(iid);
  return i < 0 ? nullptr : const_cast<char*>(reinterpret_cast<const char*>(this)) + t.offsets[i];
}

// Each successful branch adds one reference, which the caller must release. A failure leaves null
// in out, provided out itself is not null.
int32_t SpecObject::query(const izuID& id, void** out) {
  if (!out) return IZU_E_FAIL;
  *out = nullptr;
  if (!id.name) return IZU_E_NOINTERFACE;
  const bool canonical = id.canonical;
  if (canonical ? id.name == SpecObjectIid()
                : (id.name == kSpecObjectIid || SameIid(id.name, kSpecObjectIid))) {
    *out = this;
    addRef();
    return 0;
  }
  // Comes after the internal identifier, so a fault plan cannot keep this function from answering
  // SpecObject::Of and addChild.
  if (g_planActive.load(std::memory_order_relaxed) &&
      FaultPlan::Refuses(std::string(m_kind), id.name))
    return IZU_E_NOINTERFACE;
  if (void* p = canonical ? findCanonical(id.name) : findAnswer(id.name)) {
    *out = p;
    addRef();
    return 0;
  }
  if (m_answers->count > 0 &&
      (canonical ? id.name == izu_iid_of<izuUnknown>() : SameIid(id.name, izuUnknown::izu_iid))) {
    *out = reinterpret_cast<char*>(this) + m_answers->offsets[0];
    addRef();
    return 0;
  }
  // The report view of the property map is the property map itself.
  if (canonical ? id.name == izu_iid_of<ireRSPropertyMap>()
                : SameIid(id.name, ireRSPropertyMap::izu_iid)) {
    if (void* p = findCanonical(izu_iid_of<irePropertyMapSpec>())) {
      // The two interfaces are separate bases, possibly at different addresses, so the cast goes
      // through the whole object. It gives null, and the query fails, when the class has no report
      // view.
      if (auto* view = dynamic_cast<ireRSPropertyMap*>(static_cast<irePropertyMapSpec*>(p))) {
        *out = view;
        addRef();
        return 0;
      }
    }
  }
  return IZU_E_NOINTERFACE;
}

int32_t SpecObject::missed(const izuID& id, void** out) {
  // The internal identifier and the unknown are answers of every class; the full path answers
  // the report view of the property map apart, and every identifier of an object without
  // answers.
  if (m_answers->count == 0 || id.name == izu_iid_of<ireRSPropertyMap>()) return query(id, out);
  *out = nullptr;
  return IZU_E_NOINTERFACE;
}

// Null for a null pointer and for objects that do not know the internal identifier. The result is
// borrowed and lasts only as long as the caller's own reference.
SpecObject* SpecObject::Of(izuUnknown* p) {
  if (!p) return nullptr;
  void* raw = nullptr;
  if (p->QueryInterface(izuID::Canonical(SpecObjectIid()), &raw) < 0 || !raw) return nullptr;
  auto* o = static_cast<SpecObject*>(raw);
  o->release();  // the caller holds its own reference
  return o;
}

// True if p is one of this object's own interface addresses, which means that a reference through
// p and one through the object share a count.
bool SpecObject::answersWith(const void* p) const {
  const AnswerTable& t = *m_answers;
  for (uint8_t i = 0; i < t.count; ++i)
    if (reinterpret_cast<const char*>(this) + t.offsets[i] == p) return true;
  return p == this;
}

void SpecObject::addChild(RoleList* entry, izuUnknown* child, int32_t position) {
  SpecObject* spec = nullptr;
  if (child) {
    // The reference the query gives is the one the child list keeps when it is the child's own
    // object (one count for all its interfaces).
    void* raw = nullptr;
    if (child->QueryInterface(izuID::Canonical(SpecObjectIid()), &raw) >= 0 && raw) {
      spec = static_cast<SpecObject*>(raw);
      // The child answered with a different object, so the list must hold the child's own
      // reference, and the one the query gave is returned.
      if (!spec->answersWith(child)) {
        child->AddRef();
        spec->release();
      }
    } else {
      child->AddRef();
    }
  }
  // The latest parent wins; an earlier one keeps its reference to the child but no longer its
  // link.
  if (spec) spec->m_parent = this;
  ChildList& same = entry->items;
  const bool atEnd = position < 0 || static_cast<size_t>(position) >= same.size();
  if (m_more && !m_more->order.empty()) {
    SmallArray<uint8_t>& order = m_more->order;
    const uint8_t number = roleNumber(entry);
    if (atEnd) {
      order.push_back(number);
    } else {
      // position counts among the children of the same role
      int32_t seen = 0;
      // Finds the place in the common order: with order 0, 1, 0, 1, a child of role 1 at position
      // 1 goes before the second 1, giving 0, 1, 0, 1, 1. The loop must end after the insertion,
      // which can invalidate the iterator.
      for (auto it = order.begin(); it != order.end(); ++it)
        if (*it == number && seen++ == position) {
          order.insert(it, number);
          break;
        }
    }
  }
  // The list takes over the reference gained above. A null child is stored too, as an entry
  // without a reference.
  same.insert(atEnd ? same.size() : static_cast<size_t>(position), Child{child});
}

// Replaces the first child of the role; any others stay. The new one is appended, so it also moves
// to the end of the adding order.
void SpecObject::setChild(RoleList* entry, izuUnknown* child) {
  ChildList& same = entry->items;
  if (!same.empty()) {
    const Child old = same.front();
    same.eraseFront();
    if (m_more && !m_more->order.empty()) {
      SmallArray<uint8_t>& order = m_more->order;
      // The first child of a role belongs to the first occurrence of its number: removing role 0
      // from 0, 1, 0 leaves 1, 0.
      order.erase(std::find(order.begin(), order.end(), roleNumber(entry)));
    }
    // Must come before the Release, which may destroy the object. If child is the old child, the
    // caller's own reference keeps it alive until addChild takes a new one.
    if (SpecObject* s = old.spec(); s && s->m_parent == this) s->m_parent = nullptr;
    if (old.ref) old.ref->Release();
  }
  if (child) addChild(entry, child, -1);
}

// Finds the list of a role or creates it. The pointer should be used at once: adding another role
// may move the lists beyond the inline ones.
SpecObject::RoleList* SpecObject::roleEntry(std::string_view role) {
  for (uint8_t i = 0; i < m_roleCount && i < kInlineRoles; ++i)
    if (SameRole(m_roles[i].role, role)) return &m_roles[i];
  if (m_more)
    for (RoleList& r : m_more->roles)
      if (SameRole(r.role, role)) return &r;
  // The list keeps only a bare pointer to the text, so it must be the registered copy and not the
  // caller's.
  return addRole(InternText(role));
}

// Compares addresses instead of text. This relies on one address per role text, whichever overload
// added it; otherwise a role would end up with two lists.
SpecObject::RoleList* SpecObject::roleEntry(Name role) {
  for (uint8_t i = 0; i < m_roleCount && i < kInlineRoles; ++i)
    if (m_roles[i].role == role.text.data()) return &m_roles[i];
  if (m_more)
    for (RoleList& r : m_more->roles)
      if (r.role == role.text.data()) return &r;
  return addRole(role.text);
}

SpecObject::RoleList* SpecObject::addRole(std::string_view registered) {
  if (m_roleCount == 255) std::abort();  // role numbers are bytes
  if (m_roleCount == 1) {
    // From now on children of several roles may mix: keep the adding order apart.
    more();
    // Objects with several roles mostly hold a child or two of each: room for a few at once.
    m_more->order.reserve(std::max<size_t>(m_roles[0].items.size(), 4));
    // The children so far all belong to role 0: three of them give the order 0, 0, 0, to which the
    // new role's number 1 is then added.
    m_more->order.assign(m_roles[0].items.size(), 0);
  }
  RoleList* r;
  // Roles fill the inline slots first and then m_more, so a role's number is its place in that
  // sequence.
  if (m_roleCount < kInlineRoles) {
    r = &m_roles[m_roleCount];
  } else {
    more();
    if (m_more->roles.empty()) m_more->roles.reserve(2);
    m_more->roles.emplace_back();
    r = &m_more->roles.back();
  }
  ++m_roleCount;
  r->role = registered.data();  // registered texts end in NUL
  return r;
}

// Looks only at the roles beyond the inline ones, and reads m_more unchecked: the caller must know
// that it exists.
const SpecObject::ChildList* SpecObject::findMoreRole(std::string_view role) const {
  for (const RoleList& r : m_more->roles)
    if (SameRole(r.role, role)) return &r.items;
  return nullptr;
}

const SpecObject::ChildList* SpecObject::findMoreRole(Name role) const {
  for (const RoleList& r : m_more->roles)
    if (r.role == role.text.data()) return &r.items;
  return nullptr;
}

void SpecObject::dumpTo(std::string& out, int indent) { dumpTo(out, indent, SIZE_MAX); }

void SpecObject::dumpTo(std::string& out, int indent, size_t limit) {
  // Depth first with a stack of the children still to print (each object's pushed in reverse,
  // so they come off in order): the depth of a tree does not reach the machine stack.
  struct Pending {
    std::string_view role;
    Child child;
    int indent;  // of the father
  };
  std::vector<Pending> pending;
  // Scratch list kept outside the lambda, so its memory is reused from one object to the next.
  std::vector<Pending> children;
  auto open = [&](SpecObject* o, int at) {
    // Done before the fields are read, since the loop below goes straight over the field map.
    o->settleFields();
    std::string pad(static_cast<size_t>(at), ' ');
    out += pad + o->m_kind;
    for (const FieldMap::Entry& e : o->fields) {
      out += ' ';
      out += e.name;
      out += '=';
      o->fields.appendValue(e, out);
    }
    out += "\n";
    for (const auto& [id, v] : o->props) {
      out += pad + "  prop " + std::to_string(id);
      // An id missing from the catalogue is printed as its number alone.
      if (const PropertyInfo* info = PropertyCatalogue::Find(id))
        out += " " + ver18e::Utf16ToUtf8(info->name);
      out += " = " + FormatValue(v.value);
      if (const ucs2string* e = v.expression()) out += " expr=" + Text(*e);
      out += "\n";
    }
    for (const auto& [name, v] : o->named()) {
      out += pad + "  named " + ver18e::Utf16ToUtf8(name) + " = " + FormatValue(v.value);
      if (const ucs2string* e = v.expression()) out += " expr=" + Text(*e);
      out += "\n";
    }
    children.clear();
    o->forEachChild([&](std::string_view role, const Child& c) {
      children.push_back({role, c, at});
    });
    // With children A and B, B is pushed before A, so A and everything below it is printed before
    // B.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  };
  open(this, indent);
  // The limit is tested between children, never within one: with a limit of 100, an object begun
  // at 90 bytes that writes 50 ends the dump at 140. The root is printed whatever the limit.
  while (!pending.empty() && out.size() <= limit) {
    const Pending p = pending.back();
    pending.pop_back();
    std::string pad(static_cast<size_t>(p.indent), ' ');
    out += pad;
    out += "  ";
    out += p.role;
    out += ":\n";
    if (SpecObject* o = p.child.spec()) {
      // Role lines are indented by 2 and the child by 4 from its father: root at 0, role at 2,
      // child at 4.
      open(o, p.indent + 4);
      continue;
    }
    izu_ptr<izuDumpable> d;
    // Not a SpecObject, so it prints itself in one call, which the limit cannot interrupt.
    if (p.child.ref && izu_QueryInto(p.child.ref, izu_IdOf<izuDumpable>(), d) >= 0 && d)
      d->dump(out, p.indent + 4);
    else
      out += pad + "    (foreign object)\n";
  }
}

std::string Dump(izuUnknown* root) { return Dump(root, SIZE_MAX); }

std::string Dump(izuUnknown* root, size_t limit) {
  if (!root) return "(null)\n";
  std::string out;
  if (SpecObject* o = SpecObject::Of(root)) {
    o->dumpTo(out, 0, limit);
    // The size is taken before this line is appended, so the count covers the dump alone.
    if (out.size() > limit) out += "(dump cut after " + std::to_string(out.size()) + " bytes)\n";
    return out;
  }
  izu_ptr<izuDumpable> d;
  if (izu_QueryInto(root, izu_IdOf<izuDumpable>(), d) >= 0 && d) {
    d->dump(out, 0);
    return out;
  }
  return "(foreign object)\n";
}

// ---- property definitions and maps ----

class PropertyDefinition final : public irePropertyDefinition, public izuDumpable {
 public:
  // Keeps its own copy of the catalogue entry and counts in g_live along with the specification
  // objects.
  explicit PropertyDefinition(const PropertyInfo& info) : m_info(info) { ++g_live; }
  ~PropertyDefinition() { --g_live; }
  int32_t QueryInterface(const izuID& id, void** out) override {
    *out = nullptr;
    if (id.is(izuUnknown::izu_iid) || id.is(irePropertyDefinition::izu_iid))
      *out = static_cast<irePropertyDefinition*>(this);
    else if (id.is(izuDumpable::izu_iid))
      *out = static_cast<izuDumpable*>(this);
    else
      return IZU_E_NOINTERFACE;
    AddRef();
    return 0;
  }
  uint32_t AddRef() override { return ++m_refs; }
  uint32_t Release() override {
    // Kept in a local, because m_refs is gone once the object has deleted itself.
    uint32_t r = --m_refs;
    if (!r) delete this;
    return r;
  }
  void dump(std::string& out, int indent) override {
    out += std::string(static_cast<size_t>(indent), ' ') + "definition " +
           std::to_string(m_info.id) + "\n";
  }
  int32_t getId() override { return m_info.id; }
  ucs2string getName() override { return ucs2string(m_info.name); }
  int32_t deserialize(const ucs2string& text, reAny& out) override {
    // Any nonzero result fails the call, a positive one as -1, since out has not been filled.
    if (int32_t f = FaultPlan::Check("irePropertyDefinition::deserialize")) return f < 0 ? f : -1;
    if (!m_info.deserialize) return -1;
    return m_info.deserialize(text, out);
  }

 private:
  PropertyInfo m_info;
  // Starts at one, the creator's reference, which getPropertyDefinition hands to the caller
  // through attach.
  std::atomic<uint32_t> m_refs{1};
};

int32_t PropertyMapImpl::getPropertyId(const ucs2string& name) {
  // The result is ignored: the return value is an id, and -1 already means an unknown name.
  owner()->enter("irePropertyMapSpec::getPropertyId", [&] { return Text(name); });
  const PropertyInfo* info = PropertyCatalogue::Find(name.view());
  return info ? info->id : -1;
}
int32_t PropertyMapImpl::getPropertyDefinition(int32_t id, izu_ptr<irePropertyDefinition>& out) {
  out.release();
  int32_t st;
  if (Failed(owner()->enter("irePropertyMapSpec::getPropertyDefinition",
                            [&] { return std::to_string(id); }),
             st))
    return st;
  const PropertyInfo* info = PropertyCatalogue::Find(id);
  if (!info) return -1;
  out.attach(new PropertyDefinition(*info));
  return 0;
}
int32_t PropertyMapImpl::setProperty(int32_t id, const reAny& value, const ucs2string& expr) {
  if (int32_t f = owner()->enter("irePropertyMapSpec::setProperty", [&] {
        return std::to_string(id) + "," + FormatValue(value) + "," + Text(expr);
      }))
    return f < 0 ? f : 0;
  // The id is not looked up in the catalogue, so unknown ids are stored as well.
  owner()->props.set(id, value, expr);
  return 0;
}
int32_t PropertyMapImpl::getProperty(int32_t id, reAny& out) {
  // Unlike in the setters, a positive result becomes -1, so that success is not reported with out
  // unfilled.
  if (int32_t f =
          owner()->enter("irePropertyMapSpec::getProperty", [&] { return std::to_string(id); }))
    return f < 0 ? f : -1;
  auto it = owner()->props.find(id);
  if (it == owner()->props.end()) return -1;
  out = it->second.value;
  return 0;
}
int32_t PropertyMapImpl::readProperty(int32_t id, reAny& out) {
  // The same lookup as getProperty, but entered under its own operation name, so the two can be
  // told apart there.
  if (int32_t f =
          owner()->enter("irePropertyMapSpec::readProperty", [&] { return std::to_string(id); }))
    return f < 0 ? f : -1;
  auto it = owner()->props.find(id);
  if (it == owner()->props.end()) return -1;
  out = it->second.value;
  return 0;
}
bool PropertyMapImpl::hasProperty(int32_t id) {
  owner()->enter("irePropertyMapSpec::hasProperty", [&] { return std::to_string(id); });
  return owner()->props.count(id) > 0;
}
bool PropertyMapImpl::isPropertySet(int32_t id) {
  owner()->enter("irePropertyMapSpec::isPropertySet", [&] { return std::to_string(id); });
  // A stored PropertyNoInheritType value does not count as set, although hasProperty reports it as
  // present.
  auto it = owner()->props.find(id);
  return it != owner()->props.end() &&
         !it->second.value.peek<VirEzi::ReportSpec::PropertyNoInheritType>();
}
int32_t PropertyMapImpl::removeProperty(int32_t id) {
  if (int32_t f =
          owner()->enter("irePropertyMapSpec::removeProperty", [&] { return std::to_string(id); }))
    return f < 0 ? f : 0;
  return owner()->props.erase(id) ? 0 : -1;
}
int32_t PropertyMapImpl::setNamedProperty(const ucs2string& name, const reAny& value,
                                          const ucs2string& expr) {
  if (int32_t f = owner()->enter("irePropertyMapSpec::setNamedProperty", [&] {
        return Text(name) + "," + FormatValue(value) + "," + Text(expr);
      }))
    return f < 0 ? f : 0;
  if (name.empty()) return -1;
  // Overwrites value and expression together, so an old expression does not survive a new value.
  owner()->namedToSet()[name.to_u16string()] = {value, expr};
  return 0;
}
int32_t PropertyMapImpl::getNamedProperty(const ucs2string& name, reAny& out) {
  if (int32_t f =
          owner()->enter("irePropertyMapSpec::getNamedProperty", [&] { return Text(name); }))
    return f < 0 ? f : -1;
  auto it = owner()->named().find(name.to_u16string());
  if (it == owner()->named().end()) return -1;
  out = it->second.value;
  return 0;
}
int32_t PropertyMapImpl::removeNamedProperty(const ucs2string& name) {
  if (int32_t f =
          owner()->enter("irePropertyMapSpec::removeNamedProperty", [&] { return Text(name); }))
    return f < 0 ? f : 0;
  // The modifiable map is requested only when there is something to erase; a name that is not
  // there gives -1.
  return !owner()->named().empty() && owner()->namedToSet().erase(name.to_u16string()) ? 0 : -1;
}
int32_t PropertyMapImpl::copyProperties(irePropertyMapSpec* source, bool flag) {
  if (int32_t f = owner()->enter("irePropertyMapSpec::copyProperties",
                                 [&] { return std::string(flag ? "true" : "false"); }))
    return f < 0 ? f : 0;
  SpecObject* src = SpecObject::Of(source);
  // Covers a null source as well as a map that does not belong to a SpecObject.
  if (!src) return -1;
  // Copying onto itself would change nothing and would write to the tables while they are being
  // walked.
  if (src == owner()) return 0;
  // Merges, with the source winning: target 1=a, 2=b and source 2=c, 3=d give 1=a, 2=c, 3=d.
  // Expressions travel with their values.
  for (const auto& [id, v] : src->props) owner()->props[id] = v;
  for (const auto& [n, v] : src->named()) owner()->namedToSet()[n] = v;
  return 0;
}

}  // namespace reengine
