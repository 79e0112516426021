#pragma once
// The composite XML parser that drives registered sub-parsers, and the sub-parser interface.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "vplib/izu.h"

// One attribute of a start tag; a list ends with a pair whose name is null.
struct ZuXmlAttributeValue {
  const char16_t* name;
  const char16_t* value;
};

// What a sub-parser hands out at the end of its root element.
class QX_PLATFORM_API itqXmlElement : public izuUnknown {
 public:
  static constexpr const char* izu_iid = "IRA_ZAD_ELEMENT";

 protected:
  ~itqXmlElement() = default;
};

namespace TessaroTools {

class tqCompositeQuillet;

class QX_PLATFORM_API tqXmlSubParser {
 public:
  virtual ~tqXmlSubParser();
  // Empties `list` and appends the root element names this sub-parser handles.
  virtual int32_t GetRootTags(std::vector<const char16_t*>& list) = 0;
  virtual void NotifyRegistered(tqCompositeQuillet& composite);
  virtual int32_t Initialize(tqCompositeQuillet& composite) = 0;
  virtual void Clear() = 0;
  virtual void StartElement(const char16_t* name, const ZuXmlAttributeValue* atts) = 0;
  virtual void EndElement(const char16_t* name) = 0;
  virtual void CharacterData(const char16_t* text, int32_t length) = 0;
  virtual void ProcessingInstruction(const char16_t* target, const char16_t* data);
  virtual void Default(const char16_t* text, int32_t length);
  virtual void UnparsedEntityDecl(const char16_t* name, const char16_t* base,
                                  const char16_t* systemId, const char16_t* publicId,
                                  const char16_t* notation);
  virtual void NotationDecl(const char16_t* name, const char16_t* base, const char16_t* systemId,
                            const char16_t* publicId);
  virtual int32_t ExternalEntityRef(const char16_t* context, const char16_t* base,
                                    const char16_t* systemId, const char16_t* publicId);
  virtual void StartRootElement(const char16_t* name, const ZuXmlAttributeValue* atts) = 0;
  virtual void EndRootElement(const char16_t* name, izu_ptr<itqXmlElement>& out) = 0;
  virtual void ParsedIzuElement(const izu_ptr<itqXmlElement>& element) = 0;
  virtual const char16_t* GetTagName(int32_t token) = 0;
  virtual int32_t GetCurrentTag() = 0;
};

// Reads XML with libxml2's push parser and routes each event to the sub-parser in charge:
// the root element goes to the sub-parser that claims its name; inside it, a start tag that
// another registered sub-parser claims as a root opens a nested frame for that one, whose
// finished element is handed to the containing sub-parser's ParsedIzuElement.
//
// Handler exceptions never cross libxml2: they are captured, the parser is stopped and freed,
// and the exception is rethrown to the caller of Parse*.  No DTD is loaded, no external entity
// is resolved, no network is used.
class QX_PLATFORM_API tqCompositeQuillet {
 public:
  tqCompositeQuillet();
  ~tqCompositeQuillet();
  tqCompositeQuillet(const tqCompositeQuillet&) = delete;
  tqCompositeQuillet& operator=(const tqCompositeQuillet&) = delete;

  // Registers a sub-parser: GetRootTags, NotifyRegistered, then Initialize with this composite
  // (which may register further sub-parsers).  With `adopt` true the composite deletes the
  // sub-parser at its own end.  Negative result when the sub-parser is registered already,
  // claims no root, claims a root another one has, Initialize fails or memory runs out; the
  // sub-parser is then not registered and stays the caller's.
  int32_t Register(tqXmlSubParser* subParser, bool adopt);
  // Removes a sub-parser (an adopted one goes back to the caller).
  int32_t Unregister(tqXmlSubParser* subParser);
  bool IsRegistered(const tqXmlSubParser* subParser) const;
  // Calls Clear on every registered sub-parser.
  void ClearAll();
  size_t RegisteredCount() const { return m_registered.size(); }
  tqXmlSubParser* FindRootOwner(const char16_t* name) const;

  // Parse a whole document; 0 on success with the root's element in `out`, 0x80004005 on
  // malformed input (see ErrorText, ErrorLine, ErrorColumn).  Handler exceptions are rethrown,
  // except std::bad_alloc: running out of memory anywhere in a parse is a parse error ("out of
  // memory", at the position of the event being delivered) and `out` stays empty.
  int32_t ParseMemory(const void* bytes, size_t size, izu_ptr<itqXmlElement>& out,
                      size_t chunkSize = 65536);
  int32_t ParseFile(const std::string& path, izu_ptr<itqXmlElement>& out, size_t chunkSize = 65536);

  const std::string& ErrorText() const { return m_errorText; }
  int ErrorLine() const { return m_errorLine; }
  int ErrorColumn() const { return m_errorColumn; }
  // Position of the event being delivered (during a parse) or of the last one delivered.
  int CurrentLine() const { return m_line; }
  int CurrentColumn() const { return m_column; }

  // Event entry points used by the XML bridge and by event-script tests.  They route exactly
  // as a parse does and let handler exceptions through.
  void BeginDocument();
  void DispatchStart(const char16_t* name, const ZuXmlAttributeValue* atts);
  void DispatchEnd(const char16_t* name);
  void DispatchText(const char16_t* text, int32_t length);
  void DispatchProcessingInstruction(const char16_t* target, const char16_t* data);
  // Ends the event stream: the root's element, or null with an error when the stream was
  // incomplete or had no root.
  int32_t EndDocument(izu_ptr<itqXmlElement>& out);
  // Depth of nested frames open at the moment (0 outside any root).
  size_t FrameDepth() const { return m_frames.size(); }

  struct Bridge;  // libxml2 side

 private:
  struct Frame {
    tqXmlSubParser* parser;
    size_t depth;  // open inner elements of this frame
  };
  struct Entry {
    tqXmlSubParser* parser;
    bool adopted;
    std::vector<std::u16string> roots;
  };
  void Fail(std::string text);
  int32_t Parse(const void* bytes, size_t size, izu_ptr<itqXmlElement>& out, size_t chunkSize);
  int32_t OutOfMemory(izu_ptr<itqXmlElement>& out);
  int32_t RegisterParser(tqXmlSubParser* subParser, bool adopt);
  void DispatchStartResolved(const char16_t* name, tqXmlSubParser* owner,
                             const ZuXmlAttributeValue* atts);

  std::vector<Entry> m_registered;
  std::unordered_map<std::u16string, tqXmlSubParser*> m_claims;
  std::vector<Frame> m_frames;
  izu_ptr<itqXmlElement> m_result;
  bool m_sawRoot = false;
  bool m_rootClosed = false;
  std::string m_errorText;
  int m_errorLine = 0;
  int m_errorColumn = 0;
  int m_line = 0;
  int m_column = 0;
  bool m_failed = false;
  bool m_parsing = false;
  void* m_ctxt = nullptr;           // libxml2 context during a parse
  mutable std::u16string m_lookup;  // reused key for claim lookups
  uint64_t m_claimsVersion = 0;     // changes with every registration, to refresh cached owners
};

}  // namespace TessaroTools
