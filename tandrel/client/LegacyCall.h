// LegacyCall: the three phases of one older SOAP operation on the client's main envelope and
// transport (setup, send, parse).  Each phase catches every exception raised inside it, logs the
// phase's line with the operation's name and makes the operation return -1.
//
//   tandrel::LegacyCall call(*this, u"GetSessionID");
//   if (!call.Request(method, [&](ParamWriter& p) { p.Text(name, value); ... })) return -1;
//   return call.ParseArray(tandrel::kCrackPlain, tandrel::OnSuccessReads(1),
//                          tandrel::TextOnSuccess(sessionID));
#pragma once

#include "brindle/String.h"
#include "win/variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class CWinNetworkWebServices;

namespace soap {
class Parameters;
class Node;
}  // namespace soap

namespace tandrel {

// A call of a function object that outlives it (a lambda argument), made without allocating:
// a std::function of a lambda with many captures allocates, and running out of memory while
// the arguments of a phase are made would leave the operation instead of failing it.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f) noexcept  // NOLINT: converts like std::function
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::add_pointer_t<std::remove_reference_t<F>>>(object))(
              std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// Adds request parameters in order.
class ParamWriter {
 public:
  explicit ParamWriter(soap::Parameters& params) : params_(params) {}
  // Text up to its first NUL; a String without buffer sends the empty text.
  void Text(const brindle::String& name, const brindle::String& value);
  void Text(const brindle::String& name, const char16_t* value);
  void Integer(const brindle::String& name, int32_t value);
  void List(const brindle::String& name, const std::vector<brindle::String>& values);
  // Sends text read as an integer; a text that is not one logs invalidLine (an error) and
  // sends 0.
  void IntegerText(const brindle::String& name, const brindle::String& text,
                   const char16_t* invalidLine);
  // Stops the request: nothing is sent and the operation gives -1, with no phase line.
  void Abandon() { abandoned_ = true; }
  bool Abandoned() const { return abandoned_; }

 private:
  soap::Parameters& params_;
  bool abandoned_ = false;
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

// The CrackSafeArray line most array replies share.
inline constexpr const char16_t* kCrackPlain =
    u"CWinNetworkWebServices:: error %d returned from CrackSafeArray";

// Elements a rule reads: 1 + outs on success, the status alone otherwise.
std::function<int32_t(int32_t)> OnSuccessReads(int32_t outs);

// Reply rules giving the status: on success element 1 (and 2) go to the outputs.
std::function<int(const ReplyArray&)> TextOnSuccess(brindle::String& out);
std::function<int(const ReplyArray&)> PairOnSuccess(brindle::String& first,
                                                    brindle::String& second);

class LegacyCall {
 public:
  LegacyCall(CWinNetworkWebServices& client, const char16_t* operation)
      : client_(client), op_(operation) {}

  // The setup phase, then the send phase unless the builder abandoned the request.  False:
  // the operation gives -1.
  bool Request(const brindle::String& method, FunctionRef<void(ParamWriter&)> build);

  // Array form.  reader runs inside the parse phase on a checked array; its result is the
  // operation's.  needed(status) gives how many elements the reply rule will read for that
  // status: a reply with fewer, or whose node 0 is not an array of texts, logs the
  // CrackSafeArray line (crackFormat, with -1) and gives -1.
  int ParseArray(const char16_t* crackFormat, FunctionRef<int32_t(int32_t)> needed,
                 FunctionRef<int(const ReplyArray&)> reader);
  // Array form of a download: on success element 1 is written to path and the write's result
  // is the operation's; otherwise the status.
  int ParseFile(const char16_t* crackFormat, const brindle::String& path);
  // A returned text written to path (SaveReturnedFile): 0, or -1 after logging
  // "CWinNetworkWebServices::<operation> cannot write <path>"; a failed write leaves the file
  // as it was.
  int SaveFile(const char16_t* text, const brindle::String& path);
  // Single form: node 0's text parsed as a status, or -1.  outcome tells which way it ended.
  enum class Outcome { Value, NoNode, Handler };
  int ParseSingle(Outcome* outcome = nullptr);
  // Single form where a reply without parameter collection or node 0 fails the parse phase
  // (its handler line, -1) instead of logging the NULL lines.
  int ParseSingleValue();
  // Reply parsed and not read: 0, or -1 when parsing failed.
  int ParseOnly();

 private:
  // Clears the envelope, sets the method (empty namespace) and builds the parameters.
  bool Setup(const brindle::String& method, FunctionRef<void(ParamWriter&)> build);
  // Serialises the envelope and sends it to the SOAP endpoint.
  bool Send();
  // Parses the reply and finds node 0; logs the NULL lines.  Throws what the toolkit throws.
  const soap::Node* ReplyNode();
  void LogPhase(const char16_t* what);

  CWinNetworkWebServices& client_;
  const char16_t* op_;
  bool abandoned_ = false;
};

}  // namespace tandrel
