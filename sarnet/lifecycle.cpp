// CSarnet: construction, DOM library start-up, parsing and document creation.
#include "detail.h"
#include "testing_hooks.h"
#include "xercesinit/filesource.h"
#include "xercesinit/xercesinit.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace sarnet_detail;

namespace sarnet_detail {

PlatformInitializer& PlatformInitializerHook() {
  static PlatformInitializer hook = nullptr;
  return hook;
}

namespace {

// Platform uses begun by `Initial` for the host and not yet ended by a `Finitial`, across all
// objects of the process: `Finitial` ends one of them, never a use of another library or the
// one an object holds for itself.
std::atomic<long>& HostPlatformUses() {
  static std::atomic<long> uses{0};
  return uses;
}

bool TakeHostPlatformUse() {
  std::atomic<long>& uses = HostPlatformUses();
  long n = uses.load();
  while (n > 0)
    if (uses.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

const XMLCh kFeatureLS[] = u"LS";
const XMLCh kStreamId[] = u"1";

void ReleaseQuietly(xc::DOMLSParser*& parser) {
  if (parser != nullptr) {
    try {
      parser->release();
    } catch (...) {
    }
    parser = nullptr;
  }
}

}  // namespace

void Ops::ClearIndex(CSarnet& s) {
  s.state->Clear();
  s.nodeList.clear();
}

void Ops::DropDocument(CSarnet& s) {
  if (s.documentCreatedHere && s.document != nullptr) {
    try {
      s.document->release();
    } catch (...) {
    }
  }
  s.documentCreatedHere = false;
  s.document = nullptr;
  ClearIndex(s);
  ReleaseQuietly(s.state->retiredBuilder);
}

void Ops::ParseFailed(CSarnet& s) {
  DropDocument(s);
  ReleaseQuietly(s.builder);
  s.state->builderLost = s.initialparser() != 0;
}

bool Ops::Builder(CSarnet& s) {
  if (s.builder == nullptr && s.state->builderLost && s.initialparser() == 0)
    s.state->builderLost = false;
  return s.builder != nullptr;
}

int32_t Ops::Parse(CSarnet& s, const xc::DOMLSInput* input) {
  s.builder->resetDocumentPool();
  s.state->errors.fatal = 0;
  xc::DOMDocument* parsed = nullptr;
  try {
    parsed = s.builder->parse(input);
  } catch (const TooLarge&) {
    // Nested too deep, or an element with too many attributes.
    parsed = nullptr;
  }
  if (s.state->errors.fatal != 0 || parsed == nullptr || parsed->getDocumentElement() == nullptr) {
    // A fatal error leaves a repaired, truncated document behind: never hand it out.
    s.builder->resetDocumentPool();
    return -1;
  }
  s.document = parsed;
  if (!s.ArrangeList()) {
    // No document without its index: the parse fails.
    s.document = nullptr;
    s.builder->resetDocumentPool();
    return -1;
  }
  return 0;
}

}  // namespace sarnet_detail

void sarnet_testing::SetPlatformInitializer(void (*initializer)()) {
  PlatformInitializerHook() = initializer;
}

CSarnet::CSarnet() : state(std::make_unique<State>()) {}

CSarnet::~CSarnet() {
  try {
    Ops::ClearIndex(*this);
  } catch (...) {
  }
  if (documentCreatedHere && document != nullptr) {
    try {
      document->release();
    } catch (...) {
    }
  }
  document = nullptr;
  ReleaseQuietly(builder);
  ReleaseQuietly(state->retiredBuilder);
  const bool held = state->holdsPlatformUse;
  state.reset();
  if (held) xercesinit::End();
}

int32_t CSarnet::initialsys() {
  try {
    if (PlatformInitializer hook = PlatformInitializerHook()) {
      hook();
      return 0;
    }
    // The process-wide guard: default locale, no NLS directory, the default memory
    // manager; Xerces-C's start-up never races with another user's start-up or shutdown.
    xercesinit::Begin();
    ++HostPlatformUses();
    if (!state->holdsPlatformUse) {
      xercesinit::Begin();
      state->holdsPlatformUse = true;
    }
  } catch (...) {
    return -1;
  }
  return 0;
}

int32_t CSarnet::initialparser() {
  xc::DOMLSParser* fresh = nullptr;
  try {
    xc::DOMImplementation* impl = xc::DOMImplementationRegistry::getDOMImplementation(kFeatureLS);
    if (impl == nullptr) return -1;
    implementation = impl;
    // The synchronous builder createLSParser makes, with the document bounds.
    fresh = new BoundedBuilder();
    if (fresh == nullptr) return -1;
    xc::DOMConfiguration* config = fresh->getDomConfig();
    config->setParameter(xc::XMLUni::fgDOMNamespaces, doNamespaces);
    config->setParameter(xc::XMLUni::fgXercesSchema, doSchema);
    config->setParameter(xc::XMLUni::fgXercesSchemaFullChecking, schemaFullChecking);
    config->setParameter(xc::XMLUni::fgDOMValidate, doValidation);
    config->setParameter(xc::XMLUni::fgDOMDatatypeNormalization, true);
    // Untrusted input: fatal errors are counted and fail the parse; nothing outside the
    // document is read; entity expansion is bounded.
    config->setParameter(
        xc::XMLUni::fgDOMErrorHandler,
        static_cast<const void*>(static_cast<xc::DOMErrorHandler*>(&state->errors)));
    config->setParameter(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    config->setParameter(xc::XMLUni::fgXercesLoadExternalDTD, false);
    config->setParameter(
        xc::XMLUni::fgDOMResourceResolver,
        static_cast<const void*>(static_cast<xc::DOMLSResourceResolver*>(&state->resolver)));
    state->security.setEntityExpansionLimit(kEntityExpansionLimit);
    config->setParameter(xc::XMLUni::fgXercesSecurityManager,
                         static_cast<const void*>(&state->security));
  } catch (...) {
    ReleaseQuietly(fresh);
    return -1;
  }
  if (builder != nullptr) {
    // The old builder owns the current parsed document: keep it until that is dropped.
    if (document != nullptr && !documentCreatedHere && state->retiredBuilder == nullptr)
      state->retiredBuilder = builder;
    else
      ReleaseQuietly(builder);
  }
  builder = fresh;
  return 0;
}

int32_t CSarnet::Initial() {
  if (initialsys() != 0) return -2;
  return initialparser();
}

int32_t CSarnet::Finitial() {
  if (TakeHostPlatformUse()) xercesinit::End();
  return 0;
}

int32_t CSarnet::TestXMLFileExist(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  std::fclose(f);
  return 0;
}

int32_t CSarnet::ParseXMLFile(const std::string& path) {
  // Opened once, as the file test opens it: a pipe is not opened twice.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (!Ops::Builder(*this)) {
    ::close(fd);
    return -1;
  }
  try {
    // The file is read as a local file, never resolved as a URL, and parsed as it is read.
    xercesinit::FileSource source(fd, nullptr);
    if (!source.Prefetch()) return -1;
    Ops::DropDocument(*this);
    source.setSystemId(Wide(path).c_str());
    xc::Wrapper4InputSource input(&source, false);
    const int32_t rc = Ops::Parse(*this, &input);
    if (rc == 0 && source.failed()) {
      Ops::DropDocument(*this);
      builder->resetDocumentPool();
      return -1;
    }
    return rc;
  } catch (...) {
    Ops::ParseFailed(*this);
    return -1;
  }
}

int32_t CSarnet::ParseXMLStream(const std::string& xml) {
  if (xml.empty()) return -1;
  if (!Ops::Builder(*this)) return -1;
  try {
    Ops::DropDocument(*this);
    const char* text = xml.c_str();
    xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text), std::strlen(text),
                                 kStreamId, false);
    xc::Wrapper4InputSource input(&source, false);
    return Ops::Parse(*this, &input);
  } catch (...) {
    Ops::ParseFailed(*this);
    return -1;
  }
}

element* CSarnet::CreateNewDOM(const std::string& rootName) {
  if (rootName.empty() || implementation == nullptr) return nullptr;
  try {
    if (documentCreatedHere) {
      Ops::DropDocument(*this);
    } else {
      // The builder takes its documents, the current one included, with it.
      Ops::ClearIndex(*this);
      ReleaseQuietly(builder);
      Ops::DropDocument(*this);
    }
    documentCreatedHere = true;
    const std::u16string name = Wide(rootName);
    document = implementation->createDocument(nullptr, name.c_str(), nullptr,
                                              xc::XMLPlatformUtils::fgMemoryManager);
    if (document == nullptr) {
      documentCreatedHere = false;
      return nullptr;
    }
    if (!ArrangeList()) {
      Ops::DropDocument(*this);
      return nullptr;
    }
    return state->records.empty() ? nullptr : state->records.front();
  } catch (...) {
    Ops::DropDocument(*this);
    return nullptr;
  }
}
