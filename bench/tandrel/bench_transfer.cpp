// Time of a whole-file download (GetLibraryFile) and upload (PutNarrationZip) through the
// client over loopback, beside a bare libcurl GET into a file and POST from a file of the same
// bytes to the same server, each on a connection of its own.  After one warm-up round of each,
// client and bare transfers alternate, taking turns at going first, so both see the same load;
// each side's median and best round are printed.  A full run then uploads a 1 GiB file to a
// loopback server that discards what it reads and prints the peak resident size before and
// after: the upload's memory stays flat whatever the file's size.
#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/String.h"
#include <tandrel/TvNetworkWebServices.h>
#include "readingserver/ReadingServer.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <curl/curl.h>
#include <qxtest/tempdir.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using brindle::String;
namespace fs = std::filesystem;

namespace {

readingserver::ReadingServer* g_server = nullptr;
fs::path g_dir;

struct Figure {
  std::string name;
  double client = 0, bare = 0;          // medians
  double clientBest = 0, bareBest = 0;  // fastest rounds
};
std::vector<Figure> g_figures;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Best(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

size_t ToFile(char* p, size_t s, size_t n, void* u) {
  return std::fwrite(p, s, n, static_cast<FILE*>(u)) * s;
}
size_t FromFile(char* p, size_t s, size_t n, void* u) {
  return std::fread(p, s, n, static_cast<FILE*>(u)) * s;
}

std::unique_ptr<TvNetworkWebServices> Client() {
  TvNetworkWebServices* raw = nullptr;
  NewTvNetworkWebServices(&raw);
  std::unique_ptr<TvNetworkWebServices> client(raw);
  client->Init(String(g_server->endpoint().c_str()), String(g_server->baseUrl().c_str()), String(),
               String());
  return client;
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Timed rounds per size: a small transfer takes a few milliseconds, so it gets many rounds.
int Rounds(size_t size) {
  if (bench::ShortRun()) return 3;
  return size <= (4u << 20) ? 41 : 15;
}

// One untimed round of each side, then `rounds` timed ones; even rounds run the client first,
// odd ones the bare transfer.  `after` runs after every transfer, untimed, so each one finds
// the server as the other did.
template <class Client, class Bare, class After>
Figure Measure(const std::string& name, int rounds, Client&& client, Bare&& bare, After&& after) {
  client();
  after();
  bare();
  after();
  std::vector<double> mine, base;
  for (int i = 0; i < rounds; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool clientNow = (turn == 0) == (i % 2 == 0);
      auto t0 = std::chrono::steady_clock::now();
      clientNow ? client() : bare();
      auto t1 = std::chrono::steady_clock::now();
      (clientNow ? mine : base).push_back(Ms(t0, t1));
      after();
    }
  }
  return Figure{name, Median(mine), Median(base), Best(mine), Best(base)};
}

void Report(benchmark::State& state, const Figure& fig) {
  state.counters["client_ms"] = fig.client;
  state.counters["bare_ms"] = fig.bare;
  state.counters["ratio"] = fig.bare > 0 ? fig.client / fig.bare : 0.0;
  state.counters["best_ratio"] = fig.bareBest > 0 ? fig.clientBest / fig.bareBest : 0.0;
  g_figures.push_back(fig);
}

void BM_Download(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  readingserver::TransferReply reply;
  reply.body.assign(size, 'x');
  g_server->scriptTransfer("/bench/file.bin", reply);
  auto client = Client();
  String rel(u"bench/file.bin"), unused, local((g_dir / "down.bin").string().c_str());
  const std::string url = g_server->baseUrl() + "/bench/file.bin",
                    bareLocal = (g_dir / "bare.bin").string();
  auto mine = [&] {
    if (client->GetLibraryFile(rel, unused, local) != 0) state.SkipWithError("download failed");
  };
  auto bare = [&] {
    FILE* f = std::fopen(bareLocal.c_str(), "wb");
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ToFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
    if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("bare download failed");
    curl_easy_cleanup(c);
    std::fclose(f);
  };
  for (auto _ : state)
    Report(state, Measure("download " + std::to_string(size >> 20) + " MiB", Rounds(size), mine,
                          bare, [] { g_server->clearTransfers(); }));
}

void BM_Upload(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const fs::path file = g_dir / "up.zip";
  {
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, 'z');
    for (size_t done = 0; done < size; done += block.size())
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  g_server->scriptTransfer("/uploadNarrationZip.do", readingserver::TransferReply{});
  auto client = Client();
  String path(file.string().c_str());
  const std::string url =
      g_server->baseUrl() + "/uploadNarrationZip.do?sessionId=S&username=u&storyname=s";
  brindle::ScopedLogCapture quiet;  // the upload's trace lines
  auto mine = [&] {
    if (client->PutNarrationZip(u"S", u"s", u"u", path) != 0) state.SkipWithError("upload failed");
  };
  // The same request as the client's: the file as the whole body, without the headers libcurl
  // adds of its own to a POST (Expect, a form Content-Type).
  auto bare = [&] {
    FILE* f = std::fopen(file.string().c_str(), "rb");
    CURL* c = curl_easy_init();
    curl_slist* h = curl_slist_append(nullptr, "Expect:");
    h = curl_slist_append(h, "Content-Type:");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, FromFile);
    curl_easy_setopt(c, CURLOPT_READDATA, f);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fs::file_size(file)));
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("bare upload failed");
    curl_easy_cleanup(c);
    curl_slist_free_all(h);
    std::fclose(f);
  };
  for (auto _ : state)
    Report(state, Measure("upload " + std::to_string(size >> 20) + " MiB", Rounds(size), mine, bare,
                          [] { g_server->clearTransfers(); }));
}

// Peak resident set size of the process since the last ResetPeakRss, in MiB.
double PeakRssMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Sets the peak resident size back to the present one, so the peak that follows is that of
// what runs next and not of the transfers before it.  False where the system cannot.
bool ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

// A loopback HTTP server for one request at a time that reads each request body and drops it,
// answering 200 with an empty body; the server keeps nothing, so only the client's memory shows.
class DiscardServer {
 public:
  DiscardServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~DiscardServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    std::vector<char> buf(1 << 16);
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      size_t bodyStart = std::string::npos;
      ssize_t r = 0;
      while (bodyStart == std::string::npos && (r = ::recv(c, buf.data(), buf.size(), 0)) > 0) {
        head.append(buf.data(), static_cast<size_t>(r));
        bodyStart = head.find("\r\n\r\n");
      }
      if (bodyStart != std::string::npos) {
        long long length = 0;
        for (size_t at = 0; at < bodyStart;) {
          size_t end = head.find("\r\n", at);
          std::string line = head.substr(at, end - at);
          for (char& ch : line)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          if (line.rfind("content-length:", 0) == 0) length = std::atoll(line.c_str() + 15);
          at = end + 2;
        }
        long long left = length - static_cast<long long>(head.size() - bodyStart - 4);
        while (left > 0 && (r = ::recv(c, buf.data(), buf.size(), 0)) > 0) left -= r;
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Uploads a 1 GiB file through the client and prints the peak resident size around it.
void LargeUpload() {
  const fs::path file = g_dir / "large.zip";
  {
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, 'z');
    for (int i = 0; i < 1024; ++i)
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  DiscardServer sink;
  TvNetworkWebServices* raw = nullptr;
  NewTvNetworkWebServices(&raw);
  std::unique_ptr<TvNetworkWebServices> client(raw);
  client->Init(String(g_server->endpoint().c_str()), String(sink.baseUrl().c_str()), String(),
               String());
  brindle::ScopedLogCapture quiet;
  if (!ResetPeakRss()) std::printf("(the peak resident size cannot be reset here)\n");
  const double before = PeakRssMiB();
  auto t0 = std::chrono::steady_clock::now();
  const int rc = client->PutNarrationZip(u"S", u"s", u"u", String(file.string().c_str()));
  auto t1 = std::chrono::steady_clock::now();
  const double after = PeakRssMiB();
  std::printf(
      "upload 1024 MiB to a discarding server: %s in %.0f ms, peak RSS %.1f MiB before, %.1f MiB "
      "after "
      "(growth %.1f MiB)\n",
      rc == 0 ? "sent" : "FAILED", Ms(t0, t1), before, after, after - before);
  fs::remove(file);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 20);
  b->Arg(bench::ShortRun() ? (4 << 20) : (32 << 20));
}

BENCHMARK(BM_Download)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  brindle::ConfigProperties::set(u"SOAP_Timeout_Windows", u"10000");
  const qxtest::TempDir scratch("tandrel-bench-transfer");
  g_dir = scratch.path();
  int rc = 0;
  {
    readingserver::ReadingServer server;
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    const int status = bench::RunBenchmarks();
    benchmark::Shutdown();
    for (const Figure& f : g_figures)
      std::printf(
          "%s: client %.2f ms, bare libcurl %.2f ms, ratio %.2f (best rounds %.2f and %.2f ms, "
          "ratio %.2f)\n",
          f.name.c_str(), f.client, f.bare, f.bare > 0 ? f.client / f.bare : 0.0, f.clientBest,
          f.bareBest, f.bareBest > 0 ? f.clientBest / f.bareBest : 0.0);
    // Growth from the smaller to the larger size of each kind (linear: the size ratio).
    for (size_t i = 0; i + 1 < g_figures.size(); ++i) {
      const Figure& a = g_figures[i];
      const Figure& b = g_figures[i + 1];
      if (a.name.substr(0, a.name.find(' ')) != b.name.substr(0, b.name.find(' ')) ||
          a.client <= 0 || a.bare <= 0)
        continue;
      std::printf(
          "%s growth from %s to %s: client %.2f, bare libcurl %.2f\n",
          a.name.substr(0, a.name.find(' ')).c_str(), a.name.substr(a.name.find(' ') + 1).c_str(),
          b.name.substr(b.name.find(' ') + 1).c_str(), b.client / a.client, b.bare / a.bare);
    }
    if (g_figures.empty() || status != 0) rc = 1;
    if (!bench::ShortRun()) LargeUpload();
  }
  return rc;
}
