/*
 * Runs an HTTP or HTTPS server inside the calling process that records what clients send and
 * answers from queues of prepared replies. The constructor installs catch-all POST and GET
 * handlers, binds a loopback port and starts the listening thread; from then on handlers run on
 * the server's threads while the owner adds scripts and reads the records. A POST goes to
 * HandleTransfer when its path has a transfer script and otherwise to Handle, which decodes the
 * envelope and picks the reply by method name. Scripts, records and the stopping flag are shared
 * between these threads under Impl::mu, so the accessors return copies.
 */
#include "readingserver/ReadingServer.h"
#include "libxml2init/libxml2init.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace readingserver {

namespace {

// Works character by character, so the ampersands it inserts are not escaped again. A carriage
// return becomes a character reference because an XML parser turns a literal one into a line feed,
// and the client would not get the value that was scripted.
std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Ends inside the open Body, which kTail closes. The reply builders rely on the four prefixes
// declared here, so renaming one means changing them as well.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<soapenv:Body>";
constexpr const char* kTail = "</soapenv:Body></soapenv:Envelope>";

std::string Str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }

// xmlNodeGetContent joins the text of all descendants into a newly allocated string, which has to
// be released with xmlFree after copying.
std::string Content(xmlNode* n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = Str(c);
  xmlFree(c);
  return s;
}

// Tries the 2001 schema instance namespace first and then the 1999 one. An absent attribute and an
// empty one both give "".
std::string XsiAttr(xmlNode* n, const char* name) {
  for (const char* ns :
       {"http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/1999/XMLSchema-instance"}) {
    xmlChar* v = xmlGetNsProp(n, BAD_CAST name, BAD_CAST ns);
    if (v) {
      std::string s = Str(v);
      xmlFree(v);
      return s;
    }
  }
  return {};
}

// Compares the local name only, so arrayType is found under whatever prefix or namespace the
// client gave it.
std::string AnyAttr(xmlNode* n, const char* local) {
  for (xmlAttr* a = n->properties; a; a = a->next)
    if (Str(a->name) == local) {
      xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
      std::string s = Str(v);
      xmlFree(v);
      return s;
    }
  return {};
}

// Swallows libxml2's structured errors, so a malformed request body shows up only as decoded being
// false.
void Quiet(void*, xmlErrorPtr) {}

}  // namespace

// The pointer leads into params and is valid only while this Request and that vector stay
// unchanged. With duplicate names the first accessor wins; a qualified accessor must be asked for
// as {namespace}name.
const Accessor* Request::param(const std::string& name) const {
  for (const Accessor& a : params)
    if (a.name == name) return &a;
  return nullptr;
}

namespace {
// The casts matter because std::tolower is undefined for negative values, which a plain char above
// 127 can have.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
}  // namespace

bool Transfer::hasHeader(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (SameText(k, name)) return true;
  return false;
}

// Returns the first of several headers with the same name. An empty value looks like an absent
// header; hasHeader tells them apart.
std::string Transfer::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (SameText(k, name)) return v;
  return {};
}

std::string Transfer::query() const {
  size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Does no percent-decoding, and only the first equals sign of a part divides it: "a=1&b&c=2=3"
// gives (a, 1), (b, "") and (c, 2=3). A trailing ampersand adds a pair of empty strings, while an
// empty query gives no pairs.
std::vector<std::pair<std::string, std::string>> Transfer::queryPairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string q = query();
  size_t pos = 0;
  while (!q.empty() && pos <= q.size()) {
    size_t amp = q.find('&', pos);
    std::string part = q.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    size_t eq = part.find('=');
    if (eq == std::string::npos)
      pairs.emplace_back(part, "");
    else
      pairs.emplace_back(part.substr(0, eq), part.substr(eq + 1));
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return pairs;
}

std::vector<std::string> Request::paramNames() const {
  std::vector<std::string> names;
  for (const Accessor& a : params) names.push_back(a.name);
  return names;
}

// Reports failure through decoded instead of throwing: a body that is not well-formed, or has no
// element inside a SOAP 1.1 Body, comes back with only its raw text set.
Request ReadingServer::Decode(const std::string& body) {
  Request r;
  r.body = body;
  libxml2init::Ensure();
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return r;
  ctxt->sax->serror = Quiet;
  xmlDocPtr doc =
      xmlCtxtReadMemory(ctxt, body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // The document does not depend on its parser context, but it must be freed separately on every
  // return path after this.
  xmlFreeParserCtxt(ctxt);
  if (!doc) return r;
  // A document type declaration is refused, since SOAP 1.1 does not allow one in a message.
  if (doc->intSubset) {
    xmlFreeDoc(doc);
    return r;
  }
  xmlXPathContextPtr xp = xmlXPathNewContext(doc);
  // The prefix "e" exists only for the expression below. Matching goes by namespace URI, so the
  // client may use any prefix for its envelope.
  xmlXPathRegisterNs(xp, BAD_CAST "e", BAD_CAST "http://schemas.xmlsoap.org/soap/envelope/");
  xmlXPathObjectPtr res = xmlXPathEvalExpression(BAD_CAST "/e:Envelope/e:Body/*[1]", xp);
  // The expression picks the first element of each Body, so an envelope with two filled Body
  // elements yields two nodes and stays undecoded.
  if (res && res->nodesetval && res->nodesetval->nodeNr == 1) {
    xmlNode* m = res->nodesetval->nodeTab[0];
    r.decoded = true;
    r.method = Str(m->name);
    r.methodNs = m->ns ? Str(m->ns->href) : "";
    for (xmlNode* c = m->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      Accessor a;
      a.name = Str(c->name);
      if (c->ns) {  // a qualified accessor shows up as {namespace}name
        std::string qualified = "{";
        qualified += Str(c->ns->href);
        qualified += '}';
        qualified += a.name;
        a.name.swap(qualified);
      }
      a.type = XsiAttr(c, "type");
      std::string nil = XsiAttr(c, "nil");
      a.nil = nil == "true" || nil == "1";
      a.arrayType = AnyAttr(c, "arrayType");
      bool hasChild = false;
      for (xmlNode* i = c->children; i; i = i->next)
        if (i->type == XML_ELEMENT_NODE) hasChild = true;
      // Any one of three signs is enough. An empty array has no child elements, so its arrayType
      // or a type such as "SOAP-ENC:Array" is what keeps it from being read as a scalar with empty
      // text. An accessor with child elements counts as an array even without a type.
      a.isArray = hasChild || !a.arrayType.empty() || a.type.ends_with(":Array");
      if (a.isArray) {
        for (xmlNode* i = c->children; i; i = i->next)
          if (i->type == XML_ELEMENT_NODE) a.items.push_back(Content(i));
      } else {
        a.text = Content(c);
      }
      r.params.push_back(std::move(a));
    }
  }
  // By now r holds its own copies of all the strings, so the tree can be released.
  xmlXPathFreeObject(res);
  xmlXPathFreeContext(xp);
  xmlFreeDoc(doc);
  return r;
}

// Two items give arrayType "xsd:string[2]"; an empty list gives "[0]" and a Return element without
// children. The items are escaped but method is inserted as it stands, so it has to be a valid XML
// name.
std::string ReadingServer::ArrayReply(const std::string& method,
                                      const std::vector<std::string>& items) {
  std::string s = kHead;
  s += "<ns1:" + method +
       "Response xmlns:ns1=\"urn:reading\" "
       "soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
  s += "<" + method + "Return xsi:type=\"soapenc:Array\" soapenc:arrayType=\"xsd:string[" +
       std::to_string(items.size()) + "]\">";
  for (const std::string& i : items) s += "<item xsi:type=\"xsd:string\">" + Escape(i) + "</item>";
  s += "</" + method + "Return></ns1:" + method + "Response>";
  s += kTail;
  return s;
}

std::string ReadingServer::SingleReply(const std::string& method, const std::string& value) {
  std::string s = kHead;
  s += "<ns1:" + method + "Response xmlns:ns1=\"urn:reading\">";
  s += "<" + method + "Return xsi:type=\"xsd:string\">" + Escape(value) + "</" + method + "Return>";
  s += "</ns1:" + method + "Response>";
  s += kTail;
  return s;
}

std::string ReadingServer::FaultReply(const std::string& faultString) {
  std::string s = kHead;
  s += "<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>" + Escape(faultString) +
       "</faultstring></soapenv:Fault>";
  s += kTail;
  return s;
}

std::string ReadingServer::EmptyResponse(const std::string& method) {
  return std::string(kHead) + "<ns1:" + method + "Response xmlns:ns1=\"urn:reading\"/>" + kTail;
}

// Only message is escaped here. fields must already be well-formed XML, for instance several Field
// results joined together.
std::string ReadingServer::GatewayDocument(const std::string& method, int code,
                                           const std::string& message, const std::string& fields) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><status><code>";
  s += std::to_string(code);
  s += "</code><message>" + Escape(message) + "</message></status><data><" + method + ">";
  s += fields;
  s += "</" + method + "></data></response>";
  return s;
}

std::string ReadingServer::Field(const std::string& name, const std::string& text) {
  return "<" + name + ">" + Escape(text) + "</" + name + ">";
}

// mu guards scripts, requests, transferScripts, transfers and stopping. port is written before the
// listening thread starts and not changed afterwards, so it is read without the lock.
struct ReadingServer::Impl {
  X509* cert = nullptr;  // declared before the server, which MakeServer fills them for
  EVP_PKEY* key = nullptr;
  std::unique_ptr<httplib::Server> owned;
  httplib::Server& server;

  // Members are initialised in the order they are declared: cert and key are already null when
  // MakeServer receives them by reference, and owned exists before server is bound to it.
  explicit Impl(bool tls) : owned(MakeServer(tls, cert, key)), server(*owned) {}
  ~Impl() {
    // The server goes first because it was built from cert and key. Without TLS both are null,
    // which the OpenSSL free functions accept.
    owned.reset();
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  // A self-signed certificate for 127.0.0.1, made afresh; no client trusts it.
  static std::unique_ptr<httplib::Server> MakeServer(bool tls, X509*& cert, EVP_PKEY*& key) {
    if (!tls) return std::make_unique<httplib::Server>();
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    if (!key || !cert) throw std::runtime_error("reading server: no TLS key");
    // The version field counts from zero, so 2 means X.509 version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from one hour before now, which tolerates a small clock difference, until one hour
    // after.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Naming the subject as its own issuer makes the certificate self-signed. Signing comes last
    // because the signature covers the fields set above.
    X509_set_issuer_name(cert, name);
    if (!X509_sign(cert, key, EVP_sha256()))
      throw std::runtime_error("reading server: cannot sign");
    return std::make_unique<httplib::SSLServer>(cert, key);
  }

  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  // Waited on by delayed replies, so that shutdown can cut their delay short.
  std::condition_variable stopCv;
  bool stopping = false;
  struct Script {
    std::deque<Reply> replies;
    bool frontUsed = false;  // the front reply has answered once (it stays while it is the last)
  };
  std::map<std::string, Script> scripts;
  std::vector<Request> requests;
  struct TransferScript {
    std::deque<TransferReply> replies;
    bool frontUsed = false;
  };
  std::map<std::string, TransferScript> transferScripts;
  std::vector<Transfer> transfers;

  // The lock is released on return, so clearScripts may run before HandleTransfer takes it again;
  // HandleTransfer then finds no script and answers 404.
  bool HasTransferScript(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mu);
    return transferScripts.count(path) > 0;
  }

  void HandleTransfer(const httplib::Request& req, httplib::Response& res) {
    Transfer t;
    t.method = req.method;
    t.path = req.path;
    t.target = req.target.empty() ? req.path : req.target;
    for (const auto& [k, v] : req.headers) t.headers.emplace_back(k, v);
    t.body = req.body;
    TransferReply reply;
    {
      std::lock_guard<std::mutex> lock(mu);
      // Recording the transfer and choosing its reply under one lock keeps the order of transfers
      // the same as the order in which replies are used up. The record is also there before any
      // delay begins.
      transfers.push_back(std::move(t));
      auto it = transferScripts.find(req.path);
      if (it == transferScripts.end() || it->second.replies.empty()) {
        reply.status = 404;
        reply.body = "no transfer scripted for " + req.path;
        reply.contentType = "text/plain";
      } else {
        TransferScript& s = it->second;
        if (s.frontUsed && s.replies.size() > 1) s.replies.pop_front();
        s.frontUsed = true;
        // A copy, so the delay and the sending need no lock and the script may be cleared
        // meanwhile.
        reply = s.replies.front();
      }
    }
    if (reply.delayMs > 0) {
      std::unique_lock<std::mutex> lock(mu);
      // wait_for gives up mu while it sleeps, so other requests and the accessors can go on. The
      // predicate also covers a stop that was signalled before the wait began.
      stopCv.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return stopping; });
    }
    res.status = reply.status;
    if (!reply.location.empty()) res.set_header("Location", reply.location);
    if (reply.dropAfter < 0) {
      res.set_content(reply.body, reply.contentType.c_str());
      return;
    }
    // The server calls the provider after this method has returned and reply is gone, so the
    // lambda shares ownership of the body.
    auto body = std::make_shared<std::string>(reply.body);
    size_t cut = static_cast<size_t>(reply.dropAfter);
    // Announces the full size whatever the cut. With a body of 10 bytes and dropAfter 4, the first
    // call writes min(10, 4 - 0) = 4 bytes and the next, at offset 4, returns false, leaving the
    // client 6 bytes short. A cut at or beyond the size sends the whole body.
    res.set_content_provider(body->size(), reply.contentType,
                             [body, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (offset >= cut) return false;  // drops the connection
                               size_t n = std::min(length, cut - offset);
                               sink.write(body->data() + offset, n);
                               return true;
                             });
  }

  Reply NextReply(const std::string& method) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = scripts.find(method);
    // A body that could not be decoded has an empty method name, so it also ends in this Fault
    // unless a reply was scripted for "".
    if (it == scripts.end() || it->second.replies.empty()) {
      Reply r;
      r.status = 500;
      r.body = FaultReply("no reply scripted for method " + method);
      return r;
    }
    Script& s = it->second;
    // With A and B scripted, the first request gets A and marks it used; the second drops A and
    // gets B; the third finds B alone and gets it again. If C is added then, the next request
    // drops B and gets C.
    if (s.frontUsed && s.replies.size() > 1) s.replies.pop_front();
    s.frontUsed = true;
    return s.replies.front();
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    Request r = Decode(req.body);
    r.path = req.path;
    r.contentType = req.get_header_value("Content-Type");
    r.soapAction = req.get_header_value("SOAPAction");
    // Must come before the move below, which empties r. The request is recorded before the delay,
    // so requestCount can rise while the client is still waiting.
    Reply reply = NextReply(r.method);
    {
      std::lock_guard<std::mutex> lock(mu);
      requests.push_back(std::move(r));
    }
    if (reply.delayMs > 0) {
      std::unique_lock<std::mutex> lock(mu);
      stopCv.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return stopping; });
    }
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType.c_str());
  }
};

ReadingServer::ReadingServer(bool tls) : impl_(std::make_unique<Impl>(tls)), tls_(tls) {
  Impl* impl = impl_.get();
  // The high count and the 30 second idle timeout let a client send a long run of requests over
  // one connection.
  impl->server.set_keep_alive_max_count(1000000);
  impl->server.set_keep_alive_timeout(30);
  // Turns off Nagle's algorithm, so small replies leave without waiting to be merged.
  impl->server.set_tcp_nodelay(true);
  // The handlers hold a plain pointer to Impl, which stays valid because the destructor joins the
  // listening thread before impl_ is released.
  impl->server.Post(R"(.*)", [impl](const httplib::Request& req, httplib::Response& res) {
    if (impl->HasTransferScript(req.path))
      impl->HandleTransfer(req, res);
    else
      impl->Handle(req, res);
  });
  impl->server.Get(R"(.*)", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->HandleTransfer(req, res);
  });
  // Binding on the caller's thread makes the port known before the constructor returns and lets a
  // failure reach the caller as an exception.
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("reading server: cannot bind 127.0.0.1");
  // The loop after this waits until the server runs, so the caller can connect at once and the
  // destructor's stop() meets a running server.
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ReadingServer::~ReadingServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
  }
  // Waking the delayed handlers has to come before the stop and join, which would otherwise last
  // until the longest remaining delay had passed.
  impl_->stopCv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int ReadingServer::port() const { return impl_->port; }

std::string ReadingServer::baseUrl() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port);
}

std::string ReadingServer::endpoint() const { return baseUrl() + "/soap"; }

// May be called while the server is running. The first reply for a method creates its queue.
void ReadingServer::script(const std::string& method, Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->scripts[method].replies.push_back(std::move(reply));
}

void ReadingServer::scriptArray(const std::string& method, const std::vector<std::string>& items,
                                int delayMs) {
  Reply r;
  r.body = ArrayReply(method, items);
  r.delayMs = delayMs;
  script(method, std::move(r));
}

void ReadingServer::scriptSingle(const std::string& method, const std::string& value, int delayMs) {
  Reply r;
  r.body = SingleReply(method, value);
  r.delayMs = delayMs;
  script(method, std::move(r));
}

void ReadingServer::scriptFault(const std::string& method, const std::string& faultString) {
  Reply r;
  // SOAP 1.1 over HTTP requires status 500 for a Fault.
  r.status = 500;
  r.body = FaultReply(faultString);
  script(method, std::move(r));
}

void ReadingServer::scriptEmptyResponse(const std::string& method) {
  Reply r;
  r.body = EmptyResponse(method);
  script(method, std::move(r));
}

void ReadingServer::scriptGateway(const std::string& method, int code, const std::string& message,
                                  const std::string& fields, int delayMs) {
  // SingleReply escapes the whole document, so the client receives one string and has to parse it
  // a second time. An ampersand in message is therefore escaped twice and travels as "&amp;amp;".
  scriptSingle(method, GatewayDocument(method, code, message, fields), delayMs);
}

void ReadingServer::scriptTransfer(const std::string& path, TransferReply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->transferScripts[path].replies.push_back(std::move(reply));
}

std::vector<Transfer> ReadingServer::transfers() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->transfers;
}

size_t ReadingServer::transferCount() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->transfers.size();
}

void ReadingServer::clearTransfers() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->transfers.clear();
}

void ReadingServer::clearScripts() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Removes the used marks along with the queues, so later scripts start afresh. A reply already
  // picked by a handler is still sent.
  impl_->scripts.clear();
  impl_->transferScripts.clear();
}

std::vector<Request> ReadingServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

size_t ReadingServer::requestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests.size();
}

Request ReadingServer::lastRequest() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests.empty() ? Request() : impl_->requests.back();
}

void ReadingServer::clearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->requests.clear();
}

// Returns port 1 if no socket can be made or bound. Nothing reserves the port after the close, so
// another process may take it later.
int ReadingServer::ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace readingserver
