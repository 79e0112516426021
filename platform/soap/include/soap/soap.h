// SOAP envelope and HTTP transport: SOAP 1.1 rpc/encoded requests over libcurl, replies parsed
// with libxml2.
//
// Wire form of a request (one POST per call):
//
//   POST <endpoint> HTTP/1.1
//   Content-Type: text/xml; charset=UTF-8
//   SOAPAction: ""
//   Content-Length: <n>
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"
//       xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/"
//       xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
//       xmlns:xsd="http://www.w3.org/2001/XMLSchema"
//       SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">
//   <SOAP-ENV:Body>
//   <method>                                  (no namespace set)
//   <m:method xmlns:m="urn:ns">               (namespace set)
//   <name xsi:type="xsd:string">text</name>   (text; a null text gets xsi:nil="true")
//   <count xsi:type="xsd:int">12</count>      (32-bit integer)
//   <files xsi:type="SOAP-ENC:Array" SOAP-ENC:arrayType="xsd:string[2]">
//   <item xsi:type="xsd:string">a</item><item xsi:type="xsd:string">b</item></files>
//   </method></SOAP-ENV:Body></SOAP-ENV:Envelope>
//
// Accessors are unqualified and keep the order in which they were created.  Texts escape
// '&', '<', '>' and carriage return (as &#xD;, so CR LF survives the reader's end-of-line
// handling).  A character that XML 1.0 does not allow (control characters other than tab, line
// feed and carriage return, U+FFFE, U+FFFF, unpaired surrogates) makes Serialize throw.
//
// Replies: the transport keeps the status, content type and body of the last exchange; a status
// other than 2xx or 500 fails Send, and so does a reply body above 256 MiB.  Redirects are not
// followed; TLS peers are verified; proxies from the environment are not used.  Envelope::Parse reads Envelope/Body/first element: a Fault
// throws (also with status 2xx); a 500 without a Fault throws.  The response element's element
// children become the parameter nodes 0..n-1, href="#id" references resolved.  A node with
// element children, an arrayType attribute or an xsi:type of Array becomes a list of texts (its
// children's texts); any other node becomes one text, xsi:nil giving a null text.  A body
// without any element under Body leaves the envelope without a parameter collection.
// Replies with a DOCTYPE are refused; no entity is loaded or expanded, nothing reaches the
// network, and libxml2 reports to a handler of ours, never to stderr.
//
// Every failure throws SoapError.  The layer never logs: request and reply texts may carry
// credentials.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace soap {

enum SoapErrorCode : int32_t {
  kErrUsage = 1,       // an operation called without what it needs (no reply to parse, ...)
  kErrSerialize = 2,   // a name or text that XML cannot carry
  kErrTransport = 3,   // connection refused, reset, malformed URL, ...
  kErrTimeout = 4,     // the configured timeout passed
  kErrHttpStatus = 5,  // a status other than 2xx, or 500 without a Fault
  kErrFault = 6,       // the reply is a SOAP Fault
  kErrMalformed = 7,   // the reply is not a SOAP envelope we accept
};

class SoapError : public std::runtime_error {
 public:
  SoapError(int32_t code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int32_t code() const noexcept { return code_; }

 private:
  int32_t code_;
};

// A parameter value: a text (possibly null), a 32-bit integer or a list of texts.
class Value {
 public:
  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  enum class Kind { Empty, Text, Int, TextArray };

  Value() = default;
  static Value Text(std::u16string text);
  static Value NullText();
  static Value Int(int32_t v);
  static Value TextArray(std::vector<std::u16string> items);

  Kind kind() const noexcept { return kind_; }
  bool isNull() const noexcept { return kind_ == Kind::Text && null_; }
  const std::u16string& text() const noexcept { return text_; }
  int32_t intValue() const noexcept { return int_; }
  const std::vector<std::u16string>& items() const noexcept { return items_; }

 private:
  Kind kind_ = Kind::Empty;
  bool null_ = false;
  int32_t int_ = 0;
  std::u16string text_;
  std::vector<std::u16string> items_;
};

class Node {
 public:
  Node(std::u16string&& name, Value&& value) : name_(std::move(name)), value_(std::move(value)) {}
  const std::u16string& Name() const noexcept { return name_; }
  const Value& GetValue() const noexcept { return value_; }

 private:
  std::u16string name_;
  Value value_;
};

class Parameters {
 public:
  void Clear() noexcept { nodes_.clear(); }
  // Appends a parameter.  The three trailing texts (namespace, type, type namespace) are
  // accepted for the toolkit's signature; accessors are always unqualified.
  Node& Create(std::u16string name, Value value, const std::u16string& ns = {},
               const std::u16string& type = {}, const std::u16string& typeNs = {});
  size_t Count() const noexcept { return nodes_.size(); }
  // Null when the index is out of range.
  const Node* Item(size_t index) const noexcept {
    return index < nodes_.size() ? &nodes_[index] : nullptr;
  }

 private:
  friend class Envelope;
  std::vector<Node> nodes_;
};

class HttpTransport {
 public:
  HttpTransport();
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Total time allowed for one exchange, connection included; 0 or below means no total limit
  // (a peer silent for five minutes still ends the call).
  void SetTimeout(int32_t milliseconds) noexcept { timeout_ = milliseconds; }
  int32_t Timeout() const noexcept { return timeout_; }

  // POSTs the request text (UTF-8) to the endpoint and keeps the reply.  Throws SoapError when
  // the peer cannot be reached, the timeout passes or the status is not 2xx or 500.
  void Send(const std::u16string& endpoint, const std::string& request);

  bool HasReply() const noexcept { return hasReply_; }
  long ReplyStatus() const noexcept { return status_; }
  const std::string& ReplyBody() const noexcept { return body_; }
  const std::string& ReplyContentType() const noexcept { return contentType_; }

 private:
  void* curl_ = nullptr;     // CURL*, one per transport so connections are reused
  void* headers_ = nullptr;  // curl_slist*
  int32_t timeout_ = 0;
  bool hasReply_ = false;
  long status_ = 0;
  std::string body_;
  std::string contentType_;
};

class Envelope {
 public:
  Envelope();

  void SetMethod(std::u16string name, std::u16string ns = {});
  void SetURI(std::u16string ns) { ns_ = std::move(ns); }
  const std::u16string& Method() const noexcept { return method_; }
  const std::u16string& URI() const noexcept { return ns_; }

  // The request's parameters, or after Parse the reply's parts; null after a reply whose Body
  // held no element.  SetMethod gives the envelope a collection again.
  Parameters* GetParameters() noexcept { return params_.get(); }

  // The request as UTF-8 text (wire form above).
  std::string Serialize() const;

  // Replaces the parameters with the parts of the transport's last reply.  The charset argument
  // is accepted for the toolkit's signature; the reply's own declaration decides.
  void Parse(const HttpTransport& transport, const std::u16string& charset = {});

  // Parses reply bytes directly (what Parse does once the status has been judged).  A parse
  // that runs out of memory throws std::bad_alloc and never yields a reply read short.
  void ParseText(std::string_view reply);

 private:
  std::u16string method_;
  std::u16string ns_;
  std::unique_ptr<Parameters> params_;
};

// Object creation, standing in for the toolkit's class objects.  Null when creation is made to
// fail (see below).
std::shared_ptr<Envelope> CreateSoapEnvelope();
std::shared_ptr<HttpTransport> CreateHttpTransport();

// Test seam: while set, the matching creation gives null.
void SetEnvelopeCreationFails(bool fails) noexcept;
void SetTransportCreationFails(bool fails) noexcept;

// Test seam: how many envelopes and transports the creation functions have made, and how many
// of those are still alive.
struct CreationCounts {
  uint64_t envelopesMade = 0;
  uint64_t envelopesAlive = 0;
  uint64_t transportsMade = 0;
  uint64_t transportsAlive = 0;
};
CreationCounts GetCreationCounts() noexcept;

// UTF-8 <-> UTF-16 as the layer uses them (strict: malformed input throws SoapError).
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace soap
