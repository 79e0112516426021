// sarnet: parse a string or a file, query, edit, write.
//
// Contract: 0 success, -1 failure (also for every exception from the DOM library), -2 when the
// DOM library cannot start, or a count or length; records come back null when not found.
#include <memory>
#include <string>

#include "driver.h"
#include <sarnet/sarnet.h>

namespace {

using oomdrive::Outcome;

// The sample has every element and attribute the operation asks for, so a null record or an
// empty value is the failure of that lookup.
bool g_lookupFailed = false;

std::string Describe(const element* e) {
  if (!e) {
    g_lookupFailed = true;
    return "(null)";
  }
  return e->name + "[" + e->text + "]" + (e->isLeaf ? "L" : "") + "<" + e->parentName + ">";
}

// Queries, an edit and the written document, as observed text; empty when a call failed.
Outcome Session(CSarnet& s, int32_t rc) {
  oomdrive::Host host;
  g_lookupFailed = false;
  if (rc != 0) return Outcome::Failed("parse " + std::to_string(rc));
  std::string o;
  auto add = [&o](const std::string& s) { o += s + "\n"; };
  const int32_t total = LIB(s.GetTotalElementsCount());
  if (total < 0) return Outcome::Failed("count");
  add("total " + std::to_string(total));
  add("items " + std::to_string(LIB(s.GetElementCountByName("item"))));
  add("first " + Describe(LIB(s.GetFirstElementByName("warehouse"))));
  const std::string path = "inventory\\warehouse\\item";
  add("path " + Describe(LIB(s.GetNodeByPath(path, ""))));
  elementList children;
  const int32_t n = LIB(s.GetAllChildNodeOfElement("warehouse", 1, children));
  add("children " + std::to_string(n));
  for (element* c : children) {
    add("  " + Describe(c));
    delete c;
  }
  if (n < 0) return Outcome::Failed("children");
  attributeList attrs;
  const int32_t na = LIB(s.GetAttributeByName("item", 2, attrs));
  for (attribute* a : attrs) {
    add("  @" + a->name + "=" + a->value);
    delete a;
  }
  if (na < 0) return Outcome::Failed("attributes");
  const std::string sku = LIB(s.GetAttribute("item", 1, "sku"));
  if (sku.empty()) g_lookupFailed = true;
  add("attr " + sku);
  if (g_lookupFailed) return Outcome::Failed("lookup");
  attribute extra("checked", "yes");
  if (LIB(s.AddAttribute("warehouse", 2, extra)) != 0) return Outcome::Failed("add attribute");
  element added;
  added.name = "note";
  added.text = "a & b";
  if (LIB(s.AddElement(added)) != 0) return Outcome::Failed("add element");
  if (LIB(s.ModifyElement("audit", 1, std::string("done"))) != 0) return Outcome::Failed("modify");
  add("total " + std::to_string(LIB(s.GetTotalElementsCount())));
  const std::string out = LIB(s.WriteToStr());
  if (out.empty()) return Outcome::Failed("write");
  add(out);
  std::string mem;
  if (LIB(s.WriteToMem(mem)) < 0) return Outcome::Failed("write to memory");
  if (mem != out) add("memory differs");
  return Outcome::Ok(o);
}

const bool registered = [] {
  auto xml = std::make_shared<std::string>();
  // Each operation has a parser of its own (a new document releases the parser of the last).
  auto makeSetup = [xml](std::shared_ptr<std::unique_ptr<CSarnet>> parser) {
    return [xml, parser] {
      *xml = oomdrive::Slurp(oomdrive::Source("examples/samples/sarnet/inventory.xml"));
      *parser = std::make_unique<CSarnet>();
      (*parser)->Initial();
    };
  };
  auto parser = std::make_shared<std::unique_ptr<CSarnet>>();
  oomdrive::Add({"sarnet_stream", makeSetup(parser), [xml, parser] {
                   CSarnet& s = **parser;
                   return Session(s, s.ParseXMLStream(*xml));
                 }});
  auto path =
      std::make_shared<std::string>(oomdrive::Source("examples/samples/sarnet/inventory.xml"));
  auto fileParser = std::make_shared<std::unique_ptr<CSarnet>>();
  oomdrive::Add({"sarnet_file", makeSetup(fileParser), [path, parser = fileParser] {
                   CSarnet& s = **parser;
                   return Session(s, s.ParseXMLFile(*path));
                 }});
  auto newParser = std::make_shared<std::unique_ptr<CSarnet>>();
  oomdrive::Add({"sarnet_new", makeSetup(newParser), [parser = newParser] {
                   CSarnet& s = **parser;
                   element* root = s.CreateNewDOM("inventory");
                   if (!root) return Outcome::Failed("create");
                   element* w = nullptr;
                   {
                     oomdrive::Host host;
                     w = new element;
                     w->name = "warehouse";
                   }
                   if (s.AddElement(w, root) != 0)
                     return Outcome::Failed("add");  // takes the record
                   const std::string out = s.WriteToStr();
                   const int32_t total = s.GetTotalElementsCount();
                   oomdrive::Host host;
                   if (out.empty()) return Outcome::Failed("write");
                   return Outcome::Ok(out + std::to_string(total));
                 }});
  return true;
}();

}  // namespace
