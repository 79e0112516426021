// sarnet's round for the thread-safety suites: an object of its own parses, queries, edits and
// writes, with Initial and Finitial around it as a host does.
#pragma once

#include <cstdio>
#include <qxtest/files.h>
#include <qxtest/tempdir.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <sarnet/sarnet.h>

namespace sarnet_rounds {

namespace fs = std::filesystem;

const std::string kLibrary =
    std::string(QX_SOURCE_ROOT) + "/tests/sarnet/core/fixtures/library.xml";
const std::string kInventory =
    std::string(QX_SOURCE_ROOT) + "/examples/samples/sarnet/inventory.xml";

// Parse, queries, edits and the three writers of one object.
inline std::string SarnetRound(const std::string& tag) {
  std::string out;
  CSarnet s;
  out += "initial " + std::to_string(s.Initial());
  const int32_t parsed = s.ParseXMLFile(kLibrary);
  out += " parse " + std::to_string(parsed);
  // For the library file the suite expects a total of 16, 3 books and the language "en", all taken
  // before the edits below change the document.
  out += " total " + std::to_string(s.GetTotalElementsCount());
  out += " books " + std::to_string(s.GetElementCountByName("book"));
  out += " lang " + s.GetAttribute("book", 1, "lang");
  // The path names the parent elements, separated by backslashes, and the second argument names
  // the element wanted below them. A null result is written as "none".
  element* year = s.GetNodeByPath("library\\shelf\\book", "year");
  out += " path " + (year ? year->text : std::string("none"));
  elementList children;
  const int32_t n = s.GetAllChildNodeOfElement("shelf", 2, children);
  // Both the returned count and the names go into the text, so a list that disagrees with its
  // count shows up.
  out += " children " + std::to_string(n);
  for (element* e : children) out += " " + e->name;
  for (element* e : children) delete e;  // the caller's records
  // The ampersand here and the angle bracket in the title below must be escaped in XML, so the
  // written text also covers the writers' escaping.
  attribute added("checked", "yes & no");
  out += " add " + std::to_string(s.AddAttribute("book", 2, added));
  attribute changed("code", "S9");
  out += " modify " + std::to_string(s.ModifyAttributeValue("shelf", 1, changed));
  out += " text " + std::to_string(s.ModifyElement("title", 3, std::string("Ubik <2>")));
  out += " remove " + std::to_string(s.RemoveElement("magazine", 1));
  // Counted again after the removal, to be read against the first total.
  out += " total " + std::to_string(s.GetTotalElementsCount());
  // Taken after the last edit; the output of the other two writers is compared with this text.
  const std::string text = s.WriteToStr();
  std::string mem;
  out += " mem " + std::to_string(s.WriteToMem(mem)) + (mem == text ? " same" : " differs");
  // The tag gives each round a directory name of its own, so threads can all use the file name
  // round.xml.
  const qxtest::TempDir temp("sarnet-threads-" + tag);
  const fs::path file = temp / "round.xml";
  // Kept apart from the expression below, where the file might otherwise be read before it is
  // written.
  const int32_t written = s.WriteToFile(file.string());
  out +=
      " file " + std::to_string(written) + (qxtest::ReadFile(file) == text ? " same" : " differs");
  out += "\n" + text + "\n";
  // The edited object is used again without being recreated, so the second total also tells
  // whether parsing replaced the earlier document.
  const int32_t second = s.ParseXMLFile(kInventory);
  out += "second " + std::to_string(second) + " " + std::to_string(s.GetTotalElementsCount());
  element* root = s.CreateNewDOM("fresh");
  out += " created " + (root ? root->name : std::string("none")) + " " + s.WriteToStr();
  // Called through a temporary object; s is still alive here and is destroyed only as the function
  // returns.
  out += " finitial " + std::to_string(CSarnet().Finitial());
  return out;
}

}  // namespace sarnet_rounds
