// Parser set-up, loaders, document creation and writing.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include "brindle/AppLog.h"
#include "brindle/Convert.h"
#include "brindle/FileUtil.h"
#include "dom/TvDomInternal.h"

using namespace XERCES_CPP_NAMESPACE;
using brindle::String;
using brindle::theAppLog;

namespace {

constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;     // 0xA0000000
constexpr uint32_t kFailure = brindle::LOG_FAILURE_FLAG; // 0x80000000

const char16_t* orEmpty(const char16_t* s) { return s ? s : u""; }

void setError(int* error, int value) {
    if (error) *error = value;
}

}  // namespace

// ---- error handlers --------------------------------------------------------------------

void ParseErrorHandler::warning(const SAXParseException&) {}

void ParseErrorHandler::error(const SAXParseException& e) {
    try {
        theAppLog().logFormat(kError, u"An error occurred while parsing XML data, line: %d, column: %d, msg: %s",
                              e.getLineNumber(), e.getColumnNumber(), orEmpty(e.getMessage()));
    } catch (...) {
    }
}

void ParseErrorHandler::fatalError(const SAXParseException& e) {
    try {
        theAppLog().logFormat(kError,
                              u"A fatal error occurred while parsing XML data, line: %d, column: %d, msg: %s",
                              e.getLineNumber(), e.getColumnNumber(), orEmpty(e.getMessage()));
    } catch (...) {
    }
}

void ParseErrorHandler::resetErrors() {}

bool SaveErrorHandler::handleError(const DOMError& error) {
    try {
        const char16_t* kind = u"fatal message:";
        if (error.getSeverity() == DOMError::DOM_SEVERITY_WARNING)
            kind = u"warning message:";
        else if (error.getSeverity() == DOMError::DOM_SEVERITY_ERROR)
            kind = u"error message:";
        theAppLog().logFormat(kError, u"A problem occurred while saving XML data, %s %s", kind,
                              orEmpty(error.getMessage()));
    } catch (...) {
    }
    return true;
}

// No source: with default resolution disabled the parser then reports the entity or DTD as
// unreadable (a fatal error), so the document is refused and nothing is fetched.
InputSource* RefusingEntityResolver::resolveEntity(XMLResourceIdentifier*) { return nullptr; }

// ---- parser and document ---------------------------------------------------------------

TvDomPlatformUse::~TvDomPlatformUse() { XMLPlatformUtils::Terminate(); }

TvDomDocumentHolder::TvDomDocumentHolder() : parser_(new XercesDOMParser(nullptr)) {
    XercesDOMParser& p = *parser_;
    p.setErrorHandler(&handler_);
    p.setValidationScheme(XercesDOMParser::Val_Auto);
    p.setDoNamespaces(false);
    p.setDoSchema(false);
    p.setValidationSchemaFullChecking(false);
    p.setCreateEntityReferenceNodes(false);
    // Server data: never fetch an external DTD or entity, bound entity expansion.
    p.setLoadExternalDTD(false);
    p.setLoadSchema(false);
    p.setDisableDefaultEntityResolution(true);
    p.setXMLEntityResolver(&resolver_);
    p.setSecurityManager(&security_);
}

std::shared_ptr<TvDomDocumentHolder> TvDomDocumentHolder::InitParser() {
    try {
        XMLPlatformUtils::Initialize();
    } catch (const XMLException& e) {
        theAppLog().logFormat(kError, u"InitParser got an error: %s", orEmpty(e.getMessage()));
        return nullptr;
    } catch (...) {
        theAppLog().logFormat(kError, u"InitParser got an error: %s", u"unknown exception");
        return nullptr;
    }
    // From here the holder's platform use ends the use again, also when the set-up fails.
    try {
        return std::shared_ptr<TvDomDocumentHolder>(new TvDomDocumentHolder());
    } catch (const XMLException& e) {
        theAppLog().logFormat(kError, u"InitParser got an error: %s", orEmpty(e.getMessage()));
    } catch (...) {
        theAppLog().logFormat(kError, u"InitParser got an error: %s", u"parser set-up failed");
    }
    XMLPlatformUtils::Terminate();
    return nullptr;
}

std::u16string DomExceptionText(const DOMException& e) {
    XMLCh buf[2048] = {0};
    if (DOMImplementation::loadDOMExceptionMsg(e.code, buf, 2047)) return buf;
    return orEmpty(e.getMessage());
}

TvDomElement* TvDomFactory::NewElement(DOMNode* node, std::shared_ptr<TvDomDocumentHolder> doc) {
    auto* e = new TvDomElement();
    e->Init(node, std::move(doc));
    return e;
}

TvDomRootElement* TvDomFactory::NewRoot(std::shared_ptr<TvDomDocumentHolder> doc) {
    auto* r = new TvDomRootElement();
    r->Init(std::move(doc));
    return r;
}

TvDomElementList* TvDomFactory::NewList(DOMNodeList* list, std::shared_ptr<TvDomDocumentHolder> doc) {
    auto* l = new TvDomElementList();
    l->Init(list, std::move(doc));
    return l;
}

namespace {

// Parses bytes with a fresh parser; the root on success, nullptr (logged) otherwise.
// forceUtf8: the bytes are read as UTF-8 whatever their XML declaration names.
TvDomRootElement* parseBytes(std::shared_ptr<TvDomDocumentHolder> holder, const char16_t* who, const XMLByte* bytes,
                             std::size_t length, const char16_t* bufferId, bool forceUtf8) {
    XercesDOMParser* parser = holder->parser();
    try {
        MemBufInputSource source(bytes, length, bufferId, false);
        if (forceUtf8) source.setEncoding(u"UTF-8");
        parser->parse(source);
    } catch (const XMLException& e) {
        theAppLog().logFormat(kFailure, u"%ls got an error during parsing: %s", who, orEmpty(e.getMessage()));
        return nullptr;
    } catch (const DOMException& e) {
        theAppLog().logFormat(kFailure, u"%ls got an error during parsing: %d, %s", who, static_cast<int>(e.code),
                              DomExceptionText(e));
        return nullptr;
    } catch (...) {
        theAppLog().logFormat(kFailure, u"%ls got an error during parsing", who);
        return nullptr;
    }
    if (parser->getErrorCount() != 0 || !holder->document() || !holder->document()->getDocumentElement())
        return nullptr;
    return TvDomFactory::NewRoot(std::move(holder));
}

// True when the prolog (before the first element) holds a document type declaration.  Only
// the XML declaration, processing instructions, comments and blanks can come before it.
bool declaresDocumentType(std::u16string_view t) {
    std::size_t i = 0;
    if (!t.empty() && t[0] == 0xFEFF) i = 1;
    while (i < t.size()) {
        const char16_t c = t[i];
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            ++i;
        } else if (t.compare(i, 2, u"<?") == 0) {
            const std::size_t end = t.find(u"?>", i + 2);
            if (end == std::u16string_view::npos) return false;
            i = end + 2;
        } else if (t.compare(i, 4, u"<!--") == 0) {
            const std::size_t end = t.find(u"-->", i + 4);
            if (end == std::u16string_view::npos) return false;
            i = end + 3;
        } else {
            return t.compare(i, 9, u"<!DOCTYPE") == 0;
        }
    }
    return false;
}

bool readFile(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string data;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok) out = std::move(data);
    return ok;
}

}  // namespace

namespace {

// Running out of memory in a load is its failure: null, error code -1, nothing left behind.
template <class F>
TvDomRootElement* loadGuarded(const char16_t* who, int* error, F&& load) {
    try {
        return load();
    } catch (const std::bad_alloc&) {
    } catch (const OutOfMemoryException&) {
    }
    setError(error, -1);
    try {
        theAppLog().logFormat(kFailure, u"%s got an error during parsing: %s", who, u"out of memory");
    } catch (...) {
    }
    return nullptr;
}

}  // namespace

TvDomRootElement* LoadDOM(const char16_t* path, int* error) {
    return loadGuarded(u"LoadDOM", error, [&]() -> TvDomRootElement* {
        setError(error, -1);
        std::shared_ptr<TvDomDocumentHolder> holder = TvDomDocumentHolder::InitParser();
        if (!holder) return nullptr;
        const String p(orEmpty(path));
        if (!brindle::FileUtil::fileExists(p)) return nullptr;
        std::string bytes;
        if (!readFile(brindle::FileUtil::nativePath(p), bytes)) {
            theAppLog().logFormat(kFailure, u"LoadDOM got an error during parsing: %s",
                                  String(u"Could not open file: ") + p);
            return nullptr;
        }
        TvDomRootElement* root = parseBytes(std::move(holder), u"LoadDOM", reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                            p.c_str(), false);
        if (root) setError(error, 0);
        return root;
    });
}

TvDomRootElement* LoadDOMData(const char16_t* text, int* error) {
    return loadGuarded(u"LoadDOMData", error, [&]() -> TvDomRootElement* {
        setError(error, -1);
        std::string utf8;
        if (!brindle::utf16ToUtf8(orEmpty(text), utf8)) {
            theAppLog().logFormat(kFailure, u"LoadDOMData got an error during parsing: %s",
                                  u"the text is not valid UTF-16");
            return nullptr;
        }
        // Data comes from servers: no document type declaration, so no DTD of any kind is read.
        if (declaresDocumentType(orEmpty(text))) {
            theAppLog().logFormat(kFailure, u"LoadDOMData got an error during parsing: %s",
                                  u"a document type declaration is not accepted in XML data");
            return nullptr;
        }
        std::shared_ptr<TvDomDocumentHolder> holder = TvDomDocumentHolder::InitParser();
        if (!holder) return nullptr;
        TvDomRootElement* root = parseBytes(std::move(holder), u"LoadDOMData",
                                            reinterpret_cast<const XMLByte*>(utf8.data()), utf8.size(), u"", true);
        if (root) setError(error, 0);
        return root;
    });
}

TvDomRootElement* NewDOM(const char16_t* rootName, int* error) {
    return loadGuarded(u"NewDOM", error, [&]() -> TvDomRootElement* {
        setError(error, -1);
        const std::u16string name = orEmpty(rootName);
        // Only a name: "<" + name + "/>" must not carry attributes or markup in with it.
        if (name.empty() || !XMLChar1_0::isValidName(name.c_str(), name.size())) {
            theAppLog().logFormat(kError, u"NewDOM got an invalid element name: %ls", name);
            return nullptr;
        }
        return LoadDOMData((u"<" + name + u"/>").c_str(), error);
    });
}

TvDomRootElement* NewDOMClone(TvDomRootElement* source, bool deep, int* error) {
    return loadGuarded(u"NewDOMClone", error, [&]() -> TvDomRootElement* {
        setError(error, -1);
        if (!source || !source->GetNode()) return nullptr;
        int err = -1;
        TvDomRootElement* root = NewDOM(u"temp", &err);
        setError(error, err);
        if (err != 0 || !root) return nullptr;
        try {
            DOMDocument* doc = TvDomFactory::DocumentOf(root)->document();
            DOMNode* imported = doc->importNode(source->GetNode(), deep);
            doc->replaceChild(imported, doc->getDocumentElement());
            TvDomFactory::SetRootNode(root, imported);
        } catch (const DOMException& e) {
            theAppLog().logFormat(kFailure, u"NewDOMClone got an error: %d, %s", static_cast<int>(e.code),
                                  DomExceptionText(e));
            root->Release();
            setError(error, -1);
            return nullptr;
        } catch (...) {
            root->Release();
            throw;
        }
        return root;
    });
}

// ---- writing ---------------------------------------------------------------------------

namespace {

// Serialises the document as UTF-8 into bytes; false (logged) on an XMLException.
bool writeDocument(DOMDocument* doc, const char16_t* who, std::string& bytes) {
    DOMLSSerializer* writer = nullptr;
    DOMLSOutput* output = nullptr;
    SaveErrorHandler handler;
    bool ok = false;
    try {
        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
        if (!impl) throw std::runtime_error("no LS implementation");
        writer = impl->createLSSerializer();
        writer->getDomConfig()->setParameter(XMLUni::fgDOMErrorHandler, &handler);
        output = impl->createLSOutput();
        output->setEncoding(u"UTF-8");
        MemBufFormatTarget target(1023);
        output->setByteStream(&target);
        writer->write(doc, output);
        bytes.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
        ok = true;
    } catch (const XMLException& e) {
        theAppLog().logFormat(kFailure, u"TvDomRootElement::%ls got an error during creation of output transcoder: %s",
                              who, orEmpty(e.getMessage()));
    } catch (const DOMException& e) {
        theAppLog().logFormat(kFailure, u"TvDomRootElement::%ls got an error during creation of output transcoder: %s",
                              who, DomExceptionText(e));
    } catch (...) {
        theAppLog().logFormat(kFailure, u"TvDomRootElement::%ls got an error during creation of output transcoder: %s",
                              who, u"unknown exception");
    }
    if (output) output->release();
    if (writer) writer->release();
    return ok;
}

// Writes bytes to a temporary file beside path and renames it over path.
bool replaceFile(const std::string& path, const std::string& bytes, std::string& why) {
    std::string tmpl = path + ".tmpXXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bool ok = done == bytes.size();
    if (!ok) why = std::strerror(errno);
    if (ok) ::fchmod(fd, 0644);
    if (ok && ::fsync(fd) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

}  // namespace

int TvDomRootElement::Save(const char16_t* path) {
    DOMDocument* doc = document ? document->document() : nullptr;
    if (!doc) return -1;
    std::string bytes;
    if (!writeDocument(doc, u"Save", bytes)) return -1;
    std::string why;
    const std::string target = brindle::FileUtil::nativePath(String(orEmpty(path)));
    if (target.empty() || !replaceFile(target, bytes, why)) {
        theAppLog().logFormat(kFailure, u"TvDomRootElement::Save got an error during creation of output transcoder: %s",
                              String("Could not write file ") + String(target.c_str()) + u": " + String(why.c_str()));
        return -1;
    }
    return 0;
}

bool TvDomRootElement::Serialize(String& out) {
    out = brindle::STR_Empty;
    DOMDocument* doc = document ? document->document() : nullptr;
    if (!doc) return false;
    std::string bytes;
    if (!writeDocument(doc, u"Serialize", bytes)) return false;
    if (!String::fromUtf8(bytes, out)) out = String(bytes.c_str(), bytes.size());
    return true;
}
