#include <quillet/kresubparserMedia.h>

#include <string_view>

#include "common/izu.h"
#include "common/status.h"
#include "common/strings.h"

namespace {

const char16_t* const kMediaTags[MEDIA_TAG_ROWS] = {u"", u"MEDIA", u"PROPERTY"};
}  // namespace

int32_t FindMediaTagToken(const char16_t* name) {
  if (!name || !*name) return MEDIA_NOTAG;
  const std::u16string_view n(name);
  for (int32_t t = 1; t < MEDIA_TAG_ROWS; ++t)
    if (n == kMediaTags[t]) return t;
  return MEDIA_NOTAG;
}

SubParseMediaXml::SubParseMediaXml() = default;

SubParseMediaXml::~SubParseMediaXml() {
  Clear();
  m_specFactory.release();
  m_media.release();
}

int32_t SubParseMediaXml::GetRootTags(std::vector<const char16_t*>& list) {
  list.clear();
  list.push_back(kMediaTags[MEDIA_MEDIA]);
  return 0;
}

int32_t SubParseMediaXml::Initialize(TessaroTools::tqCompositeQuillet&) {
  izu_ptr<izuUnknown> created;
  if (izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SPECFACTORY"), created) < 0 || !created)
    return kFail;
  m_specFactory.release();
  if (izu_QueryInto(created.get(), izu_IdOf<ireSpecFactory>(), m_specFactory) < 0 || !m_specFactory)
    return kFail;
  return 0;
}

void SubParseMediaXml::Clear() {
  reSubParser::Clear();
  m_stack.clear();
  m_outerNames.clear();
}

void SubParseMediaXml::StartRootElement(const char16_t* name, const ZuXmlAttributeValue*) {
  const int32_t token = FindMediaTagToken(name);
  if (token == MEDIA_NOTAG) Fail("Unknown tag: " + quillet::ToUtf8(name));
  if (token != MEDIA_MEDIA) Fail("First tag must be MEDIA");
  // A creation that succeeds without an object is a failure too: properties go to it.
  if (!m_specFactory || m_specFactory->createMedia(m_media) < 0 || !m_media)
    Fail("Can't create MEDIA");
  m_stack.push_back({MEDIA_MEDIA, nullptr});
}

void SubParseMediaXml::StartElement(const char16_t* name, const ZuXmlAttributeValue* atts) {
  m_text.clear();
  const int32_t token = FindMediaTagToken(name);
  if (token == MEDIA_NOTAG) Fail("Unknown tag: " + quillet::ToUtf8(name));
  if (m_stack.empty() && token != MEDIA_MEDIA) Fail("First tag must be MEDIA");
  (void)m_stack.at(m_stack.size() - 1);  // the open element: out of range when there is none
  if (token == MEDIA_PROPERTY) {
    m_currentTag = token;
    FatherMustBe({MEDIA_MEDIA, 0});
    ucs2string propertyName;
    FindRequiredAttributeStr(u"NAME", atts, token, propertyName);
    // A PROPERTY may open inside another one (through a nested MEDIA): the outer name is kept
    // until the inner one closes.
    m_outerNames.push_back(std::move(m_propertyName));
    m_propertyName = std::move(propertyName);
  }
  m_stack.push_back({token, nullptr});
}

void SubParseMediaXml::EndElement(const char16_t* name) {
  if (m_stack.empty()) Fail("Unmatched closing tag");
  const int32_t tag = m_stack.back().tag;
  if (FindMediaTagToken(name) != tag) Fail("Bad closing tag");
  m_stack.pop_back();
  if (tag == MEDIA_PROPERTY) {
    if (m_stack.at(m_stack.size() - 1).tag != MEDIA_MEDIA) throw reParseException(kFail);
    // After the root end handed the object out there is nothing to set the property on.
    if (!m_media) throw reParseException(kFail);
    const ucs2string value(m_text);
    const int32_t st = m_media->SetProperty(m_propertyName, value);
    if (st < 0) throw ZuException(st);
    if (!m_outerNames.empty()) {
      // The name of an enclosing open PROPERTY comes back; the last one closed stays.
      ucs2string outer = std::move(m_outerNames.back());
      m_outerNames.pop_back();
      if (!m_outerNames.empty()) m_propertyName = std::move(outer);
    }
  }
  m_text.clear();
}

void SubParseMediaXml::CharacterData(const char16_t* text, int32_t length) {
  if (text && length > 0) m_text.append(text, static_cast<size_t>(length));
}

void SubParseMediaXml::EndRootElement(const char16_t*, izu_ptr<itqXmlElement>& out) {
  if (m_stack.empty()) return;
  if (m_stack.back().tag != MEDIA_MEDIA || !m_media) Fail("Bad closing MEDIA");
  {
    izu_qi_ptr<itqXmlElement> element(m_media);  // ZuException with the query's status
    out = element;
  }
  m_media.release();
}

void SubParseMediaXml::ParsedIzuElement(const izu_ptr<itqXmlElement>&) {}

const char16_t* SubParseMediaXml::GetTagName(int32_t token) {
  if (token < 0 || token >= MEDIA_TAG_ROWS) return kMediaTags[0];
  return kMediaTags[token];
}

int32_t SubParseMediaXml::GetCurrentTag() { return m_stack.at(m_stack.size() - 1).tag; }
