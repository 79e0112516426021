#include <quillet/kreskinparser.h>

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "common/lib_guards.h"
#include "common/logging.h"
#include "common/status.h"
#include "common/strings.h"
#include "win/utf.h"

namespace {
constexpr const char* kSource = "kreskinparser";
constexpr const char* kParseSignature =
    "int32_t reSkinParser::Parse(std::istream&, izu_ptr<VirEzi::ReportSpec::ireSkinManager>&)";
constexpr const char* kStartSignature =
    "void reSkinParser::StartElementHandler(const char16_t*, const ZuXmlAttributeValue*)";
// Where each report is made: fixed texts, so that log records stay the same across builds.
const quillet::LogSite kSiteChunkRefused{kSource, 38, kParseSignature};
const quillet::LogSite kSiteFinalRefused{kSource, 44, kParseSignature};
const quillet::LogSite kSitePvalWithoutName{kSource, 68, kStartSignature};
const quillet::LogSite kSiteSkinWithoutName{kSource, 79, kStartSignature};

// `name` reads exactly `tag` (compared unit by unit, without measuring `name` first).
template <size_t N>
bool Is(const char16_t* name, const char16_t (&tag)[N]) {
  if (!name) return false;
  for (size_t i = 0; i + 1 < N; ++i)
    if (name[i] != tag[i]) return false;
  return name[N - 1] == 0;
}

}  // namespace

reSkinParser::reSkinParser() = default;
reSkinParser::~reSkinParser() = default;

int32_t reSkinParser::Parse(std::istream& input,
                            izu_ptr<VirEzi::ReportSpec::ireSkinManager>& manager) {
  try {
    if (!manager) return kFail;
    m_manager = manager;
    auto refused = [this](const quillet::LogSite& site) {
      quillet::LogError(site, "Error  ", quillet::ToUtf8(ZuQuillet::ErrorString(GetErrorCode())));
      return kFail;
    };
    std::unique_ptr<char[]> buffer(new char[kChunkSize + 1]);
    while (!input.eof()) {
      input.read(buffer.get(), kChunkSize);
      const std::streamsize got = input.gcount();
      buffer[static_cast<size_t>(got)] = 0;
      if (got <= 0) break;
      if (!ZuQuillet::Parse(buffer.get(), static_cast<int32_t>(got), false))
        return refused(kSiteChunkRefused);
    }
    // A stream that failed to read is not a finished document, whatever was read of it.
    if (input.bad()) return kFail;
    if (!ZuQuillet::Parse(nullptr, 0, true)) return refused(kSiteFinalRefused);
    return 0;
  } catch (...) {
    return kFail;
  }
}

void reSkinParser::TakeName(const ZuXmlAttributeValue* atts) {
  m_slot = nullptr;
  const bool wellFormed = IsParserAttributes(atts);
  for (const ZuXmlAttributeValue* a = atts; a && a->name; ++a) {
    if (Is(a->name, u"NAME")) {
      const char16_t* value = a->value ? a->value : u"";
      const size_t n = std::char_traits<char16_t>::length(value);
      // Without a lone surrogate the pass through UTF-8 gives back the same units.
      if (!wellFormed && !win::IsValidUtf16(std::u16string_view(value, n)))
        m_currentName = ucs2string(zu_utf8string(value));
      else
        m_currentName.assign_helper(value, n);
      return;
    }
  }
  m_currentName = ucs2string();
}

void reSkinParser::StartElementHandler(const char16_t* name, const ZuXmlAttributeValue* atts) {
  if (Is(name, u"PVAL")) {
    m_kinds.push_back(KindPval);
    TakeName(atts);
    if (m_currentName.empty()) quillet::LogError(kSitePvalWithoutName, "pval of Skin with no name");
  } else if (Is(name, u"SKIN")) {
    m_kinds.push_back(KindSkin);
    // The enclosing SKIN's skin comes back when this one closes.
    m_outerSkins.push_back(std::move(m_skin));
    m_skin.release();
    TakeName(atts);
    if (!m_currentName.empty()) {
      if (!m_manager) throw ZuException(IZU_E_NULLPOINTER);
      m_skin = izu_ptr<VirEzi::ReportSpec::ireSkin>(m_manager->GetSkin(m_currentName));
    } else {
      quillet::LogError(kSiteSkinWithoutName, "Skin with no name");
    }
  } else if (Is(name, u"SKINS")) {
    m_kinds.push_back(KindSkins);
  }
}

void reSkinParser::EndElementHandler(const char16_t* name) {
  // PVAL, the most frequent, first.
  if (!Is(name, u"PVAL") && !Is(name, u"SKIN") && !Is(name, u"SKINS")) return;
  if (m_kinds.empty()) throw std::out_of_range("kind stack is empty");
  const int32_t kind = m_kinds.back();
  m_kinds.pop_back();
  if (kind == KindSkin) {
    if (m_skin) {
      const int32_t st = m_skin->SetValues(m_values);
      if (st < 0) throw ZuException(st);
    }
    m_values.clear();
    m_slot = nullptr;
    m_lastEntry = m_values.end();
    if (!m_outerSkins.empty()) {
      m_skin = std::move(m_outerSkins.back());
      m_outerSkins.pop_back();
    }
  }
}

void reSkinParser::CharacterDataHandler(const char16_t* text, int32_t length) {
  if (m_kinds.at(m_kinds.size() - 1) != KindPval) return;
  const size_t n = text && length > 0 ? static_cast<size_t>(length) : 0;
  // The text goes through UTF-8 and back, which turns a lone surrogate into U+FFFD; text
  // without one (such as all text the streaming parser hands out) comes back as it was, so it
  // is taken as it is.
  const char16_t* units = text;
  size_t count = n;
  if (!IsParserText(text, length) && !win::IsValidUtf16(std::u16string_view(text, n))) {
    m_utf8.clear();
    ver18e::AppendUtf16AsUtf8(text, n, m_utf8);
    m_utf16.clear();
    ver18e::AppendUtf8AsUtf16(m_utf8.data(), m_utf8.size(), m_utf16);
    units = m_utf16.data();
    count = m_utf16.size();
  }
  if (!m_slot) {
    // Names often come in their order: the place after the entry used last is tried first
    // (the end when that entry is the last one, which the map checks without a step).
    // A name met before in this skin finds its entry: the new one is not kept.
    // A new entry is made holding the text.
    const auto end = m_values.end();
    const auto hint =
        m_lastEntry == end || m_lastEntry == std::prev(end) ? end : std::next(m_lastEntry);
    const size_t before = m_values.size();
    m_lastEntry =
        m_values.emplace_hint(hint, std::piecewise_construct, std::forward_as_tuple(m_currentName),
                              std::forward_as_tuple(units, count));
    m_slot = &m_lastEntry->second;
    if (m_values.size() != before) return;
  }
  m_slot->append(units, count);
}
