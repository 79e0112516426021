// Feeds bytes, as the text of a gateway reply, to GatewayParseReturnXML and reads the reply
// element the way the gateway operations do.  The input is UTF-8 text; an input starting with
// 0xFF is read, after that byte, as raw UTF-16 code units (lone surrogates too).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "brindle/AppLog.h"
#include "brindle/Convert.h"
#include <tandrel/TvNetworkWebServices.h>
#include <tandrel/TvDom.h>

namespace {

struct DropSink : brindle::LogSink {
  void write(const brindle::LogRecord&) override {}
};

const char16_t* const kMethods[] = {u"startSession",         u"getLibraryXML",
                                    u"getSingleSignOnUser",  u"getStudentSettings",
                                    u"downloadSpeechRecord", u"data"};
const char16_t* const kFields[] = {u"sessionId",
                                   u"clientIpAddress",
                                   u"setting",
                                   u"url",
                                   u"keepAliveInterval",
                                   u"id",
                                   u"displayName",
                                   u"settings",
                                   u"result",
                                   u"libraryXML",
                                   u"isSpecialAssignment",
                                   u"speechRecord",
                                   u"userModel"};

void readFields(TvDomElement* reply) {
  for (const char16_t* name : kFields) {
    TvDomElement* field = reply->FindSubElement(name);
    if (!field) continue;
    brindle::String text;
    int n = 0;
    bool b = false;
    if (field->GetTextValue(text)) {
      text.getInteger(n);
      text.getBoolean(b);
    }
    field->GetIntValue(n);
    field->Release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TvNetworkWebServices* client = [] {
    brindle::theAppLog().setSink(std::make_shared<DropSink>());
    xercesc::XMLPlatformUtils::Initialize();  // one use held for the run
    TvNetworkWebServices* c = nullptr;
    NewTvNetworkWebServices(&c);
    return c;
  }();
  if (!client) return 0;

  std::u16string text;
  if (size > 0 && data[0] == 0xFF) {
    for (size_t k = 1; k + 1 < size; k += 2)
      text.push_back(static_cast<char16_t>(data[k] | (data[k + 1] << 8)));
  } else {
    text = brindle::fromUtf8Lenient(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  const char16_t* method = kMethods[size % (sizeof kMethods / sizeof kMethods[0])];

  TvDomRootElement* document = nullptr;
  TvDomElement* reply = nullptr;
  const int status =
      client->GatewayParseReturnXML(method, brindle::String(text), &document, &reply);
  if (status == -2 || status == -3) {
    if (document || reply) __builtin_trap();  // both outs stay null on these results
    return 0;
  }
  if (!document) __builtin_trap();
  if (reply) {
    readFields(reply);
    reply->Release();
  }
  int again = 0;
  brindle::String message;
  client->GatewayParseResponseStatus(document, brindle::String(u""), again, message);
  if (again != status) __builtin_trap();  // the status reads the same the second time
  document->Release();
  return 0;
}
