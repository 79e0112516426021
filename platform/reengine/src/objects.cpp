// The engine's specification objects and their factory.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>

#include "internal.h"
#include "styles.h"
#include "views.h"
#include "layout_objects.h"
#include "alerters.h"
#include "ver18e/utf.h"
#include "vplib/registry.h"

namespace reengine {

namespace {
std::atomic<uint64_t> g_serial{0};

std::string Text(const ucs2string& s) {
  return s.is_null() ? std::string("null") : std::string("\"") + s.to_utf8() + "\"";
}

// Status from a fault check for operations that hand out an object.
bool Failed(int32_t f, int32_t& st) {
  st = f < 0 ? f : 0;
  return f != 0;
}
}  // namespace

namespace {
#if defined(__SANITIZE_ADDRESS__)
#define RE_POOLED_OBJECTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define RE_POOLED_OBJECTS 0
#endif
#endif
#ifndef RE_POOLED_OBJECTS
#define RE_POOLED_OBJECTS 1  // the sanitizers keep the global allocator, to see every object
#endif

// Slots by size in steps of 16 bytes, carved in making order from a chain of 2 MB slabs; a
// freed slot goes back to the list of its size, and when no pooled object is left alive the
// carving starts again at the first slab.  Slabs are kept for the process's life.
constexpr size_t kGrain = 16;
constexpr size_t kMaxPooled = 2048;
constexpr size_t kSlab = 2 * 1024 * 1024;

// Slabs are aligned to their size and offered to the kernel as huge pages: a walk over a large
// document then needs one address-translation entry per slab instead of one per 4 KB page.
char* NewSlab() {
  void* p = nullptr;
  if (posix_memalign(&p, kSlab, kSlab) != 0 || !p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(p, kSlab, MADV_HUGEPAGE);  // advice only: without it the slab keeps small pages
#endif
  return static_cast<char*>(p);
}
struct FreeSlot {
  FreeSlot* next;
};
// A slab begins with the link to the next slab; slots follow.
struct SlabHeader {
  char* next;
  char pad[kGrain - sizeof(char*)];
};
struct ObjectPool {
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  FreeSlot* free[kMaxPooled / kGrain + 1] = {};
  char* first = nullptr;    // the chain of slabs
  char* current = nullptr;  // the slab `bump` carves
  char* bump = nullptr;
  char* end = nullptr;
  size_t live = 0;  // pooled objects alive
  void lock() {
    while (busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() { busy.clear(std::memory_order_release); }
  void carve(char* slab) {
    current = slab;
    bump = slab + sizeof(SlabHeader);
    end = slab + kSlab;
  }
};
// Constant-initialized and trivially destroyed: usable from any static constructor or
// destructor, with no guard on the way.
constinit ObjectPool g_pool;
inline ObjectPool& Pool() { return g_pool; }
}  // namespace

void* PoolAllocate(size_t size) {
  if (!RE_POOLED_OBJECTS || size > kMaxPooled) return ::operator new(size);
  const size_t cls = (size + kGrain - 1) / kGrain;
  const size_t bytes = cls * kGrain;
  ObjectPool& p = Pool();
  p.lock();
  if (FreeSlot* slot = p.free[cls]) {
    p.free[cls] = slot->next;
    ++p.live;
    p.unlock();
    return slot;
  }
  while (static_cast<size_t>(p.end - p.bump) < bytes) {  // the rest of the slab stays unused
    char* next = p.current ? reinterpret_cast<SlabHeader*>(p.current)->next : p.first;
    if (next) {
      p.carve(next);
      continue;
    }
    p.unlock();
    char* slab = NewSlab();  // may throw: outside the lock
    reinterpret_cast<SlabHeader*>(slab)->next = nullptr;
    p.lock();
    char** link = &p.first;  // another thread may have added slabs meanwhile
    while (*link) link = &reinterpret_cast<SlabHeader*>(*link)->next;
    *link = slab;
  }
  void* r = p.bump;
  p.bump += bytes;
  ++p.live;
  p.unlock();
  return r;
}

void PoolFree(void* ptr, size_t size) {
  if (!ptr) return;
  if (!RE_POOLED_OBJECTS || size > kMaxPooled) {
    ::operator delete(ptr);
    return;
  }
  const size_t cls = (size + kGrain - 1) / kGrain;
  ObjectPool& p = Pool();
  p.lock();
  if (--p.live == 0) {
    // Nothing alive: the next objects are carved from the first slab on, in the order they
    // are made, instead of from the free lists in the order the last ones died.
    for (FreeSlot*& f : p.free) f = nullptr;
    if (p.first) p.carve(p.first);
  } else {
    auto* slot = static_cast<FreeSlot*>(ptr);
    slot->next = p.free[cls];
    p.free[cls] = slot;
  }
  p.unlock();
}

void* SpecObject::operator new(size_t size) { return PoolAllocate(size); }
void SpecObject::operator delete(void* ptr, size_t size) { PoolFree(ptr, size); }

IidSlot g_iidSlots[size_t{1} << kIidSlotBits];

namespace {
struct IidNumbers {
  std::mutex lock;
  int next = 0;
  IidNumbers() {
    // The identifiers the full path answers apart take fixed numbers.
    put(SpecObjectIid());
    put(izu_iid_of<izuUnknown>());
    put(izu_iid_of<ireRSPropertyMap>());
  }
  int put(const char* registered) {
    constexpr size_t mask = (size_t{1} << kIidSlotBits) - 1;
    for (size_t h = IidSlotOf(registered);; h = (h + 1) & mask) {
      IidSlot& slot = g_iidSlots[h];
      const char* k = slot.key.load(std::memory_order_relaxed);
      if (k == registered) return slot.number;
      if (k) continue;
      if (next >= kIidNumbers) return -1;
      slot.number = next++;
      slot.key.store(registered, std::memory_order_release);
      return slot.number;
    }
  }
};
IidNumbers& Numbers() {
  static IidNumbers* n = new IidNumbers;
  return *n;
}
}  // namespace

int NumberIid(const char* registered) {
  if (!registered) return -1;
  IidNumbers& n = Numbers();
  if (int known = IidNumber(registered); known >= 0) return known;
  std::lock_guard<std::mutex> hold(n.lock);
  return n.put(registered);
}

void SpecObject::AnswerTable::finish() {
  static_assert(kMiss > kSlow && kSlow > 0, "codes above every offset");
  std::fill(std::begin(byNumber), std::end(byNumber), kMiss);
  auto code = [](int32_t offset) -> uint8_t {
    if (offset < 0 || offset % static_cast<int32_t>(kStep) != 0 ||
        offset / static_cast<int32_t>(kStep) >= kSlow)
      return kSlow;
    return static_cast<uint8_t>(offset / static_cast<int32_t>(kStep));
  };
  // The order of the full path: the object itself, the answers (the first of equal ones),
  // the canonical unknown as the first answer, the report view of the property map.
  byNumber[kSpecObjectNumber] = 0;
  byNumber[kRSPropertyMapNumber] = kSlow;
  if (count > 0) byNumber[kUnknownNumber] = code(offsets[0]);
  for (int i = count - 1; i >= 0; --i) {
    const int n = NumberIid(iids[i]);
    if (n > kSpecObjectNumber) byNumber[n] = code(offsets[i]);
  }
}

const SpecObject::AnswerTable SpecObject::kNoAnswers;

SpecObject::SpecObject(const char* kind, reNode::Type type)
    : m_kind(kind), m_serial(++g_serial), m_type(type) {
  ++g_live;
}
SpecObject::~SpecObject() {
  // Every link is cut before any child goes: a child may hold the last reference of another.
  for (uint8_t r = 0; r < m_roleCount; ++r)
    for (const Child& c : roleAt(r).items)
      if (c.spec && c.spec->m_parent == this) c.spec->m_parent = nullptr;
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
  uint32_t cursor[256];
  std::fill_n(cursor, m_roleCount, 0u);
  for (uint8_t r : m_more->order) {
    const RoleList& list = roleAt(r);
    f(list.role, list.items[cursor[r]++]);
  }
}

namespace {
// Objects whose last reference went while another object of this thread was being destroyed:
// they are destroyed after it, so that a deep tree does not nest one destructor per level.
struct Reaper {
  bool active = false;
  std::vector<SpecObject*> pending;
};
thread_local Reaper t_reaper;
}  // namespace

uint32_t SpecObject::release() {
  uint32_t r = --m_refs;
  if (r != 0) return r;
  Reaper& reaper = t_reaper;
  if (reaper.active) {
    reaper.pending.push_back(this);
    return 0;
  }
  // Depth first, each object's children in the order its destructor let them go, as nested
  // destructors would take them.
  reaper.active = true;
  struct Done {
    Reaper& reaper;
    ~Done() { reaper.active = false; }
  } done{reaper};
  reaper.pending.push_back(this);
  while (!reaper.pending.empty()) {
    SpecObject* next = reaper.pending.back();
    reaper.pending.pop_back();
    const size_t before = reaper.pending.size();
    delete next;
    std::reverse(reaper.pending.begin() + static_cast<std::ptrdiff_t>(before),
                 reaper.pending.end());
  }
  return 0;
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
  for (uint8_t i = 0; i < t.count; ++i)
    if (t.iids[i] == iid)
      return const_cast<char*>(reinterpret_cast<const char*>(this)) + t.offsets[i];
  return nullptr;
}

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
      if (auto* view = dynamic_cast<ireRSPropertyMap*>(static_cast<irePropertyMapSpec*>(p))) {
        *out = view;
        addRef();
        return 0;
      }
    }
  }
  // A registered identifier no object answers: numbered, so that its next queries take the
  // short path.
  if (canonical && IidNumber(id.name) < 0) NumberIid(id.name);
  return IZU_E_NOINTERFACE;
}

reNode* SpecObject::parentOfType(Type type) const {
  for (reNode* p = m_parent; p; p = p->parentNode())
    if (p->nodeType() == type) return p;
  return nullptr;
}

SpecObject* SpecObject::Of(izuUnknown* p) {
  if (!p) return nullptr;
  void* raw = nullptr;
  if (p->QueryInterface(izuID::Canonical(SpecObjectIid()), &raw) < 0 || !raw) return nullptr;
  auto* o = static_cast<SpecObject*>(raw);
  o->release();  // the caller holds its own reference
  return o;
}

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
      if (!spec->answersWith(child)) {
        child->AddRef();
        spec->release();
      }
    } else {
      child->AddRef();
    }
  }
  if (spec) spec->m_parent = this;
  ChildList& same = entry->items;
  if (same.capacity() == 0) same.reserve(2);
  const bool atEnd = position < 0 || static_cast<size_t>(position) >= same.size();
  if (m_more && !m_more->order.empty()) {
    PoolArray<uint8_t>& order = m_more->order;
    const uint8_t number = roleNumber(entry);
    if (atEnd) {
      order.push_back(number);
    } else {
      // position counts among the children of the same role
      int32_t seen = 0;
      for (auto it = order.begin(); it != order.end(); ++it)
        if (*it == number && seen++ == position) {
          order.insert(it, number);
          break;
        }
    }
  }
  if (atEnd)
    same.push_back(Child{child, spec});
  else
    same.insert(same.begin() + position, Child{child, spec});
}

void SpecObject::setChild(RoleList* entry, izuUnknown* child) {
  ChildList& same = entry->items;
  if (!same.empty()) {
    const Child old = same.front();
    same.erase(same.begin());
    if (m_more && !m_more->order.empty()) {
      PoolArray<uint8_t>& order = m_more->order;
      order.erase(std::find(order.begin(), order.end(), roleNumber(entry)));
    }
    if (old.spec && old.spec->m_parent == this) old.spec->m_parent = nullptr;
    if (old.ref) old.ref->Release();
  }
  if (child) addChild(entry, child, -1);
}

SpecObject::RoleList* SpecObject::roleEntry(std::string_view role) {
  for (uint8_t i = 0; i < m_roleCount && i < kInlineRoles; ++i)
    if (SameRole(m_roles[i].role, role)) return &m_roles[i];
  if (m_more)
    for (RoleList& r : m_more->roles)
      if (SameRole(r.role, role)) return &r;
  return addRole(InternText(role));
}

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
    if (!m_more) m_more = std::make_unique<MoreRoles>();
    m_more->order.assign(m_roles[0].items.size(), 0);
  }
  RoleList* r;
  if (m_roleCount < kInlineRoles) {
    r = &m_roles[m_roleCount];
  } else {
    if (!m_more) m_more = std::make_unique<MoreRoles>();
    m_more->roles.emplace_back();
    r = &m_more->roles.back();
  }
  ++m_roleCount;
  r->role = registered.data();  // registered texts end in NUL
  return r;
}

const SpecObject::ChildList* SpecObject::findMoreRole(std::string_view role) const {
  for (const RoleList& r : m_more->roles)
    if (SameRole(r.role, role)) return &r.items;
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
  std::vector<Pending> children;
  auto open = [&](SpecObject* o, int at) {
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
      if (const PropertyInfo* info = PropertyCatalogue::Find(id))
        out += " " + ver18e::Utf16ToUtf8(info->name);
      out += " = " + FormatValue(v.value);
      if (const ucs2string* e = v.expression()) out += " expr=" + Text(*e);
      out += "\n";
    }
    for (const auto& [name, v] : o->named) {
      out += pad + "  named " + ver18e::Utf16ToUtf8(name) + " = " + FormatValue(v.value);
      if (const ucs2string* e = v.expression()) out += " expr=" + Text(*e);
      out += "\n";
    }
    children.clear();
    o->forEachChild([&](std::string_view role, const Child& c) {
      children.push_back({role, c, at});
    });
    pending.insert(pending.end(), children.rbegin(), children.rend());
  };
  open(this, indent);
  while (!pending.empty() && out.size() <= limit) {
    const Pending p = pending.back();
    pending.pop_back();
    std::string pad(static_cast<size_t>(p.indent), ' ');
    out += pad;
    out += "  ";
    out += p.role;
    out += ":\n";
    if (SpecObject* o = p.child.spec) {
      open(o, p.indent + 4);
      continue;
    }
    izu_ptr<izuDumpable> d;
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
    if (int32_t f = FaultPlan::Check("irePropertyDefinition::deserialize")) return f < 0 ? f : -1;
    if (!m_info.deserialize) return -1;
    return m_info.deserialize(text, out);
  }

 private:
  PropertyInfo m_info;
  std::atomic<uint32_t> m_refs{1};
};

int32_t PropertyMapImpl::getPropertyId(const ucs2string& name) {
  m_owner->enter("irePropertyMapSpec::getPropertyId", [&] { return Text(name); });
  const PropertyInfo* info = PropertyCatalogue::Find(name.view());
  return info ? info->id : -1;
}
int32_t PropertyMapImpl::getPropertyDefinition(int32_t id, izu_ptr<irePropertyDefinition>& out) {
  out.release();
  int32_t st;
  if (Failed(m_owner->enter("irePropertyMapSpec::getPropertyDefinition",
                            [&] { return std::to_string(id); }),
             st))
    return st;
  const PropertyInfo* info = PropertyCatalogue::Find(id);
  if (!info) return -1;
  out.attach(new PropertyDefinition(*info));
  return 0;
}
int32_t PropertyMapImpl::setProperty(int32_t id, const reAny& value, const ucs2string& expr) {
  if (int32_t f = m_owner->enter("irePropertyMapSpec::setProperty", [&] {
        return std::to_string(id) + "," + FormatValue(value) + "," + Text(expr);
      }))
    return f < 0 ? f : 0;
  m_owner->props.set(id, value, expr);
  return 0;
}
int32_t PropertyMapImpl::getProperty(int32_t id, reAny& out) {
  if (int32_t f =
          m_owner->enter("irePropertyMapSpec::getProperty", [&] { return std::to_string(id); }))
    return f < 0 ? f : -1;
  auto it = m_owner->props.find(id);
  if (it == m_owner->props.end()) return -1;
  out = it->second.value;
  return 0;
}
int32_t PropertyMapImpl::readProperty(int32_t id, reAny& out) {
  if (int32_t f =
          m_owner->enter("irePropertyMapSpec::readProperty", [&] { return std::to_string(id); }))
    return f < 0 ? f : -1;
  auto it = m_owner->props.find(id);
  if (it == m_owner->props.end()) return -1;
  out = it->second.value;
  return 0;
}
bool PropertyMapImpl::hasProperty(int32_t id) {
  m_owner->enter("irePropertyMapSpec::hasProperty", [&] { return std::to_string(id); });
  return m_owner->props.count(id) > 0;
}
bool PropertyMapImpl::isPropertySet(int32_t id) {
  m_owner->enter("irePropertyMapSpec::isPropertySet", [&] { return std::to_string(id); });
  auto it = m_owner->props.find(id);
  return it != m_owner->props.end() &&
         !it->second.value.peek<VirEzi::ReportSpec::PropertyNoInheritType>();
}
int32_t PropertyMapImpl::removeProperty(int32_t id) {
  if (int32_t f =
          m_owner->enter("irePropertyMapSpec::removeProperty", [&] { return std::to_string(id); }))
    return f < 0 ? f : 0;
  return m_owner->props.erase(id) ? 0 : -1;
}
int32_t PropertyMapImpl::setNamedProperty(const ucs2string& name, const reAny& value,
                                          const ucs2string& expr) {
  if (int32_t f = m_owner->enter("irePropertyMapSpec::setNamedProperty", [&] {
        return Text(name) + "," + FormatValue(value) + "," + Text(expr);
      }))
    return f < 0 ? f : 0;
  if (name.empty()) return -1;
  m_owner->named[name.to_u16string()] = {value, expr};
  return 0;
}
int32_t PropertyMapImpl::getNamedProperty(const ucs2string& name, reAny& out) {
  if (int32_t f =
          m_owner->enter("irePropertyMapSpec::getNamedProperty", [&] { return Text(name); }))
    return f < 0 ? f : -1;
  auto it = m_owner->named.find(name.to_u16string());
  if (it == m_owner->named.end()) return -1;
  out = it->second.value;
  return 0;
}
int32_t PropertyMapImpl::removeNamedProperty(const ucs2string& name) {
  if (int32_t f =
          m_owner->enter("irePropertyMapSpec::removeNamedProperty", [&] { return Text(name); }))
    return f < 0 ? f : 0;
  return m_owner->named.erase(name.to_u16string()) ? 0 : -1;
}
int32_t PropertyMapImpl::copyProperties(irePropertyMapSpec* source, bool flag) {
  if (int32_t f = m_owner->enter("irePropertyMapSpec::copyProperties",
                                 [&] { return std::string(flag ? "true" : "false"); }))
    return f < 0 ? f : 0;
  SpecObject* src = SpecObject::Of(source);
  if (!src) return -1;
  if (src == m_owner) return 0;
  for (const auto& [id, v] : src->props) m_owner->props[id] = v;
  for (const auto& [n, v] : src->named) m_owner->named[n] = v;
  return 0;
}

// ---- objects ----

class PropertyMapObject final : public SpecObject, public PropertyMapImpl, public izuDumpable {
 public:
  PropertyMapObject() : SpecObject("PROPERTYMAP", reNode::PropertyMap), PropertyMapImpl(this) {
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<irePropertyMapSpec*>(this));
      t.add(this, izu_iid_of<irePropertyMapSpec>(), static_cast<irePropertyMapSpec*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL
};

const char* ElementKindName(int32_t kind) {
  switch (kind) {
    case 0:
      return "HTABLE";
    case 1:
      return "VTABLE";
    case 2:
      return "XTABLE";
    case 3:
      return "SECTION";
    case 4:
      return "FORM";
    case 6:
      return "HSTRIPE";
    case 7:
      return "VSTRIPE";
    case 8:
      return "BAG";
    case 9:
      return "CELL";
    case 10:
      return "GRAPH";
    case 11:
      return "PAGEZONE";
    case 12:
      return "WOB";
    case 13:
      return "XELEMENT";
    default:
      return nullptr;
  }
}
constexpr size_t kElementKinds = 14;  // kinds below this, some without a name

class EngElement final : public SpecObject,
                         public ireElementSpec,
                         public ireContainerSpec,
                         public ireDynamicBlockSpec,
                         public VirEzi::ReportSpec::ireDesignElementSpec,
                         public PropertyMapImpl,
                         public izuDumpable,
                         public ElementViews,
                         public ireXElementSpec {
 public:
  explicit EngElement(int32_t kind)
      : SpecObject(ElementKindName(kind), reNode::Element), PropertyMapImpl(this), m_kind(kind) {
    shareAnswers<kElementKinds>(static_cast<size_t>(kind), [this](AnswerTable& t, size_t key) {
      const int32_t k = static_cast<int32_t>(key);
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireElementSpec*>(this));
      t.add(this, izu_iid_of<ireElementSpec>(), static_cast<ireElementSpec*>(this));
      t.add(this, izu_iid_of<VirEzi::ReportSpec::ireDesignElementSpec>(),
            static_cast<VirEzi::ReportSpec::ireDesignElementSpec*>(this));
      t.add(this, izu_iid_of<irePropertyMapSpec>(), static_cast<irePropertyMapSpec*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
      bool table = k >= 0 && k <= 4;
      bool band = k == 6 || k == 7 || k == 8 || k == 12 || k == 11;
      if (table || band)
        t.add(this, izu_iid_of<ireContainerSpec>(), static_cast<ireContainerSpec*>(this));
      if (table || k == 10 || k == 13)
        t.add(this, izu_iid_of<ireDynamicBlockSpec>(), static_cast<ireDynamicBlockSpec*>(this));
      answerViews(t, k);
      if (k == 13) t.add(this, izu_iid_of<ireXElementSpec>(), static_cast<ireXElementSpec*>(this));
    });
  }
  RE_UNKNOWN_IMPL
  VirEzi::ReportSpec::ireDesignElementSpec* designElementView() override { return this; }

 private:
  int32_t m_kind;  // first of the members: walks read it with the style and block ids

 public:
  int32_t getElementKind() override { return m_kind; }
  bool getAutofitWidth() override { return typedTrue(kAutofitWidthField); }
  int32_t getStyleId(int32_t& out) override {
    if (int32_t f = enter("ireElementSpec::getStyleId")) return f < 0 ? f : -1;
    out = m_typed[kStyleIdField];
    return 0;
  }
  int32_t setStyleId(int32_t sid) override {
    if (int32_t f = enter("ireElementSpec::setStyleId", [&] { return std::to_string(sid); }))
      return f < 0 ? f : 0;
    setTyped(kStyleIdField, sid);
    return 0;
  }
  int32_t setBlockId(int32_t bid) override {
    if (int32_t f = enter("ireElementSpec::setBlockId", [&] { return std::to_string(bid); }))
      return f < 0 ? f : 0;
    setTyped(kBlockIdField, bid);
    return 0;
  }
  // The numbers and flags of the setters (block and style ids are set again by the integrity
  // checker's walk over a finished document) become fields only when the fields are read.
  void settleFields() override { SettleElementFields(fields, m_typed, m_typedFlags, m_typedSet); }
  int32_t getBlockId(int32_t& out) override {
    out = m_typed[kBlockIdField];
    return 0;
  }
  RE_ELEMENT_VIEWS_IMPL
  RE_ELEMENT_PARTS_IMPL

  // Repeat flags and data block.
  int32_t getRepeatingY(bool& out) override {
    if (int32_t f = enter("ireElementSpec::getRepeatingY")) return f < 0 ? f : -1;
    out = typedTrue(kRepeatingYField);
    return 0;
  }
  int32_t getRepeatingX(bool& out) override {
    if (int32_t f = enter("ireElementSpec::getRepeatingX")) return f < 0 ? f : -1;
    out = typedTrue(kRepeatingXField);
    return 0;
  }
  RE_FIELD_SETTER(ireElementSpec, setRepeatingX, kRepeatingXField, bool, BoolText)
  int32_t setDataBlock(izuUnknown* data) override {
    if (int32_t f = enter("ireElementSpec::setDataBlock")) return f < 0 ? f : 0;
    if (!data) return -1;
    setChild(RE_NAME("data"), data);
    return 0;
  }

  // Axes of a dynamic block.
  int32_t addAxis(int32_t id, ireAxisSpec* axis) override {
    if (int32_t f = enter("ireDynamicBlockSpec::addAxis", [&] { return std::to_string(id); }))
      return f < 0 ? f : 0;
    if (!axis || seen().axes.count(id)) return -1;
    addChild(RE_NAME("axis"), axis);
    parts().axes[id] = axis;
    parts().axisOrder.push_back(id);
    return 0;
  }
  int32_t getAxis(int32_t id, izu_ptr<ireAxisSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireDynamicBlockSpec::getAxis", [&] { return std::to_string(id); }))
      return f < 0 ? f : -1;
    const auto& axes = seen().axes;
    auto it = axes.find(id);
    if (it == axes.end()) return -1;
    out = izu_ptr<ireAxisSpec>(it->second);
    return 0;
  }
  int32_t newAxisId() override {
    enter("ireDynamicBlockSpec::newAxisId");
    const auto& axes = seen().axes;
    return axes.empty() ? 0 : axes.rbegin()->first + 1;
  }
  int32_t getAxisIds(std::vector<int32_t>& out) override {
    out.clear();
    for (const auto& a : seen().axes) out.push_back(a.first);
    return 0;
  }

  // Zones and axis directions of tables.
  int32_t getAxisId(int32_t direction) override {
    enter("ireTableSpec::getAxisId", [&] { return std::to_string(direction); });
    size_t slot;
    if (m_kind == 0) {
      if (direction != 1) return -1;
      slot = 0;
    } else if (direction == 0) {
      slot = 0;
    } else if (direction == 1 && m_kind == 2) {
      slot = 1;
    } else {
      return -1;
    }
    const auto& order = seen().axisOrder;
    return slot < order.size() ? order[slot] : -1;
  }
  int32_t addZone(izu_ptr<ireElementSpec> element, int32_t ht, int32_t hb, int32_t vt,
                  int32_t vb) override {
    std::string place = "H" + std::to_string(ht) + "/" + std::to_string(hb) + ",V" +
                        std::to_string(vt) + "/" + std::to_string(vb);
    if (int32_t f = enter("ireTableSpec::addZone", [&] { return place; })) return f < 0 ? f : 0;
    if (!element) return -1;
    if (SpecObject* o = Of(element.get())) o->fields[RE_NAME("zone")] = place;
    addChild(RE_NAME("child"), element.get());
    parts().zones.push_back({{ht, hb, vt, vb}, element.get()});
    return 0;
  }
  int32_t getZone(int32_t ht, int32_t hb, int32_t vt, int32_t vb,
                  izu_ptr<ireElementSpec>& out) override {
    out.release();
    const std::array<int32_t, 4> place{ht, hb, vt, vb};
    for (const auto& z : seen().zones)
      if (z.first == place) {
        out = izu_ptr<ireElementSpec>(z.second);
        return 0;
      }
    return -1;
  }
  int32_t getZones(int32_t ht, int32_t hb, int32_t vt, int32_t vb,
                   std::vector<izu_ptr<ireElementSpec>>& out) override {
    out.clear();
    if (int32_t f = enter("ireTableSpec::getZones")) return f < 0 ? f : 0;
    const std::array<int32_t, 4> place{ht, hb, vt, vb};
    for (const auto& z : seen().zones)
      if (z.first == place) out.emplace_back(z.second);
    return 0;
  }

  // Cell formats.
  RE_FIELD_SETTER(ireCellSpec, setWhat, kWhatField, int16_t, IntText)
  int32_t setFormatNumber(const ucs2string& format) override {
    if (int32_t f = enter("ireCellSpec::setFormatNumber", [&] { return Text(format); }))
      return f < 0 ? f : 0;
    fields[RE_NAME("formatnumber")] = Text(format);
    return 0;
  }
  int32_t setFormatCustom(const ucs2string& pattern, bool isNumber) override {
    std::string v = Text(pattern) + (isNumber ? ",number" : ",date");
    if (int32_t f = enter("ireCellSpec::setFormatCustom", [&] { return v; })) return f < 0 ? f : 0;
    fields[RE_NAME("formatcustom")] = v;
    return 0;
  }

  // Extended elements.
  int32_t setPlugInfo(irePlugInfoSpec* info) override {
    if (int32_t f = enter("ireXElementSpec::setPlugInfo")) return f < 0 ? f : 0;
    if (!info) return -1;
    setChild(RE_NAME("pluginfo"), info);
    return 0;
  }
  RE_CONTAINER_IMPL
};

class EngReport final : public SpecObject,
                        public ireReportSpec,
                        public PropertyMapImpl,
                        public izuDumpable {
 public:
  EngReport() : SpecObject("REPORT", reNode::Report), PropertyMapImpl(this) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireReportSpec>(this); });
  }
  RE_UNKNOWN_IMPL
  int32_t getPageDef(izu_ptr<irePageDefSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireReportSpec::getPageDef")) return f < 0 ? f : 0;
    return FindPageDef(this, m_pid, out);
  }
  int32_t getReportId(int32_t& out) override {
    if (int32_t f = enter("ireReportSpec::getReportId")) return f < 0 ? f : -1;
    out = m_id;
    return 0;
  }
  int32_t setReportId(int32_t id) override {
    return setField("ireReportSpec::setReportId", "id", id, &m_id);
  }
  int32_t setStyleId(int32_t sid) override {
    return setField("ireReportSpec::setStyleId", "sid", sid, nullptr);
  }
  int32_t setPid(int32_t pid) override {
    return setField("ireReportSpec::setPid", "pid", pid, &m_pid);
  }
  int32_t setPageZone(int32_t kind, ireElementSpec* zone) override {
    if (int32_t f = enter("ireReportSpec::setPageZone", [&] { return std::to_string(kind); }))
      return f < 0 ? f : 0;
    const char* role = PageZoneRole(kind);
    if (!role || !zone) return -1;
    setChild(role, zone);
    if (izu_ptr<ireRSPageZone> pz; izu_QueryInto(zone, izu_IdOf<ireRSPageZone>(), pz) >= 0 && pz)
      pz->setZoneType(kind);
    return 0;
  }
  int32_t setDataReport(izuUnknown* data) override {
    if (int32_t f = enter("ireReportSpec::setDataReport")) return f < 0 ? f : 0;
    if (!data) return -1;
    setChild(RE_NAME("data"), data);
    return 0;
  }
  int32_t getPageZone(int32_t kind, izu_ptr<ireElementSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireReportSpec::getPageZone", [&] { return std::to_string(kind); }))
      return f < 0 ? f : 0;
    const char* role = PageZoneRole(kind);
    izuUnknown* c = role ? childAt(role, 0) : nullptr;
    if (!c) return 0;  // no section of that kind
    return izu_QueryInto(c, izu_IdOf<ireElementSpec>(), out);
  }

 private:
  int32_t setField(const char* op, const char* name, int32_t v, int32_t* slot) {
    if (int32_t f = enter(op, [&] { return std::to_string(v); })) return f < 0 ? f : 0;
    if (slot) *slot = v;
    fields.set(name, v);
    return 0;
  }
  int32_t m_id = 0;
  int32_t m_pid = 0;
};

class EngDocument final : public SpecObject,
                          public ireDocumentSpec,
                          public itqXmlElement,
                          public PropertyMapImpl,
                          public izuDumpable {
 public:
  EngDocument() : SpecObject("DOCUMENT", reNode::Document), PropertyMapImpl(this) {
    shareAnswers([this](AnswerTable& t) {
      t.addStandard<ireDocumentSpec>(this);
      t.add(this, izu_iid_of<itqXmlElement>(), static_cast<itqXmlElement*>(this));
    });
  }
  RE_UNKNOWN_IMPL
  uint32_t getReportCount() override {
    return static_cast<uint32_t>(countChildren(RE_NAME("report")));
  }
  int32_t getReport(uint32_t index, izu_ptr<ireReportSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireDocumentSpec::getReport", [&] { return std::to_string(index); }))
      return f < 0 ? f : 0;
    izuUnknown* c = childAt(RE_NAME("report"), index);
    if (!c) return -1;
    return izu_QueryInto(c, izu_IdOf<ireReportSpec>(), out);
  }
  int32_t addReport(ireReportSpec* report, int32_t position) override {
    if (int32_t f = enter("ireDocumentSpec::addReport", [&] { return std::to_string(position); }))
      return f < 0 ? f : 0;
    if (!report) return -1;
    addChild(RE_NAME("report"), report, position);
    return 0;
  }
  int32_t setUnit(int32_t unit) override {
    if (int32_t f = enter("ireDocumentSpec::setUnit", [&] { return std::to_string(unit); }))
      return f < 0 ? f : 0;
    m_unit = unit;
    fields.set(RE_NAME("unit"), unit);
    return 0;
  }
  int32_t getUnit(int32_t& out) override {
    out = m_unit;
    return 0;
  }
  int32_t getStyleManager(izu_ptr<ireStyleManager>& out) override {
    return getPart("ireDocumentSpec::getStyleManager", "stylemanager", out);
  }
  int32_t setStyleManager(ireStyleManager* manager) override {
    return setPart("ireDocumentSpec::setStyleManager", "stylemanager", manager);
  }
  int32_t getPageDict(izu_ptr<irePageDictSpec>& out) override {
    return getPart("ireDocumentSpec::getPageDict", "pagedict", out);
  }
  int32_t setPageDict(irePageDictSpec* dict) override {
    return setPart("ireDocumentSpec::setPageDict", "pagedict", dict);
  }
  int32_t getAlerterDict(izu_ptr<ireAlerterDictSpec>& out) override {
    return getPart("ireDocumentSpec::getAlerterDict", "alerterdict", out);
  }
  int32_t setAlerterDict(ireAlerterDictSpec* dict) override {
    return setPart("ireDocumentSpec::setAlerterDict", "alerterdict", dict);
  }

 private:
  template <class I>
  int32_t getPart(const char* op, const char* role, izu_ptr<I>& out) {
    out.release();
    if (int32_t f = enter(op)) return f < 0 ? f : 0;
    izuUnknown* c = childAt(role, 0);
    return c ? izu_QueryInto(c, izu_IdOf<I>(), out) : 0;
  }
  int32_t setPart(const char* op, const char* role, izuUnknown* part) {
    if (int32_t f = enter(op)) return f < 0 ? f : 0;
    if (!part) return -1;
    setChild(role, part);
    return 0;
  }
  int32_t m_unit = 0;
};

class EngCommand final : public SpecObject,
                         public ireRSCommandSpec,
                         public PropertyMapImpl,
                         public izuDumpable {
 public:
  EngCommand(int32_t action, const ucs2string& cid)
      : SpecObject("RSCOMMAND", reNode::Command),
        PropertyMapImpl(this),
        m_action(action),
        m_cid(cid) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireRSCommandSpec>(this); });
    fields.set(RE_NAME("action"), action);
    fields[RE_NAME("cid")] = Text(cid);
  }
  RE_UNKNOWN_IMPL
  int32_t getAction() override { return m_action; }
  ucs2string getCid() override { return m_cid; }
  int32_t setActive(bool active) override {
    if (int32_t f = enter("ireRSCommandSpec::setActive",
                          [&] { return std::string(active ? "true" : "false"); }))
      return f < 0 ? f : 0;
    fields[RE_NAME("active")] = active ? "true" : "false";
    return 0;
  }
  int32_t setSelector1(const ucs2string& p) override {
    return setText("ireRSCommandSpec::setSelector1", "selector1", p);
  }
  int32_t setSelector2(const ucs2string& p) override {
    return setText("ireRSCommandSpec::setSelector2", "selector2", p);
  }
  int32_t setDocument(ireDocumentSpec* d) override {
    return setOperand("ireRSCommandSpec::setDocument", "document", d);
  }
  int32_t setReport(ireReportSpec* r) override {
    return setOperand("ireRSCommandSpec::setReport", "report", r);
  }
  int32_t setElement(ireElementSpec* e) override {
    return setOperand("ireRSCommandSpec::setElement", "element", e);
  }
  int32_t setPropertyMap(irePropertyMapSpec* m) override {
    return setOperand("ireRSCommandSpec::setPropertyMap", "plist", m);
  }
  int32_t setPlugInfo(irePlugInfoSpec* i) override {
    return setOperand("ireRSCommandSpec::setPlugInfo", "pluginfo", i);
  }
  int32_t setAxis(ireAxisSpec* a) override {
    return setOperand("ireRSCommandSpec::setAxis", "axis", a);
  }
  int32_t setDataElement(izuUnknown* d) override {
    return setOperand("ireRSCommandSpec::setDataElement", "data", d);
  }
  int32_t setPageDict(irePageDictSpec* d) override {
    return setOperand("ireRSCommandSpec::setPageDict", "pagedict", d);
  }
  int32_t setPageDef(irePageDefSpec* d) override {
    return setOperand("ireRSCommandSpec::setPageDef", "pagedef", d);
  }
  int32_t setStyleDict(ireStyleManager* m) override {
    return setOperand("ireRSCommandSpec::setStyleDict", "styledict", m);
  }
  int32_t setStyle(ireStyleSpec* st) override {
    return setOperand("ireRSCommandSpec::setStyle", "style", st);
  }
  int32_t setLayoutInfo(ireLayoutInfoSpec* i) override {
    return setOperand("ireRSCommandSpec::setLayoutInfo", "layoutinfo", i);
  }
  int32_t setDataSpec(ireDataSpec* d) override {
    return setOperand("ireRSCommandSpec::setDataSpec", "dataspec", d);
  }
  int32_t setAlerterDict(ireAlerterDictSpec* d) override {
    return setOperand("ireRSCommandSpec::setAlerterDict", "alerterdict", d);
  }
  int32_t setAlerter(ireAlerterSpec* a) override {
    return setOperand("ireRSCommandSpec::setAlerter", "alerter", a);
  }

 private:
  int32_t setText(const char* op, const char* name, const ucs2string& v) {
    if (int32_t f = enter(op, [&] { return Text(v); })) return f < 0 ? f : 0;
    fields[name] = Text(v);
    return 0;
  }
  int32_t setOperand(const char* op, const char* role, izuUnknown* o) {
    if (int32_t f = enter(op)) return f < 0 ? f : 0;
    if (!o) return -1;
    setChild(role, o);
    return 0;
  }
  int32_t m_action;
  ucs2string m_cid;
};

class EngCommands final : public SpecObject,
                          public ireRSCommandsSpec,
                          public itqXmlElement,
                          public PropertyMapImpl,
                          public izuDumpable {
 public:
  EngCommands() : SpecObject("RSCOMMANDS", reNode::Commands), PropertyMapImpl(this) {
    shareAnswers([this](AnswerTable& t) {
      t.addStandard<ireRSCommandsSpec>(this);
      t.add(this, izu_iid_of<itqXmlElement>(), static_cast<itqXmlElement*>(this));
    });
  }
  RE_UNKNOWN_IMPL
  int32_t addCommand(ireRSCommandSpec* c) override {
    if (int32_t f = enter("ireRSCommandsSpec::addCommand")) return f < 0 ? f : 0;
    if (!c) return -1;
    addChild(RE_NAME("command"), c);
    return 0;
  }
  uint32_t getCommandCount() override {
    return static_cast<uint32_t>(countChildren(RE_NAME("command")));
  }
  int32_t getCommand(uint32_t index, izu_ptr<ireRSCommandSpec>& out) override {
    out.release();
    izuUnknown* c = childAt(RE_NAME("command"), index);
    if (!c) return -1;
    return izu_QueryInto(c, izu_IdOf<ireRSCommandSpec>(), out);
  }
};

class SpecFactory final : public SpecObject, public ireSpecFactory, public izuDumpable {
 public:
  // Factories live as long as their hosts: outside the pool, so that the pool can start
  // afresh whenever every document is gone.
  static void* operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void* p, size_t) { ::operator delete(p); }
  SpecFactory() : SpecObject("SPECFACTORY", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireSpecFactory*>(this));
      t.add(this, izu_iid_of<ireSpecFactory>(), static_cast<ireSpecFactory*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL
  template <class I, class Make>
  int32_t make(const char* op, izu_ptr<I>& out, Make&& mk) {
    return make(op, out, mk, [] { return std::string(); });
  }
  // `args()` makes the journal's text of the arguments, only when the journal is written.
  template <class I, class Make, class Args>
  int32_t make(const char* op, izu_ptr<I>& out, Make&& mk, Args&& args) {
    out.release();
    int32_t st;
    if (Failed(enter(op, args), st)) return st;
    auto* o = mk();
    out.attach(static_cast<I*>(o));
    return 0;
  }
  int32_t createMedia(izu_ptr<ireMediaSpec>& out) override {
    return make("ireSpecFactory::createMedia", out, [] { return NewMediaSpec(); });
  }
  int32_t createDocument(izu_ptr<ireDocumentSpec>& out) override {
    return make("ireSpecFactory::createDocument", out, [] { return new EngDocument; });
  }
  int32_t createCommands(izu_ptr<ireRSCommandsSpec>& out) override {
    return make("ireSpecFactory::createCommands", out, [] { return new EngCommands; });
  }
  int32_t createCommand(int32_t action, const ucs2string& cid,
                        izu_ptr<ireRSCommandSpec>& out) override {
    if (action < 1 || action > 4) {
      out.release();
      enter("ireSpecFactory::createCommand",
            [&] { return std::to_string(action) + "," + Text(cid); });
      return -1;
    }
    return make(
        "ireSpecFactory::createCommand", out, [&] { return new EngCommand(action, cid); },
        [&] { return std::to_string(action) + "," + Text(cid); });
  }
  int32_t createReport(izu_ptr<ireReportSpec>& out) override {
    return make("ireSpecFactory::createReport", out, [] { return new EngReport; });
  }
  int32_t createStyleManager(izu_ptr<ireStyleManager>& out) override {
    return make("ireSpecFactory::createStyleManager", out, [] { return NewStyleManager(); });
  }
  int32_t createStyle(izu_ptr<ireStyleSpec>& out) override {
    return make("ireSpecFactory::createStyle", out, [] { return NewStyle(); });
  }
  int32_t createPageDict(izu_ptr<irePageDictSpec>& out) override {
    return make("ireSpecFactory::createPageDict", out, [] { return NewPageDict(); });
  }
  int32_t createPageDef(izu_ptr<irePageDefSpec>& out) override {
    return make("ireSpecFactory::createPageDef", out, [] { return NewPageDef(); });
  }
  int32_t createElement(int32_t kind, izu_ptr<ireElementSpec>& out) override {
    if (!ElementKindName(kind)) {
      out.release();
      enter("ireSpecFactory::createElement", [&] { return std::to_string(kind); });
      return -1;
    }
    return make(
        "ireSpecFactory::createElement", out, [&] { return new EngElement(kind); },
        [&] { return std::to_string(kind); });
  }
  int32_t createPropertyMap(izu_ptr<irePropertyMapSpec>& out) override {
    return make("ireSpecFactory::createPropertyMap", out, [] { return new PropertyMapObject; });
  }
  int32_t createPlugInfo(izu_ptr<irePlugInfoSpec>& out) override {
    return make("ireSpecFactory::createPlugInfo", out, [] { return NewPlugInfo(); });
  }
  int32_t createAxis(izu_ptr<ireAxisSpec>& out) override {
    return make("ireSpecFactory::createAxis", out, [] { return NewAxis(); });
  }
  int32_t createBreak(int32_t breakId, izu_ptr<ireBreakSpec>& out) override {
    return make(
        "ireSpecFactory::createBreak", out, [&] { return NewBreak(breakId); },
        [&] { return std::to_string(breakId); });
  }
  int32_t createColInfo(izu_ptr<ireLayoutInfoSpec>& out) override {
    return make("ireSpecFactory::createColInfo", out, [] { return NewColInfo(); });
  }
  int32_t createRowInfo(izu_ptr<ireLayoutInfoSpec>& out) override {
    return make("ireSpecFactory::createRowInfo", out, [] { return NewRowInfo(); });
  }
  int32_t createDataSpec(izu_ptr<ireDataSpec>& out) override {
    return make("ireSpecFactory::createDataSpec", out, [] { return NewDataSpec(); });
  }
  int32_t createDataContext(izu_ptr<ireDataContextSpec>& out) override {
    return make("ireSpecFactory::createDataContext", out, [] { return NewDataContext(); });
  }
  int32_t createDataExpr(izu_ptr<ireDataExprSpec>& out) override {
    return make("ireSpecFactory::createDataExpr", out, [] { return NewDataExpr(); });
  }
  int32_t createGAxisLabel(izu_ptr<ireGAxisLabelSpec>& out) override {
    return make("ireSpecFactory::createGAxisLabel", out, [] { return NewGAxisLabel(); });
  }
  int32_t createGData(izu_ptr<ireGDataSpec>& out) override {
    return make("ireSpecFactory::createGData", out, [] { return NewGData(); });
  }
  int32_t createGAxis(izu_ptr<ireGAxisSpec>& out) override {
    return make("ireSpecFactory::createGAxis", out, [] { return NewGAxis(); });
  }
  int32_t createGBody(izu_ptr<ireGBodySpec>& out) override {
    return make("ireSpecFactory::createGBody", out, [] { return NewGBody(); });
  }
  int32_t createGTitle(izu_ptr<ireGTitleSpec>& out) override {
    return make("ireSpecFactory::createGTitle", out, [] { return NewGTitle(); });
  }
  int32_t createAlerterDict(izu_ptr<ireAlerterDictSpec>& out) override {
    return make("ireSpecFactory::createAlerterDict", out, [] { return NewAlerterDict(); });
  }
  int32_t createAlerter(int32_t id, izu_ptr<ireAlerterSpec>& out) override {
    return make(
        "ireSpecFactory::createAlerter", out, [&] { return NewAlerter(id); },
        [&] { return std::to_string(id); });
  }
  int32_t createAltStyle(izu_ptr<ireAltStyleSpec>& out) override {
    return make("ireSpecFactory::createAltStyle", out, [] { return NewAltStyle(); });
  }
};

void Install() {
  vplib::RegisterClass("CLSID_RE_SPECFACTORY", [](izu_ptr<izuUnknown>& out) -> int32_t {
    auto* f = new SpecFactory;
    out.attach(static_cast<ireSpecFactory*>(f));
    return 0;
  });
  InstallResources();
}

namespace {
const bool g_installed = (Install(), true);
}

}  // namespace reengine
