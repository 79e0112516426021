// The specification factory "CLSID_RE_SPECFACTORY" and the installation of the engine's classes.
#include <string>

#include "alerters.h"
#include "elements.h"
#include "graph_objects.h"
#include "internal.h"
#include "layout_objects.h"
#include "styles.h"
#include "views.h"
#include "vplib/registry.h"

namespace reengine {

// Creates the engine's specification objects for hosts and registers the factory itself under its
// class name. The create methods hand make an operation name, the caller's out pointer and a small
// maker; make empties the pointer, passes the call through enter and attaches the new object
// unless enter failed. createCommand and createElement check their number first and answer -1
// without reaching make when it is not accepted. At the end, Install registers a maker for the
// factory and installs the resources, and a static initializer runs it while the program loads.
class SpecFactory final : public SpecObject, public ireSpecFactory, public izuDumpable {
 public:
  // Factories live as long as their hosts: outside the pool, so that the pool can start
  // afresh whenever every document is gone.
  static void* operator new(size_t size) { return ::operator new(size); }
  // Has to stay paired with the operator new above: memory taken from the global heap must go back
  // there and not to the pool.
  static void operator delete(void* p, size_t) { ::operator delete(p); }
  SpecFactory() : SpecObject("SPECFACTORY", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) {
      // The class has several interface bases, so the cast chooses which of them stands for
      // izuUnknown. Install casts the same way, so a host that compares identities meets one and
      // the same pointer.
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireSpecFactory*>(this));
      t.add(this, izu_iid_of<ireSpecFactory>(), static_cast<ireSpecFactory*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL
  template <class I, class Make>
  int32_t make(const char* op, izu_ptr<I>& out, Make&& mk) {
    // Creators without arguments come through here with an empty journal text; the call resolves
    // to the four-argument overload below.
    return make(op, out, mk, [] { return std::string(); });
  }
  // `args()` makes the journal's text of the arguments, only when the journal is written.
  template <class I, class Make, class Args>
  int32_t make(const char* op, izu_ptr<I>& out, Make&& mk, Args&& args) {
    // Emptied before enter is asked, so a call that fails leaves the caller with an empty pointer
    // and not with the object from an earlier call.
    out.release();
    int32_t st;
    // The maker runs only past this point, so a refused call creates nothing that would have to be
    // freed.
    if (Failed(enter(op, args), st)) return st;
    auto* o = mk();
    out.attach(static_cast<I*>(o));
    return 0;
  }
  int32_t createMedia(izu_ptr<ireMediaSpec>& out) override {
    return make("ireSpecFactory::createMedia", out, [] { return NewMediaSpec(); });
  }
  int32_t createDocument(izu_ptr<ireDocumentSpec>& out) override {
    return make("ireSpecFactory::createDocument", out, [] { return NewDocument(); });
  }
  int32_t createCommands(izu_ptr<ireRSCommandsSpec>& out) override {
    return make("ireSpecFactory::createCommands", out, [] { return NewCommands(); });
  }
  int32_t createCommand(int32_t action, const ucs2string& cid,
                        izu_ptr<ireRSCommandSpec>& out) override {
    // Only actions 1 to 4 reach NewCommand. With action 5 the out pointer is emptied, enter still
    // receives the text "5," followed by the command id, and the result is -1. What enter returns
    // is dropped here, because the call fails in either case.
    if (action < 1 || action > 4) {
      out.release();
      enter("ireSpecFactory::createCommand",
            [&] { return std::to_string(action) + "," + Text(cid); });
      return -1;
    }
    // Both lambdas capture by reference. That holds because make calls them before it returns,
    // while action and cid are still alive; neither may be kept for later.
    return make(
        "ireSpecFactory::createCommand", out, [&] { return NewCommand(action, cid); },
        [&] { return std::to_string(action) + "," + Text(cid); });
  }
  int32_t createReport(izu_ptr<ireReportSpec>& out) override {
    return make("ireSpecFactory::createReport", out, [] { return NewReport(); });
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
    // The name table doubles as the range check: a kind without a name is refused with -1 after
    // the call has gone through enter, so NewElement sees only kinds that ElementKindName knows.
    if (!ElementKindName(kind)) {
      out.release();
      enter("ireSpecFactory::createElement", [&] { return std::to_string(kind); });
      return -1;
    }
    return make(
        "ireSpecFactory::createElement", out, [&] { return NewElement(kind); },
        [&] { return std::to_string(kind); });
  }
  int32_t createPropertyMap(izu_ptr<irePropertyMapSpec>& out) override {
    return make("ireSpecFactory::createPropertyMap", out, [] { return NewPropertyMap(); });
  }
  int32_t createPlugInfo(izu_ptr<irePlugInfoSpec>& out) override {
    return make("ireSpecFactory::createPlugInfo", out, [] { return NewPlugInfo(); });
  }
  int32_t createAxis(izu_ptr<ireAxisSpec>& out) override {
    return make("ireSpecFactory::createAxis", out, [] { return NewAxis(); });
  }
  // The id goes to NewBreak unchecked, unlike the kind in createElement; a rule about its range
  // would have to live in NewBreak.
  int32_t createBreak(int32_t breakId, izu_ptr<ireBreakSpec>& out) override {
    return make(
        "ireSpecFactory::createBreak", out, [&] { return NewBreak(breakId); },
        [&] { return std::to_string(breakId); });
  }
  // Column and row informations share the interface ireLayoutInfoSpec, so the compiler would not
  // notice if the makers here and in createRowInfo were swapped.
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
  // Each creation makes a factory of its own; no instance is shared between hosts.
  vplib::RegisterClass("CLSID_RE_SPECFACTORY", [](izu_ptr<izuUnknown>& out) -> int32_t {
    auto* f = new SpecFactory;
    out.attach(static_cast<ireSpecFactory*>(f));
    return 0;
  });
  InstallResources();
}

namespace {
// The constant exists only for its initializer, which runs Install during static initialization.
// RegisterClass and InstallResources must therefore work before main and cannot count on statics
// of other source files being constructed already.
const bool g_installed = (Install(), true);
}

}  // namespace reengine
