#pragma once
// reSkinParser: reads a skin document (SKINS holding SKIN elements holding PVAL values) from a
// byte stream and hands every skin's values to the report engine's skin manager.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include <quillet/export.h>
#include "reengine/resources.h"
#include "ver18e/ucs2string.h"
#include "ver18e/zu_utf8string.h"
#include "vpxml/ZuQuillet.h"

class QUILLET_API reSkinParser : public ZuQuillet {
 public:
  enum Kind : int32_t { KindSkin = 0, KindSkins = 1, KindPval = 2 };
  static constexpr int32_t kChunkSize = 10240;

  QUILLET_API reSkinParser();
  ~reSkinParser() override;

  // Reads the stream to its end through the streaming parser: 0 on success, 0x80004005 for a
  // missing manager, a refused document, a read error of the stream or any exception.
  QUILLET_API int32_t Parse(std::istream& input,
                            izu_ptr<VirEzi::ReportSpec::ireSkinManager>& manager);

  void StartElementHandler(const char16_t* name, const ZuXmlAttributeValue* atts) override;
  void EndElementHandler(const char16_t* name) override;
  void CharacterDataHandler(const char16_t* text, int32_t length) override;

  // State, for tests.
  VirEzi::ReportSpec::ireSkinManager* Manager() const { return m_manager.get(); }
  VirEzi::ReportSpec::ireSkin* OpenSkin() const { return m_skin.get(); }
  const std::vector<int32_t>& KindStack() const { return m_kinds; }
  const VirEzi::ReportSpec::reSkinValues& Values() const { return m_values; }
  zu_utf8string CurrentName() const { return zu_utf8string(m_currentName); }

 private:
  void TakeName(const ZuXmlAttributeValue* atts);

  izu_ptr<VirEzi::ReportSpec::ireSkinManager> m_manager;
  izu_ptr<VirEzi::ReportSpec::ireSkin> m_skin;
  // The skins of the enclosing open SKIN elements, outermost first (none where there was none).
  std::vector<izu_ptr<VirEzi::ReportSpec::ireSkin>> m_outerSkins;
  std::vector<int32_t> m_kinds;
  VirEzi::ReportSpec::reSkinValues m_values;
  // The NAME of the open PVAL or SKIN as it reads after a pass through UTF-8.
  ucs2string m_currentName;
  // Value that text of the current name goes to; null when the name or the map changed.
  ucs2string* m_slot = nullptr;
  // The entry text went to last (the end when none since the map was emptied).
  VirEzi::ReportSpec::reSkinValues::iterator m_lastEntry = m_values.end();
  std::string m_utf8;  // reused conversion buffers
  std::u16string m_utf16;
};
