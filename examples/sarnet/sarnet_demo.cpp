// Host program for sarnet: parses an XML file, queries and edits it through CSarnet, and
// writes the result.
//   sarnet_demo <input.xml> <output.xml>
#include <sarnet/sarnet.h>

#include <cstdio>
#include <string>

namespace {

// Two overloads print a label padded to 44 columns and a value. Numbers come here; text, including
// a literal, goes to the string form and is shown in quotes.
void Show(const char* what, long value) { std::printf("%-44s %ld\n", what, value); }
void Show(const char* what, const std::string& value) {
  std::printf("%-44s \"%s\"\n", what, value.c_str());
}

// Expects an initialised CSarnet. Only a failed parse or write makes it return 1; the results of
// queries and edits are printed and otherwise ignored.
int Run(CSarnet& xml, const std::string& input, const std::string& output) {
  if (xml.ParseXMLFile(input) != 0) {
    std::printf("cannot parse %s\n", input.c_str());
    return 1;
  }
  std::printf("parsed %s\n", input.c_str());
  Show("elements in the document", xml.GetTotalElementsCount());
  Show("elements named item", xml.GetElementCountByName("item"));
  Show("sku of item 2", xml.GetAttribute("item", 2, "sku"));
  Show("attributes of item 3", xml.GetAttributeCount("item", 3));

  // A path that finds nothing gives null, so the block is skipped. The element is used in place
  // and not deleted here, unlike the records in the children list below.
  if (element* w1 = xml.GetNodeByPath("inventory\\warehouse", "")) {
    Show("first warehouse by path", w1->attributes.empty() ? "" : w1->attributes[0]->value);
    int n = 0;
    // Follows the links from the first child to the last sibling, so a warehouse without children
    // counts 0.
    for (element* it = w1->firstChild; it != nullptr; it = it->next_sibling()) ++n;
    Show("items linked under it", n);
  }
  if (element* name = xml.GetNodeByPath("warehouse\\item", "name"))
    Show("warehouse\\item name", name->text);

  elementList children;
  Show("children of warehouse 2", xml.GetAllChildNodeOfElement("warehouse", 2, children));
  for (element* c : children) {
    std::printf("  <%s> under <%s>, %zu attribute(s)\n", c->name.c_str(), c->parentName.c_str(),
                c->attributes.size());
    // The pointers left in children dangle after this loop, so the list must not be read again.
    delete c;  // records in a caller's list belong to the caller
  }

  std::printf("edits:\n");
  attribute checked("checked", "yes");
  attribute qty("qty", "0");
  Show("  ModifyAttributeValue item 2 qty=0", xml.ModifyAttributeValue("item", 2, qty));
  Show("  AddAttribute audit checked=yes", xml.AddAttribute("audit", 1, checked));
  Show("  ModifyElement audit", xml.ModifyElement("audit", 1, std::string("done")));

  element added;
  added.name = "item";
  added.text = "";
  added.attributes.push_back(new attribute("sku", "B-950"));
  added.attributes.push_back(new attribute("qty", "7"));
  added.parentName = "warehouse";
  // The name "warehouse" alone does not say which warehouse is meant. The pointer does: it is the
  // sibling that follows the first one.
  added.parent = xml.GetNodeByPath("inventory", "warehouse")->next_sibling();
  Show("  AddElement item B-950 under warehouse 2", xml.AddElement(added));
  // Taken after the addition and before the removal, so this count includes the new item and also
  // item 1.
  Show("  elements named item now", xml.GetElementCountByName("item"));
  Show("  RemoveElement item 1", xml.RemoveElement("item", 1));
  Show("  elements in the document now", xml.GetTotalElementsCount());

  if (xml.WriteToFile(output) != 0) {
    std::printf("cannot write %s\n", output.c_str());
    return 1;
  }
  // The text comes from the document in memory, not from reading the file back.
  std::printf("written to %s:\n%s\n", output.c_str(), xml.WriteToStr().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <input.xml> <output.xml>\n", argv[0]);
    return 2;
  }
  int rc = 1;
  {
    CSarnet xml;
    if (xml.Initial() != 0) {
      std::fprintf(stderr, "the DOM library cannot be initialised\n");
      return 1;
    }
    rc = Run(xml, argv[1], argv[2]);
  }
  // The working object is already destroyed, so a temporary one is made just to reach Finitial.
  CSarnet().Finitial();  // after every CSarnet is gone
  return rc;
}
