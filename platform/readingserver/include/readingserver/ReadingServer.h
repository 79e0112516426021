// An in-process stand-in for the reading server, for tests, the example host and the benchmark.
//
// It listens on 127.0.0.1 on an ephemeral port (cpp-httplib, one listening thread) and decodes
// every SOAP request with libxml2 XPath on its own, independently of the client's SOAP layer, so
// callers can check what went over the wire: method, namespace, SOAPAction, and each accessor's
// name, xsi:type and text or list items, in order.  Replies are scripted per method: an array
// reply, a single value, a gateway reply document, a Fault (status 500), an empty response
// element, raw bytes with any status, each optionally after a delay.  A method without a script
// gets a Fault.
//
// Beside the SOAP path it serves plain HTTP transfers: a POST to a path that has a transfer
// script and every GET are recorded as Transfers (exact target, headers, body bytes) and answered
// from the path's script (any status, a redirect, a body cut off after some bytes by dropping the
// connection, a delay).  A GET of a path without a script gets 404.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace readingserver {

struct Accessor {
  std::string name;
  std::string type;  // xsi:type as written ("xsd:string", "xsd:int", "SOAP-ENC:Array"), or ""
  bool nil = false;
  bool isArray = false;
  std::string text;                // the text of a scalar accessor
  std::vector<std::string> items;  // the item texts of an array accessor
  std::string arrayType;           // the arrayType attribute of an array accessor
};

struct Request {
  std::string path;
  std::string contentType;
  std::string soapAction;
  std::string body;
  bool decoded = false;  // false when the body was not a SOAP envelope
  std::string method;    // local name of the Body's first element
  std::string methodNs;  // its namespace URI, "" when unqualified
  std::vector<Accessor> params;

  const Accessor* param(const std::string& name) const;
  std::vector<std::string> paramNames() const;
};

struct Transfer {
  std::string method;  // "GET", "POST", ...
  std::string path;    // decoded path, without the query
  std::string target;  // path and query exactly as they came
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string header(const std::string& name) const;  // "" when absent (name without case)
  bool hasHeader(const std::string& name) const;
  // The raw query of the target ("" when none), and its keys and raw values in order.
  std::string query() const;
  std::vector<std::pair<std::string, std::string>> queryPairs() const;
};

struct TransferReply {
  int status = 200;  // sent with the standard reason phrase
  std::string body;
  std::string contentType = "application/octet-stream";
  std::string location;  // sent as Location when not empty
  // When set, the body is announced whole but the connection drops after this many bytes.
  long dropAfter = -1;
  int delayMs = 0;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "text/xml; charset=utf-8";
  int delayMs = 0;
};

class ReadingServer {
 public:
  // Starts listening; throws std::runtime_error when it cannot.  With tls, the server speaks
  // HTTPS with a self-signed certificate made for this run, which no client trusts.
  explicit ReadingServer(bool tls = false);
  ~ReadingServer();  // stops and joins
  ReadingServer(const ReadingServer&) = delete;
  ReadingServer& operator=(const ReadingServer&) = delete;

  int port() const;
  std::string endpoint() const;  // "http(s)://127.0.0.1:<port>/soap"
  std::string baseUrl() const;   // "http(s)://127.0.0.1:<port>"

  // Replies for a method, in order: each request takes the next one, and the last one keeps
  // answering until another is scripted after it.
  void script(const std::string& method, Reply reply);
  void scriptArray(const std::string& method, const std::vector<std::string>& items,
                   int delayMs = 0);
  void scriptSingle(const std::string& method, const std::string& value, int delayMs = 0);
  void scriptFault(const std::string& method, const std::string& faultString);
  void scriptEmptyResponse(const std::string& method);
  // A gateway reply: the gateway document (below) as the reply's one text.
  void scriptGateway(const std::string& method, int code, const std::string& message = "",
                     const std::string& fields = "", int delayMs = 0);
  void clearScripts();  // SOAP and transfer scripts alike

  std::vector<Request> requests() const;
  size_t requestCount() const;
  Request lastRequest() const;  // an empty Request when none came
  void clearRequests();

  // Transfer replies for a path (without query), in order as for script().
  void scriptTransfer(const std::string& path, TransferReply reply);
  std::vector<Transfer> transfers() const;
  size_t transferCount() const;
  void clearTransfers();

  // Reply documents in the rpc/encoded form the client expects.
  static std::string ArrayReply(const std::string& method, const std::vector<std::string>& items);
  static std::string SingleReply(const std::string& method, const std::string& value);
  static std::string FaultReply(const std::string& faultString);
  static std::string EmptyResponse(const std::string& method);

  // The gateway reply document, which the gateway methods return as one text:
  //   <response><status><code>C</code><message>M</message></status>
  //   <data><method>fields</method></data></response>
  // fields is XML put in as it stands (see Field).
  static std::string GatewayDocument(const std::string& method, int code,
                                     const std::string& message, const std::string& fields);
  // <name>text</name>, the text escaped.
  static std::string Field(const std::string& name, const std::string& text);

  // Decodes a SOAP request body (what the server does with each request).
  static Request Decode(const std::string& body);

  // A port on 127.0.0.1 that was bound and closed again: connecting to it is refused.
  static int ClosedPort();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool tls_;
};

}  // namespace readingserver
