#pragma once
// Base of the report sub-parsers: the current tag, error signalling, the father test and the
// attribute readers.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "mosk/mosk.h"
#include "razad/razad.h"
#include "vplib/izu.h"

// Parse failure thrown by the sub-parsers after SignalError.
class QX_PLATFORM_API reParseException : public ZuException {
 public:
  explicit reParseException(int32_t code) : ZuException(code) {}
};

class QX_PLATFORM_API reSubParser : public TessaroTools::tqXmlSubParser {
 public:
  static constexpr int kMaxFathers = 20;

  reSubParser();
  ~reSubParser() override;

  void Clear() override;

  // Records a failure message (UTF-8); the caller throws.
  void SignalError(const char* message);
  void SignalError(const std::string& message) { SignalError(message.c_str()); }
  const std::vector<std::string>& SignalledErrors() const { return m_errors; }
  std::string LastError() const { return m_errors.empty() ? std::string() : m_errors.back(); }
  void ClearSignalledErrors() { m_errors.clear(); }

  // The father (the open element, GetCurrentTag) must be one of `fathers`: up to 20 tokens,
  // ended by 0.  Otherwise signals and throws reParseException 0x80004005.
  void FatherMustBe(const int32_t* fathers);
  void FatherMustBe(std::initializer_list<int32_t> fathers);

  // Attribute readers.  `token` names the element in messages.
  static const char16_t* FindAttribute(const char16_t* name, const ZuXmlAttributeValue* atts,
                                       bool* found = nullptr);
  int32_t FindAttributeInt(const char16_t* name, const ZuXmlAttributeValue* atts, int32_t def,
                           bool& found);
  double FindAttributeFloat(const char16_t* name, const ZuXmlAttributeValue* atts, double def,
                            bool& found);
  void FindOptionalAttributeStr(const char16_t* name, const ZuXmlAttributeValue* atts,
                                int32_t token, ucs2string& out, bool* found = nullptr);
  void FindOptionalAttributeInt(const char16_t* name, const ZuXmlAttributeValue* atts,
                                int32_t token, int32_t& out, bool* found = nullptr);
  void FindOptionalAttributeFloat(const char16_t* name, const ZuXmlAttributeValue* atts,
                                  int32_t token, double& out, bool* found = nullptr);
  void FindRequiredAttributeStr(const char16_t* name, const ZuXmlAttributeValue* atts,
                                int32_t token, ucs2string& out);
  void FindRequiredAttributeInt(const char16_t* name, const ZuXmlAttributeValue* atts,
                                int32_t token, int32_t& out);
  // Token of the attribute's keyword; the table's default when absent or not a keyword.
  int16_t FindKeywordType(const char16_t* name, const ZuXmlAttributeValue* atts, int32_t rows,
                          const MOSK::s_keywordtype* table);
  // Whether the attribute is present; `out` gets its token (the default for an unknown word).
  bool FindOptionalKeywordType(const char16_t* name, const ZuXmlAttributeValue* atts, int32_t rows,
                               const MOSK::s_keywordtype* table, int16_t& out);

  [[noreturn]] void Fail(const std::string& message);

 protected:
  int32_t m_currentTag = 0;

 private:
  int32_t ParseInt(const char16_t* name, const char16_t* text, int32_t token);
  double ParseFloat(const char16_t* name, const char16_t* text, int32_t token);
  std::string Where(const char16_t* name, int32_t token);
  std::vector<std::string> m_errors;
};
