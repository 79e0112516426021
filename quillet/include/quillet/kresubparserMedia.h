#pragma once
// SubParseMediaXml: the sub-parser of media-property documents (root MEDIA).  It creates the
// report engine's media object through the specification factory, sets one property per
// PROPERTY element (its NAME and its text, unchanged) and hands the object out when the root
// closes.
#include <cstdint>
#include <vector>

#include <quillet/export.h>
#include "plinth/reSubParser.h"
#include "reengine/resources.h"

enum MEDIA_ETagType : int32_t {
  MEDIA_NOTAG = 0,
  MEDIA_MEDIA = 1,
  MEDIA_PROPERTY = 2,
  MEDIA_TAG_ROWS = 3
};

// Token of a tag name (exact comparison); MEDIA_NOTAG for unknown, empty and null names.
int32_t FindMediaTagToken(const char16_t* name);

class QUILLET_API SubParseMediaXml : public reSubParser {
 public:
  struct Entry {
    int32_t tag;
    izuUnknown* element;  // always null here
  };

  QUILLET_API SubParseMediaXml();
  ~SubParseMediaXml() override;
  SubParseMediaXml(const SubParseMediaXml&) = delete;
  SubParseMediaXml& operator=(const SubParseMediaXml&) = delete;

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
  ireSpecFactory* SpecFactory() const { return m_specFactory.get(); }
  ireMediaSpec* Media() const { return m_media.get(); }
  const ucs2string& ElementText() const { return m_text; }
  const ucs2string& PropertyName() const { return m_propertyName; }

 private:
  std::vector<Entry> m_stack;
  izu_ptr<ireMediaSpec> m_media;
  ucs2string m_text;
  ucs2string m_propertyName;
  // The names of the enclosing open PROPERTY elements, outermost first, one per open PROPERTY
  // (the first is the name held before the outermost opened).
  std::vector<ucs2string> m_outerNames;
  izu_ptr<ireSpecFactory> m_specFactory;
};
