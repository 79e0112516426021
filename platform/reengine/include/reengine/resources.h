#pragma once
// Resource objects of the report engine: font aliases (factory "CLSID_RE_FONTFACTORY"), media
// properties (made by the specification factory) and skins (the skin manager).
#include <cstdint>
#include <map>

#include "reengine/interfaces.h"
#include "ver18e/ucs2string.h"

// One style variant of a font family: its logical and physical face, and the index (0 regular,
// 1 bold, 2 italic, 3 bold italic) of the variant whose physical face it carries.
struct FontVariant {
  ucs2string logical;
  ucs2string physical;
  int32_t style = 0;
};

// A font family of one platform with its four variants, in the order regular, bold, italic,
// bold italic.
struct FontFamilyRecord {
  ucs2string platform;
  ucs2string name;
  FontVariant variants[4];
};

class QX_PLATFORM_API ireLogicalFont : public izuUnknown {
  RE_INTERFACE(ireLogicalFont, "IRE_LOGICALFONT")
  // Copies the record: the caller may reuse it.
  virtual int32_t SetFamily(const FontFamilyRecord& family) = 0;
  virtual int32_t AddAlias(const ucs2string& platform, const ucs2string& name) = 0;
  virtual int32_t SetName(const ucs2string& name) = 0;
  virtual ucs2string GetName() = 0;
  // Alias name of a platform; false when the font has none for it.
  virtual bool FindAlias(const ucs2string& platform, ucs2string& out) = 0;
  // Family of a platform (the last one set for it); false when there is none.
  virtual bool FindFamily(const ucs2string& platform, FontFamilyRecord& out) = 0;
};

// Also answers "IRA_ZAD_ELEMENT".
class QX_PLATFORM_API ireFontAliasManager : public izuUnknown {
  RE_INTERFACE(ireFontAliasManager, "IRE_FONTALIASMANAGER")
  // Takes its own reference to the font.
  virtual int32_t AddLogicalFont(const izu_ptr<ireLogicalFont>& font) = 0;
  virtual uint32_t GetLogicalFontCount() = 0;
  // The first font of that name; negative when there is none.
  virtual int32_t FindLogicalFont(const ucs2string& name, izu_ptr<ireLogicalFont>& out) = 0;
};

class QX_PLATFORM_API ireFontFactory : public izuUnknown {
  RE_INTERFACE(ireFontFactory, "IRE_FONTFACTORY")
  virtual int32_t CreateFontAliasManager(izu_ptr<ireFontAliasManager>& out) = 0;
  virtual int32_t CreateLogicalFont(izu_ptr<ireLogicalFont>& out) = 0;
};

// Media properties, in the order they were set.  Also answers "IRA_ZAD_ELEMENT".
class QX_PLATFORM_API ireMediaSpec : public izuUnknown {
  RE_INTERFACE(ireMediaSpec, "IRE_MEDIASPEC")
  virtual uint32_t GetPropertyCount() = 0;
  virtual ucs2string GetPropertyName(uint32_t index) = 0;
  virtual ucs2string GetPropertyValue(uint32_t index) = 0;
  virtual int32_t SetProperty(const ucs2string& name, const ucs2string& value) = 0;
};

namespace VirEzi {
namespace ReportSpec {

using reSkinValues = std::map<ucs2string, ucs2string>;

class QX_PLATFORM_API ireSkin : public izuUnknown {
  RE_INTERFACE(ireSkin, "IRE_SKIN")
  virtual ucs2string GetName() = 0;
  // Takes the values into the skin, leaving the map empty; a value of a name it holds already
  // replaces it.  A skin that refuses them leaves the map as it was.
  virtual int32_t SetValues(reSkinValues& values) = 0;
  int32_t SetValues(reSkinValues&& values) { return SetValues(values); }
  // Copies the values into the skin.
  int32_t SetValues(const reSkinValues& values) {
    reSkinValues copy(values);
    return SetValues(copy);
  }
  // The value of a name; false when the skin has none.
  virtual bool GetValue(const ucs2string& name, ucs2string& out) = 0;
};

// Skins by name.  Made with "CLSID_RE_SKINMANAGER".
class QX_PLATFORM_API ireSkinManager : public izuUnknown {
  RE_INTERFACE(ireSkinManager, "IRE_SKINMANAGER")
  virtual uint32_t GetSkinCount() = 0;
  // Borrowed skin at an index (creation order), or null.
  virtual ireSkin* GetSkinAt(uint32_t index) = 0;
  // Makes a skin of that name unless one exists; false when it existed already.
  virtual bool AddSkin(const ucs2string& name) = 0;
  // The skin of that name, made when the manager creates skins on demand (the default);
  // borrowed (the manager keeps it), or null.
  virtual ireSkin* GetSkin(const ucs2string& name) = 0;
  // With false, GetSkin only finds skins that were added.
  virtual void SetCreateOnDemand(bool on) = 0;
};

}  // namespace ReportSpec
}  // namespace VirEzi
