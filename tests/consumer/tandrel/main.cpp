// Loads a document from text through tandrel's DOM wrapper and reads an attribute of a child.
#include <tandrel/TvDom.h>

#include <cstdio>

#include "brindle/String.h"

int main() {
  // Starts as a nonzero value, so a load that never writes the code counts as failed.
  int error = -1;
  TvDomRootElement* root = LoadDOMData(
      u"<library owner=\"lab\"><story title=\"The Fox\" pages=\"12\"/></library>", &error);
  if (root == nullptr || error != 0) {
    std::printf("tandrel consumer: LoadDOMData failed (%d)\n", error);
    return 1;
  }
  int status = 1;
  brindle::String name, title;
  int pages = 0;
  TvDomElement* story = root->FindSubElement(u"story");
  // The root name is read first so that the failure message can show it. The null test on story
  // comes before its attributes are read.
  if (root->GetName(name) && name == u"library" && story != nullptr &&
      story->GetTextAttribute(u"title", title) && title == u"The Fox" &&
      story->GetIntAttribute(u"pages", pages) && pages == 12) {
    std::puts("tandrel consumer: document read");
    status = 0;
  } else {
    std::printf("tandrel consumer: unexpected document (root %s)\n", name.toUtf8().c_str());
  }
  // The child may be missing, hence the guard. It is released before the root it was found in.
  if (story) story->Release();
  root->Release();
  return status;
}
