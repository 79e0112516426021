// The parser classes as a host sees them through libquillet.so: owned and deleted through their
// own class or a base, recognised with dynamic_cast and typeid, called with the vptr check on;
// and the library's dynamic symbols that name them are exactly the entry points, destructors and
// type information.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/engine.h"
#include "reengine/resources.h"
#include <quillet/kreskinparser.h>
#include <quillet/kresubparserFont.h>
#include <quillet/kresubparserMedia.h>
#include <quillet/kresubparserRS.h>
#include "vplib/registry.h"

#include <qxtest/files.h>

namespace {

// Drives the exported parsers as a program linked to the shared library would. SetUp installs the
// engine and the query component, and Parse runs one parser inside a fresh composite and hands
// back the result as text. The first two tests hold parsers through a base pointer, compare their
// dynamic type, parse a small document and then delete through the derived class. The last test
// uses a live parser object to find the library file on disk, reads that file's ELF symbol table
// and compares the names of the four parser classes with an exact set.
class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    reengine::Install();
    qx4m::Install();
  }
  // Parses `xml` with `parser` registered; the engine's dump of the result.
  static std::string Parse(reSubParser* parser, const std::string& xml) {
    // The caller keeps the parser: those passed in live in a unique_ptr or on the stack, so the
    // composite, which goes away on return, must not delete them.
    TessaroTools::tqCompositeQuillet composite;
    EXPECT_EQ(composite.Register(parser, false), 0);
    izu_ptr<itqXmlElement> out;
    EXPECT_EQ(composite.ParseMemory(xml.data(), xml.size(), out), 0) << composite.ErrorText();
    // The tree is turned into text before the composite is cleared, so the returned string depends
    // on neither of them.
    std::string dump = reengine::Dump(out.get());
    composite.ClearAll();
    return dump;
  }
};

TEST_F(Host, SubParsersThroughTheirClassesAndTheirBase) {
  struct Case {
    std::unique_ptr<reSubParser> parser;
    const std::type_info& type;
    std::string xml, dumpStart;
  };
  // Case holds a unique_ptr and so can only be moved; a braced list of cases would have to copy
  // them, hence one push_back each.
  std::vector<Case> cases;
  cases.push_back(
      {std::make_unique<SubParseRSXml>(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3)),
       typeid(SubParseRSXml), "<DOCUMENT RSVERSION='2.3'/>", "DOCUMENT"});
  cases.push_back({std::make_unique<SubParseFontXml>(), typeid(SubParseFontXml),
                   "<FONTALIASMANAGER VERSION='1'><FONT NAME='Sans'/></FONTALIASMANAGER>",
                   "FONTALIASMANAGER"});
  cases.push_back({std::make_unique<SubParseMediaXml>(), typeid(SubParseMediaXml),
                   "<MEDIA><PROPERTY NAME='PaperSize'>A4</PROPERTY></MEDIA>", "MEDIA"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.type.name());
    // Dereferencing the base pointer makes typeid look up the dynamic type, so the library's type
    // information has to match the program's.
    EXPECT_EQ(typeid(*c.parser), c.type);
    // rfind with position 0 looks at the start alone: the result is 0 when the dump begins with
    // dumpStart and npos otherwise.
    EXPECT_EQ(Parse(c.parser.get(), c.xml).rfind(c.dumpStart, 0), 0u);
  }
  // Calls through each class itself, then deletes through it.
  auto* rs = dynamic_cast<SubParseRSXml*>(cases[0].parser.get());
  ASSERT_NE(rs, nullptr);
  // A cast to a sibling class has to give null, not just a differently typed pointer.
  EXPECT_EQ(dynamic_cast<SubParseMediaXml*>(cases[0].parser.get()), nullptr);
  std::vector<const char16_t*> roots;
  EXPECT_EQ(rs->GetRootTags(roots), 0);
  EXPECT_EQ(roots.size(), 2u);
  auto* font = dynamic_cast<SubParseFontXml*>(cases[1].parser.get());
  ASSERT_NE(font, nullptr);
  // The same vector is passed again still holding two tags; a size of 1 afterwards, not 3, shows
  // that the call replaces the contents.
  EXPECT_EQ(font->GetRootTags(roots), 0);
  EXPECT_EQ(roots.size(), 1u);
  auto* media = dynamic_cast<SubParseMediaXml*>(cases[2].parser.get());
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(std::u16string(media->GetTagName(2)), u"PROPERTY");
  // release() empties the unique_ptr first, otherwise the vector would delete the same parser
  // again at the end of the test.
  delete static_cast<SubParseRSXml*>(cases[0].parser.release());
  delete static_cast<SubParseFontXml*>(cases[1].parser.release());
  delete static_cast<SubParseMediaXml*>(cases[2].parser.release());
  // On the stack: the complete-object destructor.
  SubParseRSXml local(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  EXPECT_EQ(Parse(&local, "<DOCUMENT RSVERSION='2.3'/>").rfind("DOCUMENT", 0), 0u);
}

TEST_F(Host, SkinParserThroughItsClassAndItsBase) {
  izu_ptr<izuUnknown> created;
  ASSERT_EQ(izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SKINMANAGER"), created), 0);
  izu_ptr<VirEzi::ReportSpec::ireSkinManager> manager;
  ASSERT_GE(
      izu_QueryInto(created.get(), izuID(VirEzi::ReportSpec::ireSkinManager::izu_iid), manager), 0);
  // Created as the derived class but held as ZuQuillet, so the typeid and the cast below both work
  // from the base.
  std::unique_ptr<ZuQuillet> base = std::make_unique<reSkinParser>();
  EXPECT_EQ(typeid(*base), typeid(reSkinParser));
  auto* skins = dynamic_cast<reSkinParser*>(base.get());
  ASSERT_NE(skins, nullptr);
  std::istringstream in(
      "<SKINS><SKIN NAME='Blue'><PVAL NAME='Background'>#0000FF</PVAL></SKIN></SKINS>");
  // The skins go into the manager passed in; its count of 1 matches the single SKIN in the text.
  EXPECT_EQ(skins->Parse(in, manager), 0);
  EXPECT_EQ(manager->GetSkinCount(), 1u);
  delete static_cast<reSkinParser*>(base.release());
}

// The defined dynamic symbols of the ELF file at `path`, demangled.
std::set<std::string> DynamicSymbols(const std::string& path) {
  const std::string image = qxtest::ReadFile(path);
  std::set<std::string> names;
  // A file too short for an ELF header gives an empty set, which the caller's comparison then
  // reports as missing names.
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // For a dynamic symbol table, sh_link is the index of the section with its strings; st_name is
    // an offset into that section.
    const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
    // The count comes from the section size: with entries of 24 bytes, 240 bytes hold 10 symbols.
    for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k) {
      // Undefined entries are imports and local ones cannot be linked against. Weak symbols stay
      // in.
      if (symbols[k].st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbols[k].st_info) == STB_LOCAL)
        continue;
      const char* name = strings + symbols[k].st_name;
      int status = 0;
      char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
      // A name that does not demangle goes in as it stands. The variants of one destructor
      // demangle to the same text, so the set holds them once.
      names.insert(status == 0 && plain ? plain : name);
      // The demangler allocates its result with malloc, so it is freed here; free accepts the null
      // of a failed call.
      std::free(plain);
    }
  }
  return names;
}

TEST_F(Host, TheLibraryExportsOfTheParserClassesAreTheirEntryPointsDestructorsAndTypes) {
  // The library is the object that holds the parser's vtable (its type information may be
  // copied into the program).
  SubParseMediaXml parser;
  Dl_info info{};
  // The first word of a polymorphic object is its vptr, and dladdr names the loaded object
  // containing that address. It returns 0 when it finds none.
  ASSERT_NE(dladdr(*reinterpret_cast<void**>(&parser), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  ASSERT_NE(std::string(info.dli_fname).find("libquillet.so"), std::string::npos) << info.dli_fname;
  std::set<std::string> named;
  for (const std::string& s : DynamicSymbols(info.dli_fname))
    for (const char* cls : {"SubParseRSXml", "SubParseFontXml", "SubParseMediaXml", "reSkinParser"})
      if (s.find(cls) != std::string::npos) named.insert(s);
  // The set has to match in both directions: an exported vtable or helper method of these classes
  // would fail the test just as a missing destructor would.
  std::set<std::string> expected = {
      "SubParseRSXml::SubParseRSXml(reSerial::TokenizedForm, reSerial::VersionNumber const&)",
      "reSkinParser::Parse(std::istream&, izu_ptr<VirEzi::ReportSpec::ireSkinManager>&)",
  };
  for (const char* cls : {"SubParseRSXml", "SubParseFontXml", "SubParseMediaXml", "reSkinParser"}) {
    const std::string c(cls);
    // SubParseRSXml is left out because its constructor takes arguments and is already listed
    // above.
    if (c != "SubParseRSXml") expected.insert(c + "::" + c + "()");
    expected.insert(c + "::~" + c + "()");
    expected.insert("typeinfo for " + c);
    expected.insert("typeinfo name for " + c);
  }
  EXPECT_EQ(named, expected);
}

}  // namespace
