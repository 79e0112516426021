#pragma once
// Streaming XML parser: a document is fed in chunks of bytes, and the parser calls the handler
// operations for every start tag, piece of text and end tag, in UTF-16.  A chunk may end
// anywhere, inside a character, a tag or a text.
//
// Input is untrusted: no DTD is loaded, no external entity is resolved, entities are never
// expanded, the network is never used, and nesting depth and text sizes stay within
// libxml2's default limits.  An exception thrown by a handler stops the parser; Parse then
// rethrows it to its caller (the error code reads ZU_ERROR_ABORTED).
#include <cstdint>
#include <memory>
#include <string>

#include "razad/razad.h"  // ZuXmlAttributeValue
#include "ver18e/api.h"

class QX_PLATFORM_API ZuQuillet {
 public:
  enum ErrorCode : int32_t {
    ZU_ERROR_NONE = 0,
    ZU_ERROR_NO_MEMORY,
    ZU_ERROR_SYNTAX,
    ZU_ERROR_NO_ELEMENTS,
    ZU_ERROR_INVALID_TOKEN,
    ZU_ERROR_UNCLOSED_TOKEN,
    ZU_ERROR_PARTIAL_CHAR,
    ZU_ERROR_TAG_MISMATCH,
    ZU_ERROR_DUPLICATE_ATTRIBUTE,
    ZU_ERROR_JUNK_AFTER_DOC_ELEMENT,
    ZU_ERROR_UNDEFINED_ENTITY,
    ZU_ERROR_RECURSIVE_ENTITY_REF,
    ZU_ERROR_BAD_CHAR_REF,
    ZU_ERROR_MISPLACED_XML_PI,
    ZU_ERROR_UNKNOWN_ENCODING,
    ZU_ERROR_UNCLOSED_CDATA_SECTION,
    ZU_ERROR_EXTERNAL_ENTITY_HANDLING,
    ZU_ERROR_LIMIT_EXCEEDED,
    ZU_ERROR_ABORTED,
    ZU_ERROR_FINISHED,
    ZU_ERROR_COUNT
  };

  ZuQuillet();
  virtual ~ZuQuillet();
  ZuQuillet(const ZuQuillet&) = delete;
  ZuQuillet& operator=(const ZuQuillet&) = delete;

  // Forgets the document read so far and any error: the next Parse starts a new document.
  virtual void Clear();

  // Handler operations; the base versions do nothing.  Names and texts are valid only during
  // the call.  Attributes end with a pair whose name is null.  The text between two other
  // events may come in one call or in several.
  virtual void StartElementHandler(const char16_t* name, const ZuXmlAttributeValue* atts);
  virtual void EndElementHandler(const char16_t* name);
  virtual void CharacterDataHandler(const char16_t* text, int32_t length);
  virtual void ProcessingInstructionHandler(const char16_t* target, const char16_t* data);
  // Markup no other handler receives: comments, as "<!--text-->".
  virtual void DefaultHandler(const char16_t* text, int32_t length);
  virtual void UnparsedEntityDeclHandler(const char16_t* name, const char16_t* base,
                                         const char16_t* systemId, const char16_t* publicId,
                                         const char16_t* notation);
  virtual void NotationDeclHandler(const char16_t* name, const char16_t* base,
                                   const char16_t* systemId, const char16_t* publicId);
  // Never called by this parser: external entities are refused before they are read.
  virtual int32_t ExternalEntityRefHandler(const char16_t* context, const char16_t* base,
                                           const char16_t* systemId, const char16_t* publicId);

  // Feeds `count` bytes (none when `bytes` is null or `count` is 0); `isFinal` ends the
  // document.  False when the document is refused, now or earlier, or when it was fed after
  // its final call; the error code then tells why.  A handler's exception is rethrown.
  bool Parse(const char* bytes, int32_t count, bool isFinal);

  int32_t GetErrorCode() const { return m_error; }
  // Line and column of the refusal (1-based; 0 when unknown).
  int32_t GetErrorLine() const { return m_errorLine; }
  int32_t GetErrorColumn() const { return m_errorColumn; }
  // libxml2's own description of the refusal, for diagnostics ("" when none).
  const std::string& GetErrorDetail() const { return m_errorDetail; }
  // Whether the final call was made.
  bool IsFinished() const { return m_finished; }

  // Text of an error code; "unknown error" for codes outside the table.
  static const char16_t* ErrorString(int32_t code);

  struct Bridge;  // libxml2 side

 protected:
  // Whether the handler being called received exactly this text, or this attribute list, from
  // the parser.  Every name and text the parser hands out is well-formed UTF-16 (decoded from
  // UTF-8, it holds no unpaired surrogate), so a handler need not check what these confirm.
  bool IsParserText(const char16_t* text, int32_t length) const {
    return text && text == m_deliveredText && length == m_deliveredLength;
  }
  bool IsParserAttributes(const ZuXmlAttributeValue* atts) const {
    return atts && atts == m_deliveredAtts;
  }

 private:
  void Fail(int32_t code, std::string detail, int32_t line, int32_t column);

  std::unique_ptr<Bridge> m_bridge;
  int32_t m_error = ZU_ERROR_NONE;
  int32_t m_errorLine = 0;
  int32_t m_errorColumn = 0;
  std::string m_errorDetail;
  bool m_finished = false;
  // What the handler being called received (null outside such a call).
  const char16_t* m_deliveredText = nullptr;
  int32_t m_deliveredLength = 0;
  const ZuXmlAttributeValue* m_deliveredAtts = nullptr;
};
