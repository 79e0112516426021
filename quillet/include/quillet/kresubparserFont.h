#pragma once
// SubParseFontXml: the sub-parser of font-alias documents (root FONTALIASMANAGER).  It builds
// the report engine's font alias manager through the font factory and hands it out when the
// root closes.  Everything is read from attributes; text is ignored.
#include <cstdint>
#include <vector>

#include <quillet/export.h>
#include "plinth/reSubParser.h"
#include "reengine/resources.h"

enum FONT_ETagType : int32_t {
  FONT_NOTAG = 0,
  FONT_FONT = 1,
  FONT_FONTALIAS = 2,
  FONT_FONTALIASMANAGER = 3,
  FONT_FONTATTRIBUTE = 4,
  FONT_FONTFAMILY = 5,
  FONT_TAG_ROWS = 6
};

// Token of a tag name (exact comparison); FONT_NOTAG for unknown, empty and null names.
int32_t FindFontTagToken(const char16_t* name);

class QUILLET_API SubParseFontXml : public reSubParser {
 public:
  struct Entry {
    int32_t tag;
    izuUnknown* element;  // always null here
  };

  QUILLET_API SubParseFontXml();
  ~SubParseFontXml() override;
  SubParseFontXml(const SubParseFontXml&) = delete;
  SubParseFontXml& operator=(const SubParseFontXml&) = delete;

  int32_t GetRootTags(std::vector<const char16_t*>& list) override;
  int32_t Initialize(TessaroTools::tqCompositeQuillet& composite) override;
  void Clear() override;
  void StartElement(const char16_t* name, const ZuXmlAttributeValue* atts) override;
  void EndElement(const char16_t* name) override;
  void CharacterData(const char16_t* text, int32_t length) override;
  void StartRootElement(const char16_t* name, const ZuXmlAttributeValue* atts) override;
  void EndRootElement(const char16_t* name, izu_ptr<itqXmlElement>& out) override;
  void ParsedIzuElement(const izu_ptr<itqXmlElement>& element) override;
  const char16_t* GetTagName(int32_t token) override;
  int32_t GetCurrentTag() override;

  // State, for tests.
  const std::vector<Entry>& ElementStack() const { return m_stack; }
  ireFontFactory* FontFactory() const { return m_fontFactory.get(); }
  ireFontAliasManager* Manager() const { return m_manager.get(); }
  ireLogicalFont* OpenLogicalFont() const { return m_logicalFont.get(); }
  const FontFamilyRecord& FamilyRecord() const { return m_family; }

 private:
  [[noreturn]] void SilentFail();
  void ResetFamily();
  void FillFamily();

  std::vector<Entry> m_stack;
  izu_ptr<ireLogicalFont> m_logicalFont;
  FontFamilyRecord m_family;
  izu_ptr<ireFontAliasManager> m_manager;
  izu_ptr<ireFontFactory> m_fontFactory;
};
