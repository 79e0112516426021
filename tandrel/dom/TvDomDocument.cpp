// Parser set-up, loaders, document creation and writing.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include "brindle/AppLog.h"
#include "brindle/Convert.h"
#include "brindle/FileUtil.h"
#include "dom/TvDomInternal.h"
#include "filewrite/filewrite.h"
#include "xercesinit/filesource.h"
#include "xercesinit/xercesinit.h"

using namespace XERCES_CPP_NAMESPACE;
using brindle::String;
using brindle::theAppLog;

namespace {

constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;      // 0xA0000000
// Used for loads, clones and writes that fail. kError marks parser messages, a failed parser
// set-up and a bad element name.
constexpr uint32_t kFailure = brindle::LOG_FAILURE_FLAG;  // 0x80000000

const char16_t* orEmpty(const char16_t* s) { return s ? s : u""; }

// Lets callers of the loaders pass null when they do not want the code.
void setError(int* error, int value) {
  if (error) *error = value;
}

}  // namespace

// ---- error handlers --------------------------------------------------------------------

void ParseErrorHandler::warning(const SAXParseException&) {}

// Only logs and returns, so parsing is not stopped from here. The document is refused later, when
// parseSource finds the parser's error count above zero. The catch keeps an exception from the
// logging out of the parser's own code.
void ParseErrorHandler::error(const SAXParseException& e) {
  try {
    theAppLog().logFormat(
        kError, u"An error occurred while parsing XML data, line: %d, column: %d, msg: %s",
        e.getLineNumber(), e.getColumnNumber(), orEmpty(e.getMessage()));
  } catch (...) {
  }
}

void ParseErrorHandler::fatalError(const SAXParseException& e) {
  try {
    theAppLog().logFormat(
        kError, u"A fatal error occurred while parsing XML data, line: %d, column: %d, msg: %s",
        e.getLineNumber(), e.getColumnNumber(), orEmpty(e.getMessage()));
  } catch (...) {
  }
}

void ParseErrorHandler::resetErrors() {}

// Returning true asks the serializer to go on after the problem.
bool SaveErrorHandler::handleError(const DOMError& error) {
  try {
    // The starting value covers every severity other than warning and error, so an unexpected one
    // is reported as fatal.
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

void DepthBoundDOMParser::startDocument() {
  // A parse that ended in an exception leaves its depth behind, so the count has to start again
  // with each document.
  depth_ = 0;
  XercesDOMParser::startDocument();
}

void DepthBoundDOMParser::startElement(const XMLElementDecl& decl, const unsigned int urlId,
                                       const XMLCh* const prefix, const RefVectorOf<XMLAttr>& attrs,
                                       const XMLSize_t attrCount, const bool isEmpty,
                                       const bool isRoot) {
  // Both limits are tested before the base class call, so a refused element is not added to the
  // tree. With the limit of 10000 that the message names, a depth_ of 9999 passes, as 9999 + 1 is
  // not above it, and 10000 throws. parseSource catches TvDomTooLarge.
  if (depth_ + 1 > kMaxElementDepth) throw TvDomTooLarge{u"elements nest deeper than 10000 levels"};
  if (attrCount > kMaxAttributes) throw TvDomTooLarge{u"an element has more than 10000 attributes"};
  XercesDOMParser::startElement(decl, urlId, prefix, attrs, attrCount, isEmpty, isRoot);
  if (!isEmpty) ++depth_;
}

void DepthBoundDOMParser::endElement(const XMLElementDecl& decl, const unsigned int urlId,
                                     const bool isRoot, const XMLCh* const prefix) {
  if (depth_ > 0) --depth_;
  XercesDOMParser::endElement(decl, urlId, isRoot, prefix);
}

// Gives back the one use that InitParser took with Begin.
TvDomPlatformUse::~TvDomPlatformUse() { xercesinit::End(); }

namespace {

// The platform is started once, when the library is loaded, and kept up: a document's use
// then only counts, and a load never runs the start-up, which cannot be undone when it fails
// half-way.
[[maybe_unused]] const bool platformKept = xercesinit::Keep();

}  // namespace

// platform_ takes over the use first. If making the parser then throws, the finished platform_ is
// destroyed and ends the use. For the same reason it must be declared ahead of parser_: the parser
// has to be destroyed while the platform is still up.
TvDomDocumentHolder::TvDomDocumentHolder(bool& handedOver)
    : platform_(handedOver), parser_(new DepthBoundDOMParser()) {
  XercesDOMParser& p = *parser_;
  // The parser keeps plain pointers to handler_, resolver_ and security_ and does not own them, so
  // they must live as long as it does. As members of the holder they do.
  p.setErrorHandler(&handler_);
  // Validates only when the document brings a grammar, so plain data without one is just checked
  // for being well-formed.
  p.setValidationScheme(XercesDOMParser::Val_Auto);
  // Without namespace handling a prefix is simply part of the name: a:b is one element name.
  p.setDoNamespaces(false);
  p.setDoSchema(false);
  p.setValidationSchemaFullChecking(false);
  // The text of an entity goes straight into the tree, so code that walks the nodes meets no
  // entity reference nodes.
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
    // A load from another file's static initialiser can come before platformKept is set; this call
    // covers that order.
    xercesinit::Keep();
    // Counts one use, which has to be matched by exactly one End. When this throws, no use is
    // held, so the handlers below return without ending one.
    xercesinit::Begin();
  } catch (const XMLException& e) {
    theAppLog().logFormat(kError, u"InitParser got an error: %s", orEmpty(e.getMessage()));
    return nullptr;
  } catch (...) {
    theAppLog().logFormat(kError, u"InitParser got an error: %s", u"unknown exception");
    return nullptr;
  }
  // Once the holder's platform member is made, it ends the use again, also when the rest of
  // the set-up fails; before that, the use is ended here.
  bool handedOver = false;
  try {
    // If shared_ptr cannot allocate its control block, it deletes the holder, whose platform_ ends
    // the use. handedOver is already set by then, so End is not called a second time below.
    return std::shared_ptr<TvDomDocumentHolder>(new TvDomDocumentHolder(handedOver));
  } catch (const XMLException& e) {
    theAppLog().logFormat(kError, u"InitParser got an error: %s", orEmpty(e.getMessage()));
  } catch (...) {
    theAppLog().logFormat(kError, u"InitParser got an error: %s", u"parser set-up failed");
  }
  if (!handedOver) xercesinit::End();
  return nullptr;
}

std::u16string DomExceptionText(const DOMException& e) {
  // The limit of 2047 passed below leaves room for the closing zero in the 2048 units. If no text
  // is found for the code, the exception's own message is used, or an empty text when that is
  // null.
  XMLCh buf[2048] = {0};
  if (DOMImplementation::loadDOMExceptionMsg(e.code, buf, 2047)) return buf;
  return orEmpty(e.getMessage());
}

TvDomElement* TvDomFactory::NewElement(DOMNode* node, std::shared_ptr<TvDomDocumentHolder> doc) {
  auto* e = new TvDomElement();
  e->Init(node, std::move(doc));
  return e;
}

// The root shares the holder, so the parser and the tree it owns stay alive while the root needs
// them. The caller gets a bare pointer and gives it up with Release, as LoadDOM does on a failed
// read.
TvDomRootElement* TvDomFactory::NewRoot(std::shared_ptr<TvDomDocumentHolder> doc) {
  auto* r = new TvDomRootElement();
  r->Init(std::move(doc));
  return r;
}

TvDomElementList* TvDomFactory::NewList(DOMNodeList* list,
                                        std::shared_ptr<TvDomDocumentHolder> doc) {
  auto* l = new TvDomElementList();
  l->Init(list, std::move(doc));
  return l;
}

namespace {

// Parses a source with a fresh parser; the root on success, nullptr (logged) otherwise.  The
// caller keeps the holder (and with it the platform) until the source is gone.
TvDomRootElement* parseSource(const std::shared_ptr<TvDomDocumentHolder>& holder,
                              const char16_t* who, InputSource& source) {
  XercesDOMParser* parser = holder->parser();
  try {
    parser->parse(source);
  } catch (const TvDomTooLarge& e) {
    // Thrown by DepthBoundDOMParser from inside the parse. It carries its own text in what, so it
    // needs a handler of its own.
    theAppLog().logFormat(kFailure, u"%ls got an error during parsing: %ls", who, e.what);
    return nullptr;
  } catch (const XMLException& e) {
    theAppLog().logFormat(kFailure, u"%ls got an error during parsing: %s", who,
                          orEmpty(e.getMessage()));
    return nullptr;
  } catch (const DOMException& e) {
    theAppLog().logFormat(kFailure, u"%ls got an error during parsing: %d, %s", who,
                          static_cast<int>(e.code), DomExceptionText(e));
    return nullptr;
  } catch (...) {
    // Memory failures during the parse end up here too, since OutOfMemoryException is not an
    // XMLException. They are logged without a text.
    theAppLog().logFormat(kFailure, u"%ls got an error during parsing", who);
    return nullptr;
  }
  // Malformed input does not have to throw: the handler logs it and the parser counts it. Nothing
  // is logged here, and a tree that was built in part is dropped with the holder.
  if (parser->getErrorCount() != 0 || !holder->document() ||
      !holder->document()->getDocumentElement())
    return nullptr;
  return TvDomFactory::NewRoot(holder);
}

// Parses bytes with a fresh parser.  forceUtf8: the bytes are read as UTF-8 whatever their
// XML declaration names.
TvDomRootElement* parseBytes(std::shared_ptr<TvDomDocumentHolder> holder, const char16_t* who,
                             const XMLByte* bytes, std::size_t length, const char16_t* bufferId,
                             bool forceUtf8) {
  // A local is destroyed before the parameters, so the source goes while holder still keeps the
  // platform up.
  std::unique_ptr<MemBufInputSource> source;
  try {
    // The last argument, false, means the source does not own or copy the bytes. The caller's
    // buffer must therefore stay unchanged until the parse is over.
    source = std::make_unique<MemBufInputSource>(bytes, length, bufferId, false);
    if (forceUtf8) source->setEncoding(u"UTF-8");
  } catch (...) {
    theAppLog().logFormat(kFailure, u"%ls got an error during parsing", who);
    return nullptr;
  }
  return parseSource(holder, who, *source);
}

// True when the prolog (before the first element) holds a document type declaration.  Only
// the XML declaration, processing instructions, comments and blanks can come before it.
bool declaresDocumentType(std::u16string_view t) {
  std::size_t i = 0;
  // A byte order mark may stand before the prolog and must not count as its first item.
  if (!t.empty() && t[0] == 0xFEFF) i = 1;
  while (i < t.size()) {
    const char16_t c = t[i];
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      ++i;
    } else if (t.compare(i, 2, u"<?") == 0) {
      // The search starts behind the opening mark, so the question mark of "<?" cannot also serve
      // as the closing one. An unclosed instruction gives false and is left to the parser, which
      // rejects it.
      const std::size_t end = t.find(u"?>", i + 2);
      if (end == std::u16string_view::npos) return false;
      i = end + 2;
    } else if (t.compare(i, 4, u"<!--") == 0) {
      const std::size_t end = t.find(u"-->", i + 4);
      if (end == std::u16string_view::npos) return false;
      i = end + 3;
    } else {
      // The first other item decides. For <?xml version="1.0"?><!-- a --><!DOCTYPE x> the index
      // goes from 0 to 21, then to 31, and the match there gives true. For <a/> it is false at
      // index 0.
      return t.compare(i, 9, u"<!DOCTYPE") == 0;
    }
  }
  return false;
}

}  // namespace

namespace {

// Running out of memory in a load is its failure: null, error code -1, nothing left behind.
template <class F>
TvDomRootElement* loadGuarded(const char16_t* who, int* error, F&& load) {
  // Only the two memory exceptions are turned into a failure; others pass through to the caller.
  try {
    return load();
  } catch (const std::bad_alloc&) {
  } catch (const OutOfMemoryException&) {
  }
  setError(error, -1);
  // Logging may need memory as well, so a second failure is swallowed and null is still returned.
  try {
    theAppLog().logFormat(kFailure, u"%s got an error during parsing: %s", who, u"out of memory");
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

TvDomRootElement* LoadDOM(const char16_t* path, int* error) {
  return loadGuarded(u"LoadDOM", error, [&]() -> TvDomRootElement* {
    // Failure is the starting value, so the early returns need not set it. It becomes 0 only once
    // a root exists.
    setError(error, -1);
    // Made before the source and so destroyed after it, which keeps the platform up for the
    // source's whole life.
    std::shared_ptr<TvDomDocumentHolder> holder = TvDomDocumentHolder::InitParser();
    if (!holder) return nullptr;
    const String p(orEmpty(path));
    // A missing file gives null and -1 without a log entry, unlike one that exists but cannot be
    // opened.
    if (!brindle::FileUtil::fileExists(p)) return nullptr;
    int fd;
    // A signal can interrupt open before it has done anything, so that case is simply tried again.
    do {
      fd = ::open(brindle::FileUtil::nativePath(p).c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    // Opening a directory for reading succeeds, so it has to be ruled out here. Closing it and
    // setting fd to -1 sends it down the same logged path as a failed open.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
      ::close(fd);
      fd = -1;
    }
    if (fd < 0) {
      theAppLog().logFormat(kFailure, u"LoadDOM got an error during parsing: %s",
                            String(u"Could not open file: ") + p);
      return nullptr;
    }
    TvDomRootElement* root = nullptr;
    try {
      // From here on this function does not close fd itself; that is left to the source.
      xercesinit::FileSource source(fd, p.c_str());
      root = parseSource(holder, u"LoadDOM", source);
      // If reading breaks off just after the root's end tag, the text so far can still parse as a
      // complete document. The source's own flag is therefore asked too, and the tree is given
      // back.
      if (root && source.failed()) {
        theAppLog().logFormat(kFailure, u"LoadDOM got an error during parsing: %s",
                              String(u"Could not read file: ") + p);
        root->Release();
        root = nullptr;
      }
    } catch (...) {
      theAppLog().logFormat(kFailure, u"LoadDOM got an error during parsing");
      return nullptr;
    }
    if (root) setError(error, 0);
    return root;
  });
}

TvDomRootElement* LoadDOMData(const char16_t* text, int* error) {
  return loadGuarded(u"LoadDOMData", error, [&]() -> TvDomRootElement* {
    // Null text is read as empty, which is no document, so it fails in the parser like other
    // malformed input.
    setError(error, -1);
    std::string utf8;
    // The conversion fails on text such as a lone surrogate, and the parser never sees it.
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
    // The bytes are always UTF-8 by now, so true overrides a declaration that still names the
    // encoding the text once had. The buffer utf8 outlives this call, as the source needs.
    TvDomRootElement* root =
        parseBytes(std::move(holder), u"LoadDOMData", reinterpret_cast<const XMLByte*>(utf8.data()),
                   utf8.size(), u"", true);
    if (root) setError(error, 0);
    return root;
  });
}

TvDomRootElement* NewDOM(const char16_t* rootName, int* error) {
  return loadGuarded(u"NewDOM", error, [&]() -> TvDomRootElement* {
    setError(error, -1);
    // A null name becomes empty and is refused by the next check.
    const std::u16string name = orEmpty(rootName);
    // Only a name: "<" + name + "/>" must not carry attributes or markup in with it.
    if (name.empty() || !XMLChar1_0::isValidName(name.c_str(), name.size())) {
      theAppLog().logFormat(kError, u"NewDOM got an invalid element name: %ls", name);
      return nullptr;
    }
    // The name temp gives <temp/>, while a b="1" has been refused for its blank and quotes.
    // LoadDOMData sets the error code to 0 on success.
    return LoadDOMData((u"<" + name + u"/>").c_str(), error);
  });
}

TvDomRootElement* NewDOMClone(TvDomRootElement* source, bool deep, int* error) {
  return loadGuarded(u"NewDOMClone", error, [&]() -> TvDomRootElement* {
    setError(error, -1);
    if (!source || !source->GetNode()) return nullptr;
    int err = -1;
    // A new document needs some root, so a placeholder is parsed first and replaced below.
    TvDomRootElement* root = NewDOM(u"temp", &err);
    setError(error, err);
    if (err != 0 || !root) return nullptr;
    try {
      DOMDocument* doc = TvDomFactory::DocumentOf(root)->document();
      // A node belongs to its document, so the new one needs its own copy. With deep false an
      // element comes with its attributes but without its children.
      DOMNode* imported = doc->importNode(source->GetNode(), deep);
      // A document can have only one root element, so the copy has to replace the placeholder;
      // appending it beside the old root would throw.
      doc->replaceChild(imported, doc->getDocumentElement());
      // The root object still points at the placeholder until this call.
      TvDomFactory::SetRootNode(root, imported);
    } catch (const DOMException& e) {
      theAppLog().logFormat(kFailure, u"NewDOMClone got an error: %d, %s", static_cast<int>(e.code),
                            DomExceptionText(e));
      // NewDOM has handed over the root, so it is released here. The error code already holds
      // NewDOM's 0 and has to go back to -1.
      root->Release();
      setError(error, -1);
      return nullptr;
    } catch (...) {
      // Releases the root before passing the exception on; loadGuarded turns a memory failure into
      // null and -1.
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
  // Both start as null so that the clean-up at the end releases just what was made.
  DOMLSSerializer* writer = nullptr;
  DOMLSOutput* output = nullptr;
  SaveErrorHandler handler;
  bool ok = false;
  try {
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (!impl) throw std::runtime_error("no LS implementation");
    writer = impl->createLSSerializer();
    // The serializer keeps the handler's address, so the handler is declared outside the try block
    // and outlives the release below.
    writer->getDomConfig()->setParameter(XMLUni::fgDOMErrorHandler, &handler);
    output = impl->createLSOutput();
    output->setEncoding(u"UTF-8");
    MemBufFormatTarget target(1023);
    output->setByteStream(&target);
    writer->write(doc, output);
    // The target ends with the try block, so its contents are copied out here. ok is set only
    // after that, and anything thrown earlier leaves it false.
    bytes.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    ok = true;
  } catch (const XMLException& e) {
    theAppLog().logFormat(
        kFailure, u"TvDomRootElement::%ls got an error during creation of output transcoder: %s",
        who, orEmpty(e.getMessage()));
  } catch (const DOMException& e) {
    theAppLog().logFormat(
        kFailure, u"TvDomRootElement::%ls got an error during creation of output transcoder: %s",
        who, DomExceptionText(e));
  } catch (...) {
    theAppLog().logFormat(
        kFailure, u"TvDomRootElement::%ls got an error during creation of output transcoder: %s",
        who, u"unknown exception");
  }
  // Reached after success and after a logged failure. These objects belong to the DOM
  // implementation and are given back with release, not delete.
  if (output) output->release();
  if (writer) writer->release();
  return ok;
}

// Writes the whole file; a failure leaves the file as it was.
bool replaceFile(const std::string& path, const std::string& bytes, std::string& why) {
  int error = 0;
  if (filewrite::WriteFile(path, bytes, &error)) return true;
  why = std::strerror(error);
  return false;
}

}  // namespace

namespace {

// Running out of memory while writing (or logging) is the write's failure.
template <class R, class F>
R writeGuarded(R failure, F&& f) {
  // Nothing is logged here, since logging may be what ran out of memory. Save passes -1 as the
  // failure value and Serialize passes false.
  try {
    return f();
  } catch (const std::bad_alloc&) {
  } catch (const OutOfMemoryException&) {
  }
  return failure;
}

}  // namespace

int TvDomRootElement::Save(const char16_t* path) {
  return writeGuarded(-1, [&]() -> int { return SaveTo(path); });
}

bool TvDomRootElement::Serialize(String& out) {
  const bool ok = writeGuarded(false, [&]() -> bool { return SerializeTo(out); });
  // SerializeTo may run out of memory after it has started on out, so the text is cleared again: a
  // false result comes with an empty text.
  if (!ok) out = brindle::STR_Empty;
  return ok;
}

int TvDomRootElement::SaveTo(const char16_t* path) {
  DOMDocument* doc = document ? document->document() : nullptr;
  if (!doc) return -1;
  std::string bytes;
  // The whole document is serialised in memory before the file is touched, so a failure here
  // leaves an existing file alone.
  if (!writeDocument(doc, u"Save", bytes)) return -1;
  std::string why;
  const std::string target = brindle::FileUtil::nativePath(String(orEmpty(path)));
  // A null path turns into an empty target, which is refused without a write; why is then still
  // empty in the log.
  if (target.empty() || !replaceFile(target, bytes, why)) {
    theAppLog().logFormat(
        kFailure, u"TvDomRootElement::Save got an error during creation of output transcoder: %s",
        String("Could not write file ") + String(target.c_str()) + u": " + String(why.c_str()));
    return -1;
  }
  return 0;
}

bool TvDomRootElement::SerializeTo(String& out) {
  // Cleared first, so that an old text does not survive an early return.
  out = brindle::STR_Empty;
  DOMDocument* doc = document ? document->document() : nullptr;
  if (!doc) return false;
  std::string bytes;
  if (!writeDocument(doc, u"Serialize", bytes)) return false;
  // Bytes that are refused as UTF-8 are taken through String's byte constructor instead, and the
  // call still succeeds.
  if (!String::fromUtf8(bytes, out)) out = String(bytes.c_str(), bytes.size());
  return true;
}
