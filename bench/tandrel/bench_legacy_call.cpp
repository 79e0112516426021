// Median time of one small legacy SOAP call (SendAccessStory) on one client over loopback, beside
// the bare libcurl round trip of the very same request bytes to the same server.
#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/String.h"
#include <tandrel/TvNetworkWebServices.h>
#include "readingserver/ReadingServer.h"

#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using brindle::String;

namespace {

// Sends one untimed call through the client, takes the request body the server recorded for it,
// and replays those bytes with one reused curl handle in timed turns beside the client's own call.
// main owns the server, scripts its answer and publishes it through g_server before the benchmark
// runs, because the benchmark's first call already needs a reply. The benchmark leaves its two
// medians in globals, and main prints them once the run is over.
int Calls() { return bench::ShortRun() ? 200 : 1000; }

readingserver::ReadingServer* g_server = nullptr;
double g_clientMedian = 0, g_bareMedian = 0;

double Median(std::vector<double> v) {
  // The vector comes in by value, so sorting leaves the caller's samples in the order they were
  // taken.
  std::sort(v.begin(), v.end());
  // With an even count this is the upper of the two middle values, not their mean: 200 samples
  // give index 100, the 101st smallest.
  return v.empty() ? 0 : v[v.size() / 2];
}

// libcurl treats a return value other than the s * n bytes it offered as a write error and ends
// the transfer.
size_t Collect(char* p, size_t s, size_t n, void* u) {
  static_cast<std::string*>(u)->append(p, s * n);
  return s * n;
}

// The client's call and the bare round trip alternate, so both see the same machine load.
void BM_LegacyCallBesideBareCurl(benchmark::State& state) {
  TvNetworkWebServices* raw = nullptr;
  NewTvNetworkWebServices(&raw);
  std::unique_ptr<TvNetworkWebServices> client(raw);
  client->Init(String(g_server->endpoint().c_str()), String(), String(), String());
  String user(u"student-1"), machine(u"pc-7"), story(u"story-42"), library(u"lib-3"), result;
  // Made before the curl handle and header list exist, so the early return has only the client to
  // free, and the unique_ptr does that.
  if (client->SendAccessStory(u"SESSION-1", user, machine, story, library, result) != 0) {
    state.SkipWithError("call failed");
    return;
  }
  const std::string request = g_server->lastRequest().body;  // exactly what the client sends

  CURL* c = curl_easy_init();
  curl_slist* h = nullptr;
  h = curl_slist_append(h, "Content-Type: text/xml; charset=UTF-8");
  h = curl_slist_append(h, "SOAPAction: \"\"");
  h = curl_slist_append(h, "Expect:");
  std::string url = g_server->endpoint(), reply;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // libcurl keeps this pointer and does not copy the bytes, so request has to live until the last
  // curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);

  std::vector<double> clientTimes, bareTimes;
  for (auto _ : state) {
    clientTimes.clear();
    bareTimes.clear();
    for (int i = 0; i < Calls(); ++i) {
      // Which of the two goes first alternates, so neither always follows the other.
      for (int turn = 0; turn < 2; ++turn) {
        // For i = 0 the client goes at turn 0 and curl at turn 1; for i = 1 curl goes at turn 0
        // and the client at turn 1.
        bool clientTurn = (turn == 0) == (i % 2 == 0);
        auto t0 = std::chrono::steady_clock::now();
        bool ok;
        if (clientTurn) {
          ok = client->SendAccessStory(u"SESSION-1", user, machine, story, library, result) == 0;
        } else {
          // Collect appends, so without this the reply would grow with each bare call.
          reply.clear();
          ok = curl_easy_perform(c) == CURLE_OK;
        }
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) state.SkipWithError("call failed");
        (clientTurn ? clientTimes : bareTimes)
            .push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
    }
  }
  curl_slist_free_all(h);
  curl_easy_cleanup(c);
  g_clientMedian = Median(clientTimes);
  g_bareMedian = Median(bareTimes);
  state.counters["client_median_us"] = g_clientMedian;
  state.counters["bare_median_us"] = g_bareMedian;
  state.counters["ratio"] = g_bareMedian > 0 ? g_clientMedian / g_bareMedian : 0.0;
}

// One iteration is enough, since the body itself makes Calls() pairs of calls and takes its own
// times.
BENCHMARK(BM_LegacyCallBesideBareCurl)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  brindle::ConfigProperties::set(u"SOAP_Timeout_Windows", u"10000");
  readingserver::ReadingServer server;
  server.scriptArray("accessStory", {"0", "ok"});
  g_server = &server;
  benchmark::Initialize(&argc, argv);
  const int status = bench::RunBenchmarks();
  benchmark::Shutdown();
  std::printf(
      "legacy call: %d calls, median %.1f us per call; bare libcurl %.1f us; ratio %.2f (target <= "
      "1.5)\n",
      Calls(), g_clientMedian, g_bareMedian,
      g_bareMedian > 0 ? g_clientMedian / g_bareMedian : 0.0);
  return status;
}
