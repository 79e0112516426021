// ParseXMLStream on arbitrary bytes, then a few queries, an edit and a write to a string.
#include <sarnet/sarnet.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

CSarnet& Parser() {
  static CSarnet* parser = [] {
    auto* p = new CSarnet();
    p->Initial();
    return p;
  }();
  return *parser;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CSarnet& s = Parser();
  const std::string xml(reinterpret_cast<const char*>(data), size);
  if (s.ParseXMLStream(xml) != 0) return 0;
  s.GetTotalElementsCount();
  element* root = s.GetNodeByPath("", "");
  if (root == nullptr) return 0;
  const std::string rootName = root->name;
  s.GetElementCountByName(rootName);
  elementList children;
  s.GetAllChildNodeOfElement(rootName, 1, children);
  std::string path = rootName;
  if (!children.empty()) {
    path += "\\" + children.front()->name;
    attributeList attrs;
    s.GetAttributeByName(children.front()->name, 1, attrs);
    // Each lookup walks the attribute map: a few of them, not one per attribute.
    size_t looked = 0;
    for (attribute* a : attrs) {
      if (++looked <= 64) s.GetAttribute(children.front()->name, 1, a->name);
      delete a;
    }
  }
  for (element* c : children) delete c;
  s.GetNodeByPath(path, "");
  if (root->firstChild != nullptr) s.GetFirstElementByName(root->firstChild->name);
  s.ArrangElementList();
  element added;
  added.name = "fuzz";
  added.text = "t";
  s.AddElement(added);
  s.WriteToStr();
  return 0;
}
