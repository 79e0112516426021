// morvane_bind [--trace] <configuration.xml>...
// Binds each configuration file into the component's model, as a host does before an export
// run, and prints the data sets, tables, columns and relationships it bound.  Log lines of the
// component go to standard output, prefixed with "log| ".
#include <cstring>
#include <iostream>
#include <string>

#include <morvane/singleton_global.h>
#include <morvane/binder.h>
#include <morvane/cxmodel.h>
#include "keelson/msgservice.h"

using namespace automation;
using namespace morvane;

namespace {

std::string U8(const Bstr& s) { return ToUtf8(s); }
const char* YesNo(VBool b) { return b ? "yes" : "no"; }

class PrefixedLog : public keelson::IProcessMsgService {
 public:
  int32_t ShowMsg(Bstr& line) override {
    std::cout << "log| " << U8(line) << "\n";
    return 0;
  }
};

// The host's side of the binding: one line per bound object.
class HostSink : public IBindXmlCfgEvent {
 public:
  void BindXmlCfgObj(Bstr& xmlTagName, ObjRef& cfgObj) override {
    Bstr name;
    // A bound object may have no name to read. The failed lookup is swallowed here so that the
    // binding goes on, and name stays empty, which drops the quoted part from the line.
    try {
      name = GetProperty(cfgObj, u"name").ToBstr();
    } catch (const AutomationError&) {
    }
    std::cout << "  bound " << U8(xmlTagName) << (name.empty() ? "" : " \"" + U8(name) + "\"")
              << " as " << U8(cfgObj->TypeName()) << "\n";
  }
};

// Walks the bound model from the outside in: each data set, its tables with their columns, then
// the relationships with their key pairs. List items are held untyped, so each is converted with
// ToObjectOf before its getters can be used.
void PrintDataSets(CXBizDataSetList& list) {
  for (const auto& e : *list.get_BizDataSetList()) {
    auto ds = e.item.ToObjectOf<CXBizDataSet>();
    std::cout << "data set " << U8(ds->get_name()) << " (caption \"" << U8(ds->get_caption())
              << "\", xmlName " << U8(ds->get_xmlName()) << ", root element "
              << YesNo(ds->get_IsHaveRootElement()) << ", split per main record "
              << YesNo(ds->get_IsSplitMainTblRecord()) << ")\n";
    for (const auto& te : *ds->get_BizDataTableList()) {
      auto t = te.item.ToObjectOf<CXBizDataTable>();
      std::cout << "  table " << U8(t->get_name()) << " (caption \"" << U8(t->get_caption())
                << "\", xmlName " << U8(t->get_xmlName()) << ", main "
                << YesNo(t->get_MainTableFlag()) << ", required " << YesNo(t->get_IsRequiredFlag())
                << ")\n";
      for (const auto& ce : *t->get_ColumnList()) {
        auto c = ce.item.ToObjectOf<CXColumn>();
        std::cout << "    column " << c->get_SortIndex() << " " << U8(c->get_name()) << " xmlName "
                  << U8(c->get_xmlName());
        // Optional settings are printed only when they differ from the plain case, so a column
        // line without "not-nillable" means that the column is nillable.
        if (!c->get_dbField().empty()) std::cout << " dbField " << U8(c->get_dbField());
        if (!c->get_dataType().empty()) std::cout << " type " << U8(c->get_dataType());
        if (!c->get_IsNillable()) std::cout << " not-nillable";
        std::cout << "\n";
        // A column with an export method is tried out on three values: empty, a digit and letters.
        // The try block sits inside the loop, so a sample the method rejects does not keep the
        // next one from running.
        if (!c->get_exportMethodName().empty()) {
          Bstr moment = u"XML";
          for (const char16_t* sample : {u"", u"1", u"abc"}) {
            Bstr value = sample;
            std::string shown;
            try {
              // The opening quote goes in before the call that may throw. The handler therefore
              // assigns to shown instead of appending, which discards the half-built text: a
              // result of 1 prints as "1" in quotes, a failure as bare error text.
              shown.push_back('"');
              shown += U8(c->GetExportFieldValue(moment, value));
              shown.push_back('"');
            } catch (const AutomationError& err) {
              shown = "error " + std::to_string(err.number()) + " " + err.what();
            }
            std::cout << "      " << U8(c->get_exportMethodName()) << "(\"" << U8(sample)
                      << "\") -> " << shown << "\n";
          }
        }
      }
    }
    for (const auto& re : *ds->get_RelationshipList()) {
      auto r = re.item.ToObjectOf<CXRelationShip>();
      std::cout << "  relationship " << U8(r->get_name()) << ": " << U8(r->get_parent()) << " -> "
                << U8(r->get_child());
      if (!r->get_linkType().empty()) std::cout << " (" << U8(r->get_linkType()) << ")";
      // Key pairs continue the relationship's own line, so the line break is written only after
      // this loop, and also when there are no keys.
      for (const auto& ke : *r->get_KeyList()) {
        auto k = ke.item.ToObjectOf<CXKey>();
        std::cout << " [" << U8(k->get_parent()) << " = " << U8(k->get_child()) << "]";
      }
      std::cout << "\n";
    }
  }
}

}  // namespace

// Handles the arguments one by one; a file that fails sets the exit status to 1 but does not stop
// the files after it.
int main(int argc, char** argv) {
  bool trace = false;
  int status = 0;
  auto global = std::make_shared<CSingletonGlobal>();
  // Installed before the first loader exists, so that log lines from loading the first file
  // already get the prefix.
  global->SetProcessMsgService(std::make_shared<PrefixedLog>());
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0) {
      // The switch holds from its position onward: "a.xml --trace b.xml" traces b.xml only.
      trace = true;
      continue;
    }
    std::cout << "== " << argv[i] << "\n";
    try {
      auto loader = std::make_shared<CMorvane>();
      Bstr path = FromUtf8(argv[i]);
      if (!loader->Init(path)) {
        status = 1;
        continue;
      }
      if (trace) {
        // Tracing costs an extra pass. The same loader first drives the test sink, whose result is
        // ignored, and then parses again for the binder.
        std::shared_ptr<IMorvaneEvent> tracer = std::make_shared<CMorvaneEvent_Test>();
        loader->Parser(tracer);
      }
      auto binder = std::make_shared<CMorvaneEvent_Node2Object>();
      // Kept under its concrete type because the host sink is attached through it; Parser then
      // takes it as an IMorvaneEvent. HostSink's lines appear while Parser runs, ahead of the
      // summary from PrintDataSets.
      binder->putref_bindEvent(std::make_shared<HostSink>());
      std::shared_ptr<IMorvaneEvent> sink = binder;
      ObjRef result = loader->Parser(sink);
      // The cast gives null both for an empty result and for an object of another type; the else
      // branch tells the two apart.
      if (auto list = std::dynamic_pointer_cast<CXBizDataSetList>(result))
        PrintDataSets(*list);
      else
        std::cout << "bound: " << (result ? U8(result->TypeName()) : std::string("nothing"))
                  << "\n";
    } catch (const AutomationError& e) {
      std::cout << "error " << e.number() << ": " << e.what() << "\n";
      status = 1;
    }
  }
  // Loaders, binders and results are local to the loop body, so they are already gone when the
  // thread's state is released.
  ReleaseThreadState();
  return status;
}
