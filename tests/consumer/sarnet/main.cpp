// Parses a document from a string with CSarnet and reads an element by name and ordinal.
#include <sarnet/sarnet.h>

#include <cstdio>

namespace {

int Read(CSarnet& doc) {
  if (doc.ParseXMLStream("<inventory><item sku=\"A1\">bolt</item><item sku=\"B2\">nut</item>"
                         "</inventory>") != 0) {
    std::puts("sarnet consumer: the document was not parsed");
    return 1;
  }
  element second;
  if (doc.GetElementCountByName("item") != 2 || doc.GetElementContent("item", 2, second) != 0 ||
      second.text != "nut") {
    std::puts("sarnet consumer: unexpected elements");
    return 1;
  }
  std::puts("sarnet consumer: document read");
  return 0;
}

}  // namespace

int main() {
  int rc = 1;
  {
    CSarnet doc;
    if (doc.Initial() != 0) {
      std::puts("sarnet consumer: the DOM library cannot be initialised");
      return 1;
    }
    rc = Read(doc);
  }
  CSarnet().Finitial();
  return rc;
}
