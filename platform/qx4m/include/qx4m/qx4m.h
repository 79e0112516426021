#pragma once
// The query component "QX4M_FACTORY": two nested sub-parsers that read the data parts of a
// report document as element trees, the client-form formula converter, and the element factory
// "QX4MA_ELEM_FACTORY".
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "razad/razad.h"
#include "ver18e/ucs2string.h"
#include "vplib/izu.h"

// An element of a data part: tag, attributes in order, text, children.
class QX_PLATFORM_API iqx4maElement : public izuUnknown {
 public:
  static constexpr const char* izu_iid = "IQX4MA_ELEMENT";
  virtual ucs2string getTagName() = 0;
  virtual int32_t setTagName(const char16_t* name) = 0;
  virtual uint32_t getAttributeCount() = 0;
  virtual int32_t getAttribute(uint32_t index, ucs2string& name, ucs2string& value) = 0;
  virtual ucs2string getText() = 0;
  virtual uint32_t getChildCount() = 0;
  virtual int32_t getChild(uint32_t index, izu_ptr<iqx4maElement>& out) = 0;

 protected:
  ~iqx4maElement() = default;
};

// Converts client-form formula texts in place.
class QX_PLATFORM_API iqx4mFormulaConverter : public izuUnknown {
 public:
  static constexpr const char* izu_iid = "IQX4M_FORMULACONVERTER";
  virtual int32_t convertFormula(ucs2string& formula) = 0;

 protected:
  ~iqx4mFormulaConverter() = default;
};

// Second product of the converter's creation (kept by callers that want it).
class QX_PLATFORM_API iqx4mFactoryOutput : public izuUnknown {
 public:
  static constexpr const char* izu_iid = "IQX4M_FACTORYOUTPUT";

 protected:
  ~iqx4mFactoryOutput() = default;
};

class QX_PLATFORM_API iqx4mFactory : public izuUnknown {
 public:
  static constexpr const char* izu_iid = "IQX4M_FACTORY";
  virtual int32_t createFormulaConverter(izu_ptr<iqx4mFormulaConverter>& converter,
                                         izu_ptr<iqx4mFactoryOutput>& output) = 0;
  // New sub-parsers owned by the caller (delete them).  `serverForm` is the caller's
  // "tokenized form is not the client form" flag.
  virtual int32_t createFirstSubParser(bool serverForm, TessaroTools::tqXmlSubParser*& out) = 0;
  virtual int32_t createSecondSubParser(bool serverForm, TessaroTools::tqXmlSubParser*& out) = 0;

 protected:
  ~iqx4mFactory() = default;
};

class QX_PLATFORM_API iqx4maElemFactory : public izuUnknown {
 public:
  static constexpr const char* izu_iid = "IQX4MA_ELEM_FACTORY";
  virtual int32_t createElement(izu_ptr<iqx4maElement>& out) = 0;

 protected:
  ~iqx4maElemFactory() = default;
};

namespace qx4m {

// Installs "QX4M_FACTORY" and "QX4MA_ELEM_FACTORY" (idempotent; also done at load).
QX_PLATFORM_API void Install();
// Root tags of the first nested sub-parser and of the second.
QX_PLATFORM_API const std::vector<std::u16string>& FirstRoots();
QX_PLATFORM_API const std::vector<std::u16string>& SecondRoots();
// Live objects of this component (elements, factories, converters, sub-parsers).
QX_PLATFORM_API int64_t LiveObjects();
// The converter's rule: "cf:" followed by the text with its blanks removed.
QX_PLATFORM_API std::u16string ConvertedForm(std::u16string_view text);

// Test seams: the named factory operation ("createFormulaConverter", "createFirstSubParser",
// "createSecondSubParser", "createElement", "convertFormula") fails until reset.
QX_PLATFORM_API void SetFailing(const std::string& op, bool failing);
QX_PLATFORM_API void ResetFailures();
// Options the sub-parsers were last created with.
QX_PLATFORM_API std::vector<bool> CreatedSubParserForms();

}  // namespace qx4m
