// The generic gateway calls of CWinNetworkWebServices: building the request from a list of
// TvSoapParameter records, and the three ways of sending it (the main pair, a pair made for one
// call, the keep-alive pair).  Each call runs in three phases (setup, send, parse); a phase
// catches every exception raised inside it, logs its line with the method and gives -1.
#include "brindle/AppLog.h"
#include <tandrel/CWinNetworkWebServices.h>
#include "client/SecretNames.h"
#include "soap/soap.h"
#include "win/bstr.h"

#include <stdexcept>
#include <string>

using brindle::String;

namespace {

constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;
constexpr uint32_t kTrace = brindle::LOG_TRACE_FLAG;

brindle::AppLog& Log() { return brindle::theAppLog(); }

// A BSTR freed when the holder goes.
struct BstrHolder {
  char16_t* text = nullptr;
  ~BstrHolder() { SysFreeString(text); }
};

// The reply is node 0's text; a nil text reads as empty.  Anything but a text (a list of
// texts) cannot be a gateway reply document.
String ReplyText(const soap::Value& value) {
  switch (value.kind()) {
    case soap::Value::Kind::Text:
      return value.isNull() ? String(u"") : String(value.text());
    case soap::Value::Kind::Empty:
      return String(u"");
    case soap::Value::Kind::Int:
      return String(static_cast<int>(value.intValue()));
    case soap::Value::Kind::TextArray:
      break;
  }
  // Caught by the parse phase of SendAndRead, which logs it and gives -1.
  throw std::runtime_error("gateway reply is not a text");
}

// Points the envelope at the method, with the configured namespace when there is one.
void SetMethod(soap::Envelope& envelope, const String& method, const String& ns) {
  envelope.SetMethod(method.str(), u"");
  if (!ns.isNullOrEmpty()) envelope.SetURI(ns.str());
}

// The send and parse phases shared by the main and the per-call variant: 0 with the reply
// text, or -1 after the phase's line.
int SendAndRead(soap::Envelope& envelope, soap::HttpTransport& transport, const String& address,
                const char16_t* who, const String& method, String& reply) {
  // Serialising belongs to the send phase, so a failure there is logged as a send failure; the
  // separate try below lets the log tell the two phases apart.
  try {
    std::string request = envelope.Serialize();
    transport.Send(address.str(), request);
  } catch (...) {
    Log().logFormat(kError, u"CWinNetworkWebServices::%ls (%ls) exception thrown during send", who,
                    method);
    return -1;
  }
  try {
    // Parse fills the same envelope from the transport, so the parameters must be fetched after
    // it: before, they would be those of the request.
    envelope.Parse(transport, u"");
    soap::Parameters* params = envelope.GetParameters();
    if (!params) {
      Log().logFormat(kError, u"CWinNetworkWebServices::%ls  (%ls) pParams is NULL", who, method);
      return -1;
    }
    // No node at all is a failure, unlike a node with a nil text, which gives an empty reply and
    // 0.
    const soap::Node* node = params->Item(0);
    if (!node) {
      Log().logFormat(kError, u"CWinNetworkWebServices::%ls  (%ls) pReturnNode is NULL", who,
                      method);
      return -1;
    }
    // Written last, so after a -1 the reply is still the empty text set by the caller.
    reply = ReplyText(node->GetValue());
  } catch (...) {
    Log().logFormat(kError, u"CWinNetworkWebServices::%ls (%ls) exception thrown during parse", who,
                    method);
    return -1;
  }
  return 0;
}

}  // namespace

// Adds one SOAP parameter for each record of a known kind, in list order, to target's envelope or,
// without a target, to the main one. It clears nothing itself, so the collection must be empty
// beforehand: the main call uses ClearObjects, the keep-alive call clears its own, and the
// per-call variant starts with a new envelope. A missing envelope or collection throws, which the
// callers catch in their setup phase; a file that cannot be loaded gives -101.
int CWinNetworkWebServices::GatewayBuildParameters(std::vector<TvSoapParameter>& params,
                                                   const std::shared_ptr<soap::Envelope>& target) {
  soap::Envelope* env = target ? target.get() : envelope.get();
  if (!env) throw std::logic_error("no SOAP envelope");
  if (debugSoapCallLogging)
    Log().logFormat(kTrace, u"CWinNetworkWebServices::GatewayBuildParameters...");
  soap::Parameters* out = env->GetParameters();
  if (!out) throw std::logic_error("no parameter collection");

  for (const TvSoapParameter& record : params) {
    const TvSoapParameter p(record);
    switch (p.type) {
      case TvSoapParameter::kText: {
        std::u16string text(p.value.c_str());  // up to the first NUL; no buffer sends ""
        if (debugSoapCallLogging) {
          // Masking touches the log line only; the envelope gets the real text. The line must come
          // before Create, because text is moved away there.
          const bool secret = tandrel::IsSecretParameterName(p.name);
          Log().logFormat(kTrace, u"\tString parameter %s = %s", p.name,
                          secret ? tandrel::kMaskedValue : text.c_str());
        }
        out->Create(p.name.str(), soap::Value::Text(std::move(text)), u"", u"", u"");
        break;
      }
      case TvSoapParameter::kInteger:
        out->Create(p.name.str(), soap::Value::Int(p.intValue), u"", u"", u"");
        if (debugSoapCallLogging) {
          if (tandrel::IsSecretParameterName(p.name))
            Log().logFormat(kTrace, u"\tInteger parameter %s = %s", p.name, tandrel::kMaskedValue);
          else
            Log().logFormat(kTrace, u"\tInteger parameter %s = %d", p.name, p.intValue);
        }
        break;
      case TvSoapParameter::kFile: {
        // Declared inside the case, so the loaded BSTR is freed on the return, on the break and
        // when Create throws.
        BstrHolder contents;
        int rc = LoadFromFile(&contents.text, p.value);
        if (rc != 0) {
          Log().logFormat(kError,
                          u"CWinNetworkWebServices::GatewayBuildParameters loading file failed "
                          u"with error %d - %ls",
                          rc, p.value);
          // Parameters of earlier records stay in the envelope, but nothing is sent: the callers
          // turn any non-zero result into -2 and stop. The next main or keep-alive call clears
          // them.
          return -101;
        }
        std::u16string text(contents.text ? contents.text : u"");  // up to the first NUL
        out->Create(p.name.str(), soap::Value::Text(std::move(text)), u"", u"", u"");
        if (debugSoapCallLogging)
          Log().logFormat(kTrace, u"\tFile parameter %s = %s (file contents)", p.name, p.value);
        break;
      }
      default:
        break;  // no such kind: nothing is sent for it
    }
  }
  return 0;
}

// The main variant reuses one envelope and one transport without a lock, so two such calls must
// not overlap; background selects a pair of its own instead. Gives 0 on success, -2 when the
// parameters cannot be built, and -1 for the other failures, a call before Init included.
int CWinNetworkWebServices::GatewayMakeSoapCall(const String& method,
                                                std::vector<TvSoapParameter>& params, String& reply,
                                                bool background) {
  if (background) return GatewayMakeSoapCall_BkgdThread(method, params, reply);
  Log().logFormat(kTrace, u"CWinNetworkWebServices::GatewayMakeSoapCall start %ls", method);
  // Emptied before the first check, because CallAndParse ignores the result and parses whatever
  // reply holds.
  reply = String(u"");
  if (!initialised) return -1;

  try {
    // Runs before the null check since it copes with a missing envelope, and before
    // GatewayBuildParameters, which only adds.
    ClearObjects();
    if (!envelope) throw std::logic_error("no SOAP envelope");
    SetMethod(*envelope, method, webServiceNamespace);
    if (GatewayBuildParameters(params) != 0) {
      Log().logFormat(
          kError,
          u"CWinNetworkWebServices::GatewayMakeSoapCall (%ls) error building gateway parameters",
          method);
      return -2;
    }
    // Tested inside the setup phase, so that SendAndRead below is not handed a null transport.
    if (!transport) throw std::logic_error("no HTTP transport");
  } catch (...) {
    Log().logFormat(kError,
                    u"CWinNetworkWebServices::GatewayMakeSoapCall (%ls) exception thrown in SOAP "
                    u"envelope setup or HTTP Transport creation",
                    method);
    return -1;
  }

  if (SendAndRead(*envelope, *transport, soapEndpoint, u"GatewayMakeSoapCall", method, reply) != 0)
    return -1;
  Log().logFormat(kTrace, u"CWinNetworkWebServices::GatewayMakeSoapCall %ls, return %d", method, 0);
  return 0;
}

// Same steps and result codes as the main call, but on objects made for this call alone; the
// fields it shares with other calls, such as the endpoint, namespace and timeout, are read and not
// changed. The price is a new transport each time.
int CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread(const String& method,
                                                           std::vector<TvSoapParameter>& params,
                                                           String& reply) {
  Log().logFormat(kTrace, u"CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread start %ls",
                  method);
  reply = String(u"");
  if (!initialised) return -1;

  // This call's own pair, released on every way out.
  std::shared_ptr<soap::Envelope> env;
  // Declared after env and so destroyed before it, the order the destructor keeps too.
  std::shared_ptr<soap::HttpTransport> tr;
  try {
    env = soap::CreateSoapEnvelope();
    if (!env) {
      Log().logFormat(
          kError,
          u"CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread ISOAPEnvelope creation failed");
      return -1;
    }
    SetMethod(*env, method, webServiceNamespace);
    // env must be passed: without a target GatewayBuildParameters would fill the main envelope.
    if (GatewayBuildParameters(params, env) != 0) {
      Log().logFormat(kError,
                      u"CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread error building "
                      u"gateway parameters");
      return -2;
    }
    tr = soap::CreateHttpTransport();
    if (!tr) {
      Log().logFormat(kError,
                      u"CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread IHTTPTransportAdv2 "
                      u"creation failed");
      return -1;
    }
    tr->SetTimeout(soapTimeout);
  } catch (...) {
    Log().logFormat(kError,
                    u"CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread (%ls) exception "
                    u"thrown in SOAP envelope setup or HTTP Transport creation",
                    method);
    return -1;
  }

  if (SendAndRead(*env, *tr, soapEndpoint, u"GatewayMakeSoapCall_BkgdThread", method, reply) != 0)
    return -1;
  Log().logFormat(kTrace, u"CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread %ls, return %d",
                  method, 0);
  return 0;
}

// Makes only the half that is missing, so it can be called again. When the transport fails after
// the envelope was made, the envelope stays and the next attempt goes straight to the transport.
int CWinNetworkWebServices::InitKeepAliveObjects() {
  if (!keepAliveEnvelope) {
    try {
      keepAliveEnvelope = soap::CreateSoapEnvelope();
    } catch (...) {
      // An exception becomes a null pointer here, so one check below covers both ways of failing.
      keepAliveEnvelope.reset();
    }
    if (!keepAliveEnvelope) {
      Log().logFormat(
          kError, u"CWinNetworkWebServices::InitKeepAliveObjects ISOAPEnvelope creation failed");
      return -1;
    }
  }
  if (!keepAliveTransport) {
    try {
      keepAliveTransport = soap::CreateHttpTransport();
    } catch (...) {
      keepAliveTransport.reset();
    }
    if (!keepAliveTransport) {
      Log().logFormat(
          kError,
          u"CWinNetworkWebServices::InitKeepAliveObjects IHTTPTransportAdv2 creation failed");
      return -1;
    }
    // Applied at creation only: a later change of keepAliveTimeout does not reach an existing
    // transport.
    keepAliveTransport->SetTimeout(keepAliveTimeout);
  }
  return 0;
}

// Uses a pair that is made on first use and kept, so it does not disturb the main envelope. It
// sends to endpoint, and reply comes back empty in every case. SendAndRead would not fit here: it
// fails a reply without a node 0, whereas this call needs only a reply that parses.
int CWinNetworkWebServices::GatewayMakeKeepAliveCall(const String& method,
                                                     std::vector<TvSoapParameter>& params,
                                                     String& reply) {
  Log().logFormat(kTrace, u"CWinNetworkWebServices::GatewayMakeKeepAliveCall start %ls", method);
  int result = 0;
  reply = String(u"");
  if (!initialised || endpoint.isNullOrEmpty()) return -1;
  if (!keepAliveEnvelope || !keepAliveTransport) {
    result = InitKeepAliveObjects();
    // InitKeepAliveObjects gives 0 or -1, so from here on result is 0.
    if (result == -1) return -1;
  }

  try {
    SetMethod(*keepAliveEnvelope, method, webServiceNamespace);
    // The envelope lives from call to call: each request carries only its own parameters.
    if (soap::Parameters* previous = keepAliveEnvelope->GetParameters()) previous->Clear();
    if (GatewayBuildParameters(params, keepAliveEnvelope) != 0) {
      Log().logFormat(
          kError,
          u"CWinNetworkWebServices::GatewayMakeKeepAliveCall error building gateway parameters");
      return -2;
    }
  } catch (...) {
    Log().logFormat(kError,
                    u"CWinNetworkWebServices::GatewayMakeKeepAliveCall (%ls) exception thrown in "
                    u"SOAP envelope set method",
                    method);
    return -1;
  }
  try {
    std::string request = keepAliveEnvelope->Serialize();
    keepAliveTransport->Send(endpoint.str(), request);
  } catch (...) {
    Log().logFormat(
        kError,
        u"CWinNetworkWebServices::GatewayMakeKeepAliveCall (%ls) exception thrown during send",
        method);
    return -1;
  }
  try {
    keepAliveEnvelope->Parse(*keepAliveTransport, u"");  // the reply is not read
  } catch (...) {
    Log().logFormat(
        kError,
        u"CWinNetworkWebServices::GatewayMakeKeepAliveCall (%ls) exception thrown during parse",
        method);
    return -1;
  }
  Log().logFormat(kTrace, u"CWinNetworkWebServices::GatewayMakeKeepAliveCall %ls, return %d",
                  method, result);
  return result;
}
