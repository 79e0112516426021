// The gateway reply document: every gateway method answers with one text that holds
//
//   <anyRoot><status><code>0</code><message>...</message></status>
//            <data><methodName>...fields...</methodName></data></anyRoot>
//
// read here through the DOM wrapper.  The text is server input: the wrapper parses it as UTF-8
// whatever its declaration says and refuses a document type declaration, so no DTD is read
// and no entity resolved.
#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/FileUtil.h"
#include "client/HeldElement.h"
#include "client/SecretNames.h"
#include <tandrel/TvNetworkWebServices.h>
#include <tandrel/TvDom.h>

#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include <xercesc/dom/DOMNode.hpp>

using brindle::String;
using Held = tandrel::HeldElement;

namespace {

constexpr uint32_t kTrace = brindle::LOG_TRACE_FLAG;

// The reply is read through the DOM wrapper, which answers an absent part and running out of
// memory alike (null, false).  The node the wrapper would have read tells them apart: these
// readers throw std::bad_alloc when the part is there and the wrapper could not deliver it.

// Whether the wrapper's FindSubElement would find a descendant element of that name.
bool HasDescendant(const xercesc::DOMNode* from, const char16_t* name) {
  if (!from || from->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) return false;
  const std::u16string_view wanted(name);
  const xercesc::DOMNode* n = from->getFirstChild();
  while (n) {
    if (n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE && wanted == n->getNodeName())
      return true;
    if (const xercesc::DOMNode* down = n->getFirstChild()) {
      n = down;
      continue;
    }
    while (n && n != from && !n->getNextSibling()) n = n->getParentNode();
    if (!n || n == from) break;
    n = n->getNextSibling();
  }
  return false;
}

// Whether the wrapper's GetTextValue would deliver a value for the element.
bool HasTextValue(const xercesc::DOMNode* element) {
  for (const xercesc::DOMNode* c = element->getFirstChild(); c; c = c->getNextSibling()) {
    const auto t = c->getNodeType();
    if (t == xercesc::DOMNode::TEXT_NODE || t == xercesc::DOMNode::CDATA_SECTION_NODE) {
      const XMLCh* value = c->getNodeValue();
      return value && std::u16string_view(value) != u"\n";
    }
  }
  return false;
}

TvDomElement* Find(TvDomElement* from, const String& name) {
  TvDomElement* e = from->FindSubElement(name.c_str());
  if (!e && HasDescendant(from->GetNode(), name.c_str())) throw std::bad_alloc();
  return e;
}

bool TextValue(TvDomElement* e, String& out) {
  if (e->GetTextValue(out)) return true;
  if (HasTextValue(e->GetNode())) throw std::bad_alloc();
  return false;
}

// GatewayParseResponseStatus; running out of memory throws.
int ReadStatus(TvDomRootElement* document, const String& method, int& status, String& message) {
  if (!document) return -1;
  Held statusElement(Find(document, u"status"));
  if (!statusElement.e) return -1;
  {
    Held code(Find(statusElement.e, u"code"));
    if (code.e) {
      int value = 0;
      String text;
      status = TextValue(code.e, text) && !text.isEmpty() && text.getInteger(value) ? value : 0;
    }
  }
  {
    Held text(Find(statusElement.e, u"message"));
    if (text.e) {
      String value;
      message = TextValue(text.e, value) ? value : String(u"");
    }
  }
  if (status != 0 && !method.isNullOrEmpty())
    brindle::theAppLog().logFormat(kTrace, u"GatewayParseResponseStatus: %ls returned %d : %ls",
                                   method, status, message);
  return 0;
}

struct ReleaseRoot {
  void operator()(TvDomRootElement* r) const { r->Release(); }
};

}  // namespace

// Running out of memory anywhere in the parse is its failure: -1, nothing handed out.
int TvNetworkWebServices::GatewayParseReturnXML(const String& method, const String& text,
                                                TvDomRootElement** document, TvDomElement** reply) {
  if (document) *document = nullptr;
  if (reply) *reply = nullptr;
  try {
    if (brindle::ConfigProperties::getBoolean(u"Debug_SoapCallLogging", false, false, 0xFF)) {
      // Session ids, tokens and passwords in the reply are credentials: the dump masks them.
      if (text.isNullOrEmpty())
        brindle::theAppLog().logFormat(
            kTrace, u"TvNetworkWebServices::GatewayParseReturnXML return XML string\n%ls", text);
      else
        brindle::theAppLog().logFormat(
            kTrace, u"TvNetworkWebServices::GatewayParseReturnXML return XML string\n%ls",
            String(tandrel::MaskSecretElements(text.c_str())));
    }
    if (text.isNullOrEmpty()) {
      brindle::theAppLog().logFormat(
          kTrace, u"TvNetworkWebServices::GatewayParseReturnXML: -2, no return string");
      return -2;
    }
    int error = 0;
    std::unique_ptr<TvDomRootElement, ReleaseRoot> root(LoadDOMData(text.c_str(), &error));
    if (!root) {
      brindle::theAppLog().logFormat(
          kTrace, u"TvNetworkWebServices::GatewayParseReturnXML: -3, unparseable xml");
      return -3;
    }
    int status = 0;
    String message;
    ReadStatus(root.get(), method, status, message);

    Held element(nullptr);
    {
      Held data(Find(root.get(), u"data"));
      if (data.e) element.e = Find(data.e, method);
    }
    if (document) *document = root.release();
    if (reply) std::swap(*reply, element.e);
    return status;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int TvNetworkWebServices::GatewayParseResponseStatus(TvDomRootElement* document,
                                                     const String& method, int& status,
                                                     String& message) {
  // Running out of memory is a failure (-1); the outs may have been set.
  try {
    return ReadStatus(document, method, status, message);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

void TvNetworkWebServices::GatewayDeleteUploadFiles(const String& first, const String& second) {
  brindle::theAppLog().logFormat(
      kTrace, u"TvNetworkWebServices::GatewayDeleteUploadFiles: delete filename=%ls filename=%ls",
      first, second);
  if (!first.isNullOrEmpty()) brindle::FileUtil::deleteFile(first);
  if (!second.isNullOrEmpty()) brindle::FileUtil::deleteFile(second);
}
