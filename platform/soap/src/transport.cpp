// HttpTransport: one libcurl easy handle per transport, so its connection is kept between calls.
#include "soap/soap.h"

#include <curl/curl.h>

#include <mutex>
#include <new>

namespace soap {

namespace {

std::once_flag g_curlInit;

void InitCurl() {
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Replies beyond this size end the transfer (a peer cannot make us hold unbounded memory).
constexpr size_t kMaxReplyBytes = size_t{256} << 20;

// Never lets an exception out into libcurl: a failed append aborts the transfer.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  if (size * count > kMaxReplyBytes - body->size()) return 0;
  try {
    body->append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;
  }
}

}  // namespace

HttpTransport::HttpTransport() {
  InitCurl();
  CURL* c = curl_easy_init();
  if (!c) throw std::bad_alloc();
  curl_ = c;
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // direct connections, whatever the environment says
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body_);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_slist* h = nullptr;
  for (const char* line :
       {"Content-Type: text/xml; charset=UTF-8", "SOAPAction: \"\"", "Expect:"}) {
    curl_slist* next = curl_slist_append(h, line);
    if (!next) {
      curl_slist_free_all(h);
      curl_easy_cleanup(c);
      throw std::bad_alloc();
    }
    h = next;
  }
  headers_ = h;
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
}

HttpTransport::~HttpTransport() {
  curl_easy_cleanup(static_cast<CURL*>(curl_));
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

void HttpTransport::Send(const std::u16string& endpoint, const std::string& request) {
  CURL* c = static_cast<CURL*>(curl_);
  hasReply_ = false;
  status_ = 0;
  body_.clear();
  contentType_.clear();

  std::string url = ToUtf8(endpoint);
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
  long ms = timeout_ > 0 ? timeout_ : 0L;
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
  // Without a total limit a stalled peer still ends the call after five minutes of silence.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, ms > 0 ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, ms > 0 ? 0L : 300L);

  CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  if (rc != CURLE_OK) {
    std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    body_.clear();
    throw SoapError(rc == CURLE_OPERATION_TIMEDOUT ? kErrTimeout : kErrTransport, why);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status_);
  char* type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) contentType_ = type;
  hasReply_ = true;
  if ((status_ < 200 || status_ > 299) && status_ != 500)
    throw SoapError(kErrHttpStatus, "HTTP status " + std::to_string(status_));
}

}  // namespace soap
