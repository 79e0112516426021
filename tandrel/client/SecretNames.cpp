/*
 * Decides from a parameter's name whether its value is secret, and uses the same test to mask
 * element contents in an XML text. The masking is one pass from left to right that copies the
 * markup and keeps a stack with one flag per open element; text and CDATA are judged by the flag
 * of the innermost one. The XML is not validated: a construct left open runs to the end of the
 * input.
 */
#include "client/SecretNames.h"

#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

const char16_t* const kMaskedValue = u"********";

bool IsSecretParameterName(const brindle::String& name) {
  // The words in the list must be lower case, because the name is lowered before the search:
  // bookSessionID becomes booksessionid and matches on session.
  brindle::String lower = name.toLowerCase();
  for (const char16_t* word : {u"password", u"secret", u"registrationnumber", u"session", u"token"})
    if (lower.indexOf(brindle::String(word)) != brindle::String::npos) return true;
  return false;
}

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool IsNameChar(char16_t c) {
  return !(IsSpace(c) || c == u'>' || c == u'/' || c == u'<' || c == u'=');
}

}  // namespace

std::u16string MaskSecretElements(std::u16string_view xml) {
  std::u16string out;
  out.reserve(xml.size());
  std::vector<bool> secret;  // one entry per open element: whether its own text is masked
  bool masked = false;       // the mask already stands for the current run of content
  const std::size_t n = xml.size();
  std::size_t i = 0;
  auto copyThrough = [&](std::u16string_view end) {
    std::size_t stop = xml.find(end, i);
    stop = stop == std::u16string_view::npos ? n : stop + end.size();
    out.append(xml.substr(i, stop - i));
    i = stop;
  };
  while (i < n) {
    const bool inSecret = !secret.empty() && secret.back();
    if (xml[i] != u'<') {
      std::size_t stop = xml.find(u'<', i);
      if (stop == std::u16string_view::npos) stop = n;
      std::u16string_view text = xml.substr(i, stop - i);
      bool blank = true;
      for (char16_t c : text) blank = blank && IsSpace(c);
      if (!inSecret || blank) {
        out.append(text);
      } else if (!masked) {
        out += kMaskedValue;
        masked = true;
      }
      i = stop;
      continue;
    }
    if (xml.compare(i, 9, u"<![CDATA[") == 0) {
      if (!inSecret) {
        copyThrough(u"]]>");
        continue;
      }
      std::size_t stop = xml.find(u"]]>", i);
      i = stop == std::u16string_view::npos ? n : stop + 3;
      if (!masked) out += kMaskedValue;
      masked = true;
      continue;
    }
    // Markup other than CDATA ends the run of content, so a secret element with text on both sides
    // of a child tag shows the mask twice.
    masked = false;
    if (xml.compare(i, 4, u"<!--") == 0) {
      copyThrough(u"-->");
      continue;
    }
    if (i + 1 < n && (xml[i + 1] == u'?' || xml[i + 1] == u'!')) {
      copyThrough(u">");
      continue;
    }
    if (i + 1 < n && xml[i + 1] == u'/') {
      if (!secret.empty()) secret.pop_back();
      copyThrough(u">");
      continue;
    }
    // A start tag (attribute values may hold '>').
    std::size_t nameEnd = i + 1;
    while (nameEnd < n && IsNameChar(xml[nameEnd])) ++nameEnd;
    std::u16string_view name = xml.substr(i + 1, nameEnd - i - 1);
    std::size_t j = nameEnd;
    char16_t quote = 0;
    while (j < n && (quote || xml[j] != u'>')) {
      if (quote && xml[j] == quote)
        quote = 0;
      else if (!quote && (xml[j] == u'"' || xml[j] == u'\''))
        quote = xml[j];
      ++j;
    }
    const bool selfClosing = j < n && xml[j - 1] == u'/';
    j = j < n ? j + 1 : n;
    out.append(xml.substr(i, j - i));
    i = j;
    // A self-closing tag has no end tag to pop its entry, so nothing is pushed. A tag with an
    // empty name still pushes false, which keeps the stack in step.
    if (!selfClosing)
      secret.push_back(!name.empty() &&
                       IsSecretParameterName(brindle::String(std::u16string(name))));
  }
  return out;
}

}  // namespace tandrel
