/*
 * Builds element trees in memory from parser events and hands them out through two factories
 * registered by name. A TreeSubParser keeps a stack of open DataElements: a start event links a
 * new element to its parent and pushes it, text goes to the top, an end event pops. The root
 * leaves through EndRootElement as an itqXmlElement, and a containing TreeSubParser can take it in
 * again through ParsedIzuElement. The factory operations first consult a mutex-guarded set of
 * names that tests force to fail. Registration runs during static initialization, so shared state
 * is created on first use.
 */
#include "qx4m/qx4m.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "ver18e/utf.h"
#include "vplib/registry.h"

namespace qx4m {
namespace {

std::atomic<int64_t> g_live{0};
struct State {
  std::mutex lock;
  std::set<std::string> failing;
  std::vector<bool> forms;
};
// The State is allocated on first call and never freed, so code that runs during static
// initialization or at process exit still finds a usable mutex and set.
State& state() {
  static State* s = new State;
  return *s;
}
bool Failing(const char* op) {
  std::lock_guard<std::mutex> g(state().lock);
  return state().failing.count(op) > 0;
}

std::string Quote(const std::u16string& s) {
  std::string q(1, '"');
  q += ver18e::Utf16ToUtf8(s);
  q += '"';
  return q;
}

class DataElement final : public itqXmlElement, public iqx4maElement, public izuDumpable {
 public:
  DataElement() { ++g_live; }
  ~DataElement() { --g_live; }
  // Each base has its own address inside the object, so the matching cast must be stored, not
  // `this` itself. A request for izuUnknown is answered through iqx4maElement, which gives one
  // fixed pointer to compare for identity. An unknown id leaves *out null and adds no reference.
  int32_t QueryInterface(const izuID& id, void** out) override {
    *out = nullptr;
    if (id.is(izuUnknown::izu_iid) || id.is(iqx4maElement::izu_iid))
      *out = static_cast<iqx4maElement*>(this);
    else if (id.is(itqXmlElement::izu_iid))
      *out = static_cast<itqXmlElement*>(this);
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
    if (r) return r;
    // Elements whose last reference goes while another element of this thread is being
    // destroyed wait for it: a deep tree does not nest one destructor per level.  They go
    // depth first, each element's children in order, as nested destructors would take them.
    Reaper& reaper = t_reaper;
    reaper.pending.push_back(this);
    if (reaper.active) return 0;
    reaper.active = true;
    // The flag has to drop whenever this scope is left. If it stayed set, later releases on this
    // thread would queue their elements and return, and nothing would delete them.
    struct Done {
      Reaper& reaper;
      ~Done() { reaper.active = false; }
    } done{reaper};
    while (!reaper.pending.empty()) {
      DataElement* next = reaper.pending.back();
      reaper.pending.pop_back();
      // Deleting `next` releases its children, and those that reach zero land above `before` in
      // release order. Reversing just that part puts the first one on top: with X waiting and A, B
      // released, X A B becomes X B A, so A is taken next and X last.
      const size_t before = reaper.pending.size();
      delete next;
      std::reverse(reaper.pending.begin() + static_cast<std::ptrdiff_t>(before),
                   reaper.pending.end());
    }
    return 0;
  }
  ucs2string getTagName() override { return ucs2string(m_tag); }
  int32_t setTagName(const char16_t* name) override {
    if (!name) return -1;
    m_tag = name;
    return 0;
  }
  uint32_t getAttributeCount() override { return static_cast<uint32_t>(m_atts.size()); }
  int32_t getAttribute(uint32_t i, ucs2string& name, ucs2string& value) override {
    if (i >= m_atts.size()) return -1;
    name = ucs2string(m_atts[i].first);
    value = ucs2string(m_atts[i].second);
    return 0;
  }
  ucs2string getText() override { return ucs2string(m_text); }
  uint32_t getChildCount() override { return static_cast<uint32_t>(m_children.size()); }
  // `out` is emptied before the index check, so an index past the end returns -1 with a null
  // pointer rather than the caller's previous child.
  int32_t getChild(uint32_t i, izu_ptr<iqx4maElement>& out) override {
    out.release();
    if (i >= m_children.size()) return -1;
    out = m_children[i];
    return 0;
  }
  void dump(std::string& out, int indent) override {
    // Depth first with a stack of its own (each element's children pushed in reverse, so they
    // come off in order); elements of another kind print their own dump where they stand.
    std::vector<std::pair<iqx4maElement*, int>> pending{{this, indent}};
    while (!pending.empty()) {
      auto [element, at] = pending.back();
      pending.pop_back();
      // The child list holds interface pointers, so another implementation may sit in it. The cast
      // gives null for those; they are asked for izuDumpable and left out of the dump when they do
      // not offer it.
      auto* e = dynamic_cast<DataElement*>(element);
      if (!e) {
        izu_ptr<izuDumpable> d;
        if (izu_QueryInto(element, izu_IdOf<izuDumpable>(), d) >= 0) d->dump(out, at);
        continue;
      }
      std::string pad(static_cast<size_t>(at), ' ');
      out += pad + ver18e::Utf16ToUtf8(e->m_tag);
      for (const auto& a : e->m_atts) {
        out += ' ';
        out += ver18e::Utf16ToUtf8(a.first);
        out += '=';
        out += Quote(a.second);
      }
      if (!e->m_text.empty()) {
        out += " text=";
        out += Quote(e->m_text);
      }
      out += "\n";
      for (auto c = e->m_children.rbegin(); c != e->m_children.rend(); ++c)
        pending.emplace_back(c->get(), at + 2);
    }
  }

  std::u16string m_tag;
  std::vector<std::pair<std::u16string, std::u16string>> m_atts;
  std::u16string m_text;
  std::vector<izu_ptr<iqx4maElement>> m_children;

 private:
  // One per thread, so the queue needs no lock although the reference counts themselves are
  // atomic.
  struct Reaper {
    bool active = false;
    std::vector<DataElement*> pending;
  };
  static thread_local Reaper t_reaper;
  // Starts at 1: whoever creates the element already owns a reference and takes it over with
  // attach.
  std::atomic<uint32_t> m_refs{1};
};
thread_local DataElement::Reaper DataElement::t_reaper;

// Reads any subtree under one of its roots into DataElement trees.
class TreeSubParser final : public TessaroTools::tqXmlSubParser {
 public:
  TreeSubParser(const std::vector<std::u16string>& roots, bool serverForm)
      : m_roots(roots), m_serverForm(serverForm) {
    ++g_live;
  }
  ~TreeSubParser() override { --g_live; }
  // The pointers reach into m_roots, which does not change after construction, so they stay valid
  // as long as this sub-parser lives.
  int32_t GetRootTags(std::vector<const char16_t*>& list) override {
    list.clear();
    for (const auto& r : m_roots) list.push_back(r.c_str());
    return 0;
  }
  int32_t Initialize(TessaroTools::tqCompositeQuillet&) override { return 0; }
  void Clear() override { m_stack.clear(); }
  // Clearing first drops what an aborted parse left behind; otherwise the new root would become a
  // child of a stale element.
  void StartRootElement(const char16_t* name, const ZuXmlAttributeValue* atts) override {
    m_stack.clear();
    open(name, atts);
  }
  void StartElement(const char16_t* name, const ZuXmlAttributeValue* atts) override {
    open(name, atts);
  }
  // Pieces are joined on the innermost open element, so text around a child loses its position:
  // `a<b/>c` gives the outer element the text "ac".
  void CharacterData(const char16_t* text, int32_t length) override {
    if (!m_stack.empty() && length > 0)
      m_stack.back()->m_text.append(text, static_cast<size_t>(length));
  }
  // The name is not compared. The root stays at the bottom of the stack until EndRootElement takes
  // it, so a surplus end tag cannot lose the tree.
  void EndElement(const char16_t*) override {
    if (m_stack.size() > 1) m_stack.pop_back();
  }
  // Takes the bottom of the stack, not the top, so the root comes out even when inner elements are
  // still open. The local reference keeps the tree alive while the stack is cleared. With no open
  // root, `out` is left as it was.
  void EndRootElement(const char16_t*, izu_ptr<itqXmlElement>& out) override {
    if (m_stack.empty()) return;
    izu_ptr<iqx4maElement> root = m_stack.front();
    m_stack.clear();
    izu_QueryInto(root.get(), izu_IdOf<itqXmlElement>(), out);
  }
  // Adds an element finished by another sub-parser as a child of the innermost open element, which
  // keeps document order. A null element, or one without iqx4maElement, is dropped.
  void ParsedIzuElement(const izu_ptr<itqXmlElement>& element) override {
    if (m_stack.empty() || !element) return;
    izu_ptr<iqx4maElement> e;
    if (izu_QueryInto(element.get(), izu_IdOf<iqx4maElement>(), e) >= 0)
      m_stack.back()->m_children.push_back(e);
  }
  const char16_t* GetTagName(int32_t) override { return u""; }
  int32_t GetCurrentTag() override { return static_cast<int32_t>(m_stack.size()); }
  bool serverForm() const { return m_serverForm; }

 private:
  // Links the element to its parent at its start tag, not at its end. Parent and stack then hold a
  // reference each, so popping the stack leaves the element alive in the tree. A null name or
  // value is stored as empty text, and a null attribute list counts as no attributes.
  void open(const char16_t* name, const ZuXmlAttributeValue* atts) {
    izu_ptr<DataElement> e;
    e.attach(new DataElement);
    e->m_tag = name ? name : u"";
    for (const ZuXmlAttributeValue* a = atts; a && a->name; ++a)
      e->m_atts.emplace_back(a->name, a->value ? a->value : u"");
    if (!m_stack.empty()) m_stack.back()->m_children.push_back(izu_ptr<iqx4maElement>(e.get()));
    m_stack.push_back(e);
  }
  std::vector<std::u16string> m_roots;
  bool m_serverForm;
  std::vector<izu_ptr<DataElement>> m_stack;
};

template <class I>
class Simple : public I {
 public:
  Simple() { ++g_live; }
  // Must be virtual because Release deletes through Simple<I>, not through the final class.
  virtual ~Simple() { --g_live; }
  int32_t QueryInterface(const izuID& id, void** out) override {
    *out = nullptr;
    if (id.is(izuUnknown::izu_iid) || id.is(I::izu_iid)) {
      *out = static_cast<I*>(this);
      AddRef();
      return 0;
    }
    return IZU_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++m_refs; }
  uint32_t Release() override {
    uint32_t r = --m_refs;
    if (!r) delete this;
    return r;
  }

 private:
  std::atomic<uint32_t> m_refs{1};
};

class Converter final : public Simple<iqx4mFormulaConverter> {
 public:
  // The formula is replaced only on success; a forced failure leaves the caller's text unchanged.
  int32_t convertFormula(ucs2string& formula) override {
    if (Failing("convertFormula")) return IZU_E_FAIL;
    std::u16string c = ConvertedForm(formula.view());
    formula.assign_helper(c.data(), c.size());
    return 0;
  }
};
class Output final : public Simple<iqx4mFactoryOutput> {};

class Factory final : public Simple<iqx4mFactory> {
 public:
  int32_t createFormulaConverter(izu_ptr<iqx4mFormulaConverter>& conv,
                                 izu_ptr<iqx4mFactoryOutput>& output) override {
    conv.release();
    output.release();
    if (Failing("createFormulaConverter")) return IZU_E_FAIL;
    conv.attach(new Converter);
    output.attach(new Output);
    return 0;
  }
  int32_t createFirstSubParser(bool serverForm, TessaroTools::tqXmlSubParser*& out) override {
    return make("createFirstSubParser", FirstRoots(), serverForm, out);
  }
  int32_t createSecondSubParser(bool serverForm, TessaroTools::tqXmlSubParser*& out) override {
    return make("createSecondSubParser", SecondRoots(), serverForm, out);
  }

 private:
  // Failing takes the same non-recursive mutex, so it must have returned before the block below
  // locks it. A forced failure leaves `out` null and records no form.
  int32_t make(const char* op, const std::vector<std::u16string>& roots, bool form,
               TessaroTools::tqXmlSubParser*& out) {
    out = nullptr;
    if (Failing(op)) return IZU_E_FAIL;
    {
      std::lock_guard<std::mutex> g(state().lock);
      state().forms.push_back(form);
    }
    out = new TreeSubParser(roots, form);
    return 0;
  }
};

class ElemFactory final : public Simple<iqx4maElemFactory> {
 public:
  int32_t createElement(izu_ptr<iqx4maElement>& out) override {
    out.release();
    if (Failing("createElement")) return IZU_E_FAIL;
    out.attach(new DataElement);
    return 0;
  }
};

}  // namespace

void Install() {
  vplib::RegisterClass("QX4M_FACTORY", [](izu_ptr<izuUnknown>& out) -> int32_t {
    out.attach(static_cast<iqx4mFactory*>(new Factory));
    return 0;
  });
  vplib::RegisterClass("QX4MA_ELEM_FACTORY", [](izu_ptr<izuUnknown>& out) -> int32_t {
    out.attach(static_cast<iqx4maElemFactory*>(new ElemFactory));
    return 0;
  });
}

// Built on first call, so it is ready even when used during another file's static initialization.
const std::vector<std::u16string>& FirstRoots() {
  static const std::vector<std::u16string> r = {u"DATA_BLOCK", u"DATA_REPORT"};
  return r;
}
const std::vector<std::u16string>& SecondRoots() {
  static const std::vector<std::u16string> r = {u"DATA_AXIS", u"DATA_BREAK", u"DATA_ALERTER_CONDS"};
  return r;
}
int64_t LiveObjects() { return g_live.load(); }

// Spaces and tabs are removed everywhere, inside quoted parts too, while line breaks stay: "=A +
// 1" becomes "cf:=A+1". The prefix is added unconditionally, so converting a result again gives
// "cf:cf:=A+1".
std::u16string ConvertedForm(std::u16string_view text) {
  std::u16string out = u"cf:";
  for (char16_t c : text)
    if (c != u' ' && c != u'\t') out.push_back(c);
  return out;
}

void SetFailing(const std::string& op, bool failing) {
  std::lock_guard<std::mutex> g(state().lock);
  if (failing)
    state().failing.insert(op);
  else
    state().failing.erase(op);
}
// Also forgets the recorded sub-parser forms, so read CreatedSubParserForms before calling this.
void ResetFailures() {
  std::lock_guard<std::mutex> g(state().lock);
  state().failing.clear();
  state().forms.clear();
}
std::vector<bool> CreatedSubParserForms() {
  std::lock_guard<std::mutex> g(state().lock);
  return state().forms;
}

namespace {
// The comma expression is there for its side effect: initializing the constant runs Install.
const bool g_installed = (Install(), true);
}

}  // namespace qx4m
