/*
 * Builds a font alias manager object from a stream of XML element events. Initialize has to
 * succeed first, since the manager and each logical font come from the factory it obtains. A stack
 * of open tags drives the nesting checks: a start handler tests the father before its own tag is
 * pushed, and an end handler pops the tag before acting on it. One open font and one family record
 * are shared by the handlers; a closing FONTFAMILY passes the record to the font, and a closing
 * FONT passes the font to the manager. EndRootElement then hands the manager out and drops its own
 * reference.
 */
#include <quillet/kresubparserFont.h>

#include <string_view>

#include "common/izu.h"
#include "common/status.h"
#include "common/strings.h"

namespace {

// Indexed by token, so the rows must stay in the order of the FONT_ constants; row 0 is the empty
// name, which the search skips.
const char16_t* const kFontTags[FONT_TAG_ROWS] = {
    u"", u"FONT", u"FONTALIAS", u"FONTALIASMANAGER", u"FONTATTRIBUTE", u"FONTFAMILY",
};

// Throws ZuException with the status of a failed engine operation.
void Check(int32_t status) {
  if (status < 0) throw ZuException(status);
}

// X from Y: X takes Y's logical name when it has none, and Y's physical name with its style
// when it has no physical name.
void FillFrom(FontVariant& x, const FontVariant& y) {
  if (x.logical.length() == 0) x.logical = y.logical;
  if (x.physical.length() == 0) {
    // The style travels with the name: a bold variant that borrows regular's physical name ends
    // with style 0 instead of its own 1.
    x.physical = y.physical;
    x.style = y.style;
  }
}
}  // namespace

int32_t FindFontTagToken(const char16_t* name) {
  // The null test has to come before the view is built, because building it measures the string.
  if (!name || !*name) return FONT_NOTAG;
  const std::u16string_view n(name);
  for (int32_t t = 1; t < FONT_TAG_ROWS; ++t)
    if (n == kFontTags[t]) return t;
  return FONT_NOTAG;
}

SubParseFontXml::SubParseFontXml() {
  // Each style starts equal to its index, in which bold counts 1 and italic 2, so 3 is both.
  for (int32_t i = 0; i < 4; ++i) m_family.variants[i].style = i;
}

SubParseFontXml::~SubParseFontXml() {
  // Clear empties the stack but does not release the interface pointers held here, hence the
  // releases that follow.
  Clear();
  m_fontFactory.release();
  m_manager.release();
  m_logicalFont.release();
}

int32_t SubParseFontXml::GetRootTags(std::vector<const char16_t*>& list) {
  list.clear();
  list.push_back(kFontTags[FONT_FONTALIASMANAGER]);
  return 0;
}

int32_t SubParseFontXml::Initialize(TessaroTools::tqCompositeQuillet&) {
  izu_ptr<izuUnknown> created;
  if (izu_CoCreateInstance(nullptr, izuID("CLSID_RE_FONTFACTORY"), created) < 0 || !created)
    return kFail;
  m_fontFactory.release();
  if (izu_QueryInto(created.get(), izu_IdOf<ireFontFactory>(), m_fontFactory) < 0 || !m_fontFactory)
    return kFail;
  return 0;  // `created` gives back its own reference
}

void SubParseFontXml::Clear() {
  reSubParser::Clear();
  m_stack.clear();
}

void SubParseFontXml::SilentFail() { throw reParseException(kFail); }

void SubParseFontXml::StartRootElement(const char16_t* name, const ZuXmlAttributeValue*) {
  const int32_t token = FindFontTagToken(name);
  if (token == FONT_NOTAG) Fail("Unknown tag: " + quillet::ToUtf8(name));
  if (token != FONT_FONTALIASMANAGER) Fail("First tag must be FONTALIASMANAGER");
  // A creation that succeeds without an object is a failure too: the manager is used below.
  if (!m_fontFactory || m_fontFactory->CreateFontAliasManager(m_manager) < 0 || !m_manager)
    Fail("Can't create FONT ALIAS MANAGER");
  m_stack.push_back({FONT_FONTALIASMANAGER, nullptr});
}

void SubParseFontXml::ResetFamily() {
  for (int32_t i = 0; i < 4; ++i) {
    m_family.variants[i].logical.clear();
    m_family.variants[i].physical.clear();
    m_family.variants[i].style = i;
  }
}

void SubParseFontXml::StartElement(const char16_t* name, const ZuXmlAttributeValue* atts) {
  const int32_t token = FindFontTagToken(name);
  if (token == FONT_NOTAG) Fail("Unknown tag: " + quillet::ToUtf8(name));
  if (m_stack.empty() && token != FONT_FONTALIASMANAGER) Fail("First tag must be FONTALIASMANAGER");
  (void)m_stack.at(m_stack.size() - 1);  // the open element: out of range when there is none

  switch (token) {
    // A nested manager tag creates nothing; it is only pushed, so that its closing tag matches,
    // and fonts inside it go to the root's manager.
    case FONT_FONTALIASMANAGER:
      break;
    case FONT_FONT: {
      m_currentTag = token;
      FatherMustBe({FONT_FONTALIASMANAGER, 0});
      ucs2string fontName;
      FindRequiredAttributeStr(u"NAME", atts, token, fontName);
      if (!m_fontFactory || m_fontFactory->CreateLogicalFont(m_logicalFont) < 0 || !m_logicalFont)
        Fail("Can't create FONT LOGICAL FONT");
      Check(m_logicalFont->SetName(fontName));
      break;
    }
    case FONT_FONTALIAS: {
      m_currentTag = token;
      FatherMustBe({FONT_FONT, 0});
      ucs2string platform, aliasName;
      FindRequiredAttributeStr(u"PLATFORM", atts, token, platform);
      FindRequiredAttributeStr(u"NAME", atts, token, aliasName);
      // A FONT whose font was taken by a FONT nested in it has none open any more.
      if (!m_logicalFont) SilentFail();
      Check(m_logicalFont->AddAlias(platform, aliasName));
      break;
    }
    case FONT_FONTFAMILY: {
      m_currentTag = token;
      FatherMustBe({FONT_FONT, 0});
      ucs2string platform, familyName;
      FindRequiredAttributeStr(u"PLATFORM", atts, token, platform);
      FindRequiredAttributeStr(u"NAME", atts, token, familyName);
      // The record is reused for each family, so names left from the previous one would otherwise
      // show up in this one.
      ResetFamily();
      m_family.platform = platform;
      m_family.name = familyName;
      break;
    }
    case FONT_FONTATTRIBUTE: {
      m_currentTag = token;
      FatherMustBe({FONT_FONTFAMILY, 0});
      ucs2string bold, italic, logical;
      // Starts as null so that a PHYSICAL that was not given can be told apart below, where it
      // leaves the variant's physical name untouched.
      ucs2string physical = ucs2string::null_string();
      FindRequiredAttributeStr(u"BOLD", atts, token, bold);
      FindRequiredAttributeStr(u"ITALIC", atts, token, italic);
      FindRequiredAttributeStr(u"LOGICAL", atts, token, logical);
      FindOptionalAttributeStr(u"PHYSICAL", atts, token, physical);
      // Only the exact text "true" counts: BOLD="true" with ITALIC="false" gives 1, both true give
      // 3, and "TRUE" adds nothing.
      const int index = (bold.view() == u"true" ? 1 : 0) + (italic.view() == u"true" ? 2 : 0);
      FontVariant& v = m_family.variants[index];
      v.logical = logical;
      if (!physical.is_null()) v.physical = physical;
      break;
    }
    default:
      break;
  }
  // Pushed only after the checks, so the father stays on top during them and a throw leaves no
  // entry for the refused element.
  m_stack.push_back({token, nullptr});
}

// The order decides who lends to whom. Bold italic asks bold before bold has borrowed from
// regular, so it takes only what bold itself declared. With physical names "R" for regular and "I"
// for italic, bold becomes "R" with style 0 and bold italic "I" with style 2; had bold been filled
// first, bold italic would have got "R".
void SubParseFontXml::FillFamily() {
  FontVariant* v = m_family.variants;
  FillFrom(v[3], v[1]);  // bold italic from bold
  FillFrom(v[1], v[0]);  // bold from regular
  FillFrom(v[2], v[0]);  // italic from regular
  FillFrom(v[3], v[2]);  // bold italic from italic
}

void SubParseFontXml::EndElement(const char16_t* name) {
  // Two entries are needed: the element that closes and its father, which is read after the pop.
  // The root's own entry is never popped here.
  if (m_stack.size() < 2) Fail("Unmatched closing tag");
  const int32_t tag = m_stack.back().tag;
  if (FindFontTagToken(name) != tag) Fail("Bad closing tag");
  m_stack.pop_back();
  const int32_t father = m_stack.back().tag;

  switch (tag) {
    case FONT_FONT:
      if (father != FONT_FONTALIASMANAGER) SilentFail();
      // Without a manager (handed out already) or a font there is nothing to add to or from.
      if (!m_manager || !m_logicalFont) SilentFail();
      Check(m_manager->AddLogicalFont(m_logicalFont));
      m_logicalFont.release();
      break;
    case FONT_FONTALIAS:
      if (father != FONT_FONT) SilentFail();
      break;
    case FONT_FONTATTRIBUTE:
      if (father != FONT_FONTFAMILY) SilentFail();
      break;
    case FONT_FONTFAMILY:
      if (!m_logicalFont) SilentFail();
      // Gaps are filled only now, when all FONTATTRIBUTE children have been read, since they may
      // come in any order.
      FillFamily();
      Check(m_logicalFont->SetFamily(m_family));
      break;
    default:
      break;
  }
}

void SubParseFontXml::CharacterData(const char16_t*, int32_t) {}

void SubParseFontXml::EndRootElement(const char16_t*, izu_ptr<itqXmlElement>& out) {
  // With no root opened, `out` is left as it was.
  if (m_stack.empty()) return;
  if (m_stack.back().tag != FONT_FONTALIASMANAGER || !m_manager)
    Fail("Bad closing FONTALIASMANAGER");
  {
    izu_qi_ptr<itqXmlElement> element(m_manager);  // ZuException with the query's status
    out = element;
  }
  m_manager.release();
}

void SubParseFontXml::ParsedIzuElement(const izu_ptr<itqXmlElement>&) {}

const char16_t* SubParseFontXml::GetTagName(int32_t token) {
  if (token < 0 || token >= FONT_TAG_ROWS) return kFontTags[0];
  return kFontTags[token];
}

// On an empty stack the index wraps to the largest value and at() throws std::out_of_range.
int32_t SubParseFontXml::GetCurrentTag() { return m_stack.at(m_stack.size() - 1).tag; }
