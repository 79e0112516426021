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
#include "client/TvNetworkWebServices.h"
#include "dom/TvDom.h"

using brindle::String;
using Held = tandrel::HeldElement;

namespace {

constexpr uint32_t kTrace = brindle::LOG_TRACE_FLAG;

}  // namespace

int TvNetworkWebServices::GatewayParseReturnXML(const String& method, const String& text,
                                                TvDomRootElement** document, TvDomElement** reply) {
  if (document) *document = nullptr;
  if (reply) *reply = nullptr;
  if (brindle::ConfigProperties::getBoolean(u"Debug_SoapCallLogging", false, false, 0xFF)) {
    // Session ids, tokens and passwords in the reply are credentials: the dump masks them.
    if (text.isNullOrEmpty())
      brindle::theAppLog().logFormat(kTrace, u"TvNetworkWebServices::GatewayParseReturnXML return XML string\n%ls", text);
    else
      brindle::theAppLog().logFormat(kTrace, u"TvNetworkWebServices::GatewayParseReturnXML return XML string\n%ls",
                                     String(tandrel::MaskSecretElements(text.c_str())));
  }
  if (text.isNullOrEmpty()) {
    brindle::theAppLog().logFormat(kTrace, u"TvNetworkWebServices::GatewayParseReturnXML: -2, no return string");
    return -2;
  }
  int error = 0;
  TvDomRootElement* root = LoadDOMData(text.c_str(), &error);
  if (!root) {
    brindle::theAppLog().logFormat(kTrace, u"TvNetworkWebServices::GatewayParseReturnXML: -3, unparseable xml");
    return -3;
  }
  int status = 0;
  String message;
  GatewayParseResponseStatus(root, method, status, message);

  TvDomElement* element = nullptr;
  {
    Held data(root->FindSubElement(u"data"));
    if (data.e) element = data.e->FindSubElement(method.c_str());
  }
  if (document) {
    *document = root;
  } else {
    root->Release();
  }
  if (reply) {
    *reply = element;
  } else if (element) {
    element->Release();
  }
  return status;
}

int TvNetworkWebServices::GatewayParseResponseStatus(TvDomRootElement* document, const String& method,
                                                     int& status, String& message) {
  if (!document) return -1;
  Held statusElement(document->FindSubElement(u"status"));
  if (!statusElement.e) return -1;
  {
    Held code(statusElement.e->FindSubElement(u"code"));
    if (code.e) {
      int value = 0;
      status = code.e->GetIntValue(value) ? value : 0;
    }
  }
  {
    Held text(statusElement.e->FindSubElement(u"message"));
    if (text.e) {
      String value;
      message = text.e->GetTextValue(value) ? value : String(u"");
    }
  }
  if (status != 0 && !method.isNullOrEmpty())
    brindle::theAppLog().logFormat(kTrace, u"GatewayParseResponseStatus: %ls returned %d : %ls", method, status,
                                   message);
  return 0;
}

void TvNetworkWebServices::GatewayDeleteUploadFiles(const String& first, const String& second) {
  brindle::theAppLog().logFormat(kTrace, u"TvNetworkWebServices::GatewayDeleteUploadFiles: delete filename=%ls filename=%ls",
                                 first, second);
  if (!first.isNullOrEmpty()) brindle::FileUtil::deleteFile(first);
  if (!second.isNullOrEmpty()) brindle::FileUtil::deleteFile(second);
}
