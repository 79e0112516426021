// Internals of the DOM wrapper: the shared document holder, the error handlers and the
// parser set-up.  Not installed; not exported.
#pragma once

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

#include "dom/TvDom.h"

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
    XERCES_CPP_NAMESPACE::InputSource* resolveEntity(XERCES_CPP_NAMESPACE::XMLResourceIdentifier* id) override;
};

// One use of the DOM library's platform: Terminate when it ends.
struct TvDomPlatformUse {
    TvDomPlatformUse() = default;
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
    XERCES_CPP_NAMESPACE::DOMDocument* document() const { return parser_ ? parser_->getDocument() : nullptr; }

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
    TvDomDocumentHolder();

    TvDomPlatformUse platform_;
    ParseErrorHandler handler_;
    RefusingEntityResolver resolver_;
    XERCES_CPP_NAMESPACE::SecurityManager security_;
    std::unique_ptr<XERCES_CPP_NAMESPACE::XercesDOMParser> parser_;
    uint64_t generation_ = 0;
};

// Makes wrappers (their constructors are not public).
struct TvDomFactory {
    static TvDomElement* NewElement(XERCES_CPP_NAMESPACE::DOMNode* node, std::shared_ptr<TvDomDocumentHolder> doc);
    static TvDomRootElement* NewRoot(std::shared_ptr<TvDomDocumentHolder> doc);
    static TvDomElementList* NewList(XERCES_CPP_NAMESPACE::DOMNodeList* list, std::shared_ptr<TvDomDocumentHolder> doc);
    static const std::shared_ptr<TvDomDocumentHolder>& DocumentOf(const TvDomElement* e) { return e->document; }
    static void SetRootNode(TvDomRootElement* root, XERCES_CPP_NAMESPACE::DOMNode* node) {
        root->node = node;
        root->BuildElementList();
    }
};

// The library's message text for a DOMException code.
std::u16string DomExceptionText(const XERCES_CPP_NAMESPACE::DOMException& e);
