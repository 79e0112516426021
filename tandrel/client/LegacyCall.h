// LegacyCall: the three phases of one older SOAP operation on the client's main envelope and
// transport (setup, send, parse).  Each phase catches every exception raised inside it, logs the
// phase's line with the operation's name and makes the operation return -1.
//
//   tandrel::LegacyCall call(*this, u"GetSessionID");
//   if (!call.Setup(method, [&](ParamWriter& p) { p.Text(name, value); ... })) return -1;
//   if (!call.Send()) return -1;
//   return call.ParseArray(u"CWinNetworkWebServices:: error %d returned from CrackSafeArray",
//                          [&](const ReplyArray& a) { ...; return a.Status(); });
#pragma once

#include "brindle/String.h"
#include "win/variant.h"

#include <cstdint>
#include <functional>
#include <vector>

class CWinNetworkWebServices;

namespace soap {
class Parameters;
class Node;
}  // namespace soap

namespace tandrel {

// Adds request parameters in order.
class ParamWriter {
 public:
  explicit ParamWriter(soap::Parameters& params) : params_(params) {}
  // Text up to its first NUL; a String without buffer sends the empty text.
  void Text(const brindle::String& name, const brindle::String& value);
  void Text(const brindle::String& name, const char16_t* value);
  void Integer(const brindle::String& name, int32_t value);
  void List(const brindle::String& name, const std::vector<brindle::String>& values);

 private:
  soap::Parameters& params_;
};

// Node 0 of an array reply, checked and locked; elements read as Strings up to their first NUL
// (a null text reads as empty).
class ReplyArray {
 public:
  int32_t Count() const { return count_; }
  int32_t Status() const { return status_; }
  brindle::String Element(int32_t index) const;
  const char16_t* Raw(int32_t index) const;  // never null

 private:
  friend class LegacyCall;
  char16_t** data_ = nullptr;
  int32_t count_ = 0;
  int32_t status_ = 0;
};

// The status parse of replies: leading white space, an optional sign, then digits up to the
// first other character; no digits give 0; values beyond 32 bits saturate.
int32_t ParseStatus(const char16_t* text);

class LegacyCall {
 public:
  LegacyCall(CWinNetworkWebServices& client, const char16_t* operation)
      : client_(client), op_(operation) {}

  // Clears the envelope, sets the method (empty namespace) and builds the parameters.
  bool Setup(const brindle::String& method, const std::function<void(ParamWriter&)>& build);
  // Serialises the envelope and sends it to the SOAP endpoint.
  bool Send();

  // Array form.  reader runs inside the parse phase on a checked array; its result is the
  // operation's.  needed(status) gives how many elements the reply rule will read for that
  // status: a reply with fewer, or whose node 0 is not an array of texts, logs the
  // CrackSafeArray line (crackFormat, with -1) and gives -1.
  int ParseArray(const char16_t* crackFormat, const std::function<int32_t(int32_t)>& needed,
                 const std::function<int(const ReplyArray&)>& reader);
  // Single form: node 0's text parsed as a status, or -1.  outcome tells which way it ended.
  enum class Outcome { Value, NoNode, Handler };
  int ParseSingle(Outcome* outcome = nullptr);
  // Single form where a reply without parameter collection or node 0 fails the parse phase
  // (its handler line, -1) instead of logging the NULL lines.
  int ParseSingleValue();
  // Reply parsed and not read: 0, or -1 when parsing failed.
  int ParseOnly();

 private:
  // Parses the reply and finds node 0; logs the NULL lines.  Throws what the toolkit throws.
  const soap::Node* ReplyNode();
  void LogPhase(const char16_t* what);

  CWinNetworkWebServices& client_;
  const char16_t* op_;
};

}  // namespace tandrel
