// Median time of a whole-file download (GetLibraryFile) and upload (PutNarrationZip) through the
// client over loopback, beside a bare libcurl GET into a file and POST from a file of the same
// bytes to the same server.
#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/String.h"
#include "client/TvNetworkWebServices.h"
#include "readingserver/ReadingServer.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using brindle::String;
namespace fs = std::filesystem;

namespace {


readingserver::ReadingServer* g_server = nullptr;
fs::path g_dir;

struct Figure {
  std::string name;
  double client = 0, bare = 0;
};
std::vector<Figure> g_figures;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

size_t ToFile(char* p, size_t s, size_t n, void* u) { return std::fwrite(p, s, n, static_cast<FILE*>(u)) * s; }
size_t FromFile(char* p, size_t s, size_t n, void* u) { return std::fread(p, s, n, static_cast<FILE*>(u)) * s; }

std::unique_ptr<TvNetworkWebServices> Client() {
  TvNetworkWebServices* raw = nullptr;
  NewTvNetworkWebServices(&raw);
  std::unique_ptr<TvNetworkWebServices> client(raw);
  client->Init(String(g_server->endpoint().c_str()), String(g_server->baseUrl().c_str()), String(), String());
  return client;
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Client and bare transfers alternate, so both see the same machine load.
void BM_Download(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  readingserver::TransferReply reply;
  reply.body.assign(size, 'x');
  g_server->scriptTransfer("/bench/file.bin", reply);
  auto client = Client();
  String rel(u"bench/file.bin"), unused, local((g_dir / "down.bin").string().c_str());
  const std::string url = g_server->baseUrl() + "/bench/file.bin", bareLocal = (g_dir / "bare.bin").string();
  std::vector<double> mine, bare;
  for (auto _ : state) {
    for (int i = 0; i < (bench::ShortRun() ? 3 : 7); ++i) {
      auto t0 = std::chrono::steady_clock::now();
      if (client->GetLibraryFile(rel, unused, local) != 0) state.SkipWithError("download failed");
      auto t1 = std::chrono::steady_clock::now();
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
      auto t2 = std::chrono::steady_clock::now();
      mine.push_back(Ms(t0, t1));
      bare.push_back(Ms(t1, t2));
      g_server->clearTransfers();
    }
  }
  Figure fig{"download " + std::to_string(size >> 20) + " MiB", Median(mine), Median(bare)};
  state.counters["client_ms"] = fig.client;
  state.counters["bare_ms"] = fig.bare;
  state.counters["ratio"] = fig.bare > 0 ? fig.client / fig.bare : 0.0;
  g_figures.push_back(fig);
}

void BM_Upload(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const fs::path file = g_dir / "up.zip";
  {
    std::ofstream out(file, std::ios::binary);
    std::string block(1 << 20, 'z');
    for (size_t done = 0; done < size; done += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  g_server->scriptTransfer("/uploadNarrationZip.do", readingserver::TransferReply{});
  auto client = Client();
  String path(file.string().c_str());
  const std::string url = g_server->baseUrl() + "/uploadNarrationZip.do?sessionId=S&username=u&storyname=s";
  std::vector<double> mine, bare;
  brindle::ScopedLogCapture quiet;  // the upload's trace lines
  for (auto _ : state) {
    for (int i = 0; i < (bench::ShortRun() ? 3 : 7); ++i) {
      auto t0 = std::chrono::steady_clock::now();
      if (client->PutNarrationZip(u"S", u"s", u"u", path) != 0) state.SkipWithError("upload failed");
      auto t1 = std::chrono::steady_clock::now();
      FILE* f = std::fopen(file.string().c_str(), "rb");
      CURL* c = curl_easy_init();
      curl_slist* h = curl_slist_append(nullptr, "Expect:");
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      curl_easy_setopt(c, CURLOPT_PROXY, "");
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
      curl_easy_setopt(c, CURLOPT_READFUNCTION, FromFile);
      curl_easy_setopt(c, CURLOPT_READDATA, f);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fs::file_size(file)));
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
      if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("bare upload failed");
      curl_easy_cleanup(c);
      curl_slist_free_all(h);
      std::fclose(f);
      auto t2 = std::chrono::steady_clock::now();
      mine.push_back(Ms(t0, t1));
      bare.push_back(Ms(t1, t2));
      g_server->clearTransfers();
    }
  }
  Figure fig{"upload " + std::to_string(size >> 20) + " MiB", Median(mine), Median(bare)};
  state.counters["client_ms"] = fig.client;
  state.counters["bare_ms"] = fig.bare;
  state.counters["ratio"] = fig.bare > 0 ? fig.client / fig.bare : 0.0;
  g_figures.push_back(fig);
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
  g_dir = fs::temp_directory_path() / ("tandrel-bench-transfer-" + std::to_string(::getpid()));
  fs::create_directories(g_dir);
  int rc = 0;
  {
    readingserver::ReadingServer server;
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    const int status = bench::RunBenchmarks();
    benchmark::Shutdown();
    for (const Figure& f : g_figures)
      std::printf("%s: client %.1f ms, bare libcurl %.1f ms, ratio %.2f\n", f.name.c_str(), f.client, f.bare,
                  f.bare > 0 ? f.client / f.bare : 0.0);
    if (g_figures.empty() || status != 0) rc = 1;
  }
  fs::remove_all(g_dir);
  return rc;
}
