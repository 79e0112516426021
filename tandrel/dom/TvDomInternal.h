// Internals of the DOM wrapper: the shared document holder, the error handlers and the
// parser set-up.  Not installed; not exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>

#include <tandrel/TvDom.h>

static_assert(std::is_same_v<XMLCh, char16_t>, "the wrapper hands UTF-16 to Xerces-C unchanged");

// Logs the parser's errors; warnings are dropped.
class ParseErrorHandler : public XERCES_CPP_NAMESPACE::ErrorHandler {
 public:
  void warning(const XERCES_CPP_NAMESPACE::SAXParseException& e) override;
  void error(const XERCES_CPP_NAMESPACE::SAXParseException& e) override;
  void fatalError(const XERCES_CPP_NAMESPACE::SAXParseException& e) override;
  void resetErrors() override;
};

// Logs what the serializer reports and lets it go on.
class SaveErrorHandler : public XERCES_CPP_NAMESPACE::DOMErrorHandler {
 public:
  bool handleError(const XERCES_CPP_NAMESPACE::DOMError& error) override;
};

// Resolves no external entity or DTD: nothing is ever fetched.
class RefusingEntityResolver : public XERCES_CPP_NAMESPACE::XMLEntityResolver {
 public:
  XERCES_CPP_NAMESPACE::InputSource* resolveEntity(
      XERCES_CPP_NAMESPACE::XMLResourceIdentifier* id) override;
};

// Deepest element nesting a parse accepts.  Real documents nest a few levels; the DOM library
// copies, clones and writes trees by recursion, one call per level.
constexpr std::size_t kMaxElementDepth = 10000;

// Most attributes one element may carry: the DOM library files each attribute of an element
// by a search through the ones before it, so the cost grows with the square of their number.
constexpr std::size_t kMaxAttributes = 10000;

// Thrown out of a parse (the parser's handlers may stop it so) when the nesting passes
// kMaxElementDepth or an element carries more than kMaxAttributes attributes.
struct TvDomTooLarge {
  const char16_t* what;
};

// The DOM parser with the bounds: elements are counted as they open and close, and an
// element's attributes before the tree takes them.
class DepthBoundDOMParser : public XERCES_CPP_NAMESPACE::XercesDOMParser {
 public:
  DepthBoundDOMParser() : XERCES_CPP_NAMESPACE::XercesDOMParser(nullptr) {}
  void startDocument() override;
  void startElement(const XERCES_CPP_NAMESPACE::XMLElementDecl& decl, const unsigned int urlId,
                    const XMLCh* const prefix,
                    const XERCES_CPP_NAMESPACE::RefVectorOf<XERCES_CPP_NAMESPACE::XMLAttr>& attrs,
                    const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override;
  void endElement(const XERCES_CPP_NAMESPACE::XMLElementDecl& decl, const unsigned int urlId,
                  const bool isRoot, const XMLCh* const prefix) override;

 private:
  std::size_t depth_ = 0;
};

// One use of the DOM library's platform, begun before the holder is made: the member takes the
// use over (sets handedOver) and ends it when the holder goes, also when the rest of the
// holder's set-up fails.
struct TvDomPlatformUse {
  explicit TvDomPlatformUse(bool& handedOver) { handedOver = true; }
  TvDomPlatformUse(const TvDomPlatformUse&) = delete;
  TvDomPlatformUse& operator=(const TvDomPlatformUse&) = delete;
  ~TvDomPlatformUse();
};

// A parser with its document, handler and settings; every wrapper into the document holds a
// shared reference.  Members go in reverse order: the parser (and with it the document)
// first, the platform use last.
class TvDomDocumentHolder {
 public:
  // Begins a platform use and sets up a parser; nullptr (logged) when that fails.
  static std::shared_ptr<TvDomDocumentHolder> InitParser();

  XERCES_CPP_NAMESPACE::XercesDOMParser* parser() const { return parser_.get(); }
  // Counts the changes made to the document's tree through the wrappers.
  uint64_t generation() const { return generation_; }
  void changed() { ++generation_; }
  XERCES_CPP_NAMESPACE::DOMDocument* document() const {
    return parser_ ? parser_->getDocument() : nullptr;
  }

  TvDomDocumentHolder(const TvDomDocumentHolder&) = delete;
  TvDomDocumentHolder& operator=(const TvDomDocumentHolder&) = delete;
  // The parser (and the document it owns) goes first; Xerces-C may throw while freeing
  // after memory ran out, and a destructor never lets that out.
  ~TvDomDocumentHolder() {
    try {
      parser_.reset();
    } catch (...) {
    }
  }

 private:
  explicit TvDomDocumentHolder(bool& handedOver);

  TvDomPlatformUse platform_;
  ParseErrorHandler handler_;
  RefusingEntityResolver resolver_;
  XERCES_CPP_NAMESPACE::SecurityManager security_;
  std::unique_ptr<XERCES_CPP_NAMESPACE::XercesDOMParser> parser_;
  uint64_t generation_ = 0;
};

// Makes wrappers (their constructors are not public).
struct TvDomFactory {
  static TvDomElement* NewElement(XERCES_CPP_NAMESPACE::DOMNode* node,
                                  std::shared_ptr<TvDomDocumentHolder> doc);
  static TvDomRootElement* NewRoot(std::shared_ptr<TvDomDocumentHolder> doc);
  static TvDomElementList* NewList(XERCES_CPP_NAMESPACE::DOMNodeList* list,
                                   std::shared_ptr<TvDomDocumentHolder> doc);
  static const std::shared_ptr<TvDomDocumentHolder>& DocumentOf(const TvDomElement* e) {
    return e->document;
  }
  static void SetRootNode(TvDomRootElement* root, XERCES_CPP_NAMESPACE::DOMNode* node) {
    root->node = node;
    root->BuildElementList();
  }
};

// The library's message text for a DOMException code.
std::u16string DomExceptionText(const XERCES_CPP_NAMESPACE::DOMException& e);
