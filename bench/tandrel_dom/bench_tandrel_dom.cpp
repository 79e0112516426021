// LoadDOMData plus field reads on a large gateway reply, beside a bare Xerces-C parse and
// read of the same document.  QX_BENCH_SHORT=1 makes the reply small.
#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "brindle/AppLog.h"
#include "brindle/Convert.h"
#include <tandrel/TvDom.h>

using namespace xercesc;

namespace {

// Builds one synthetic XML reply, keeps it both as UTF-16 and as UTF-8, and times two ways to
// parse it and read a few fields of each story: plain Xerces-C on the bytes, and LoadDOMData with
// its element wrappers on the UTF-16 text. makeReply has to fill the shared globals before the
// benchmarks run; after that they are only read. The reporter records each benchmark's time under
// its name, and main divides the two at the end.
std::u16string g_text;  // the reply as the client holds it (UTF-16)
std::string g_utf8;     // the same reply as bytes
int g_records = 0;

void makeReply(std::size_t targetBytes) {
  std::u16string t =
      u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><status><code>0</code>"
      u"<message>OK</message></status><data><getLibraryXML><libraryXML>";
  int n = 0;
  // The target counts UTF-16 bytes, two per unit: 256 KiB stops the loop once the text reaches
  // 131072 units. The UTF-8 copy is therefore only a little over half the target.
  while (t.size() * 2 < targetBytes) {
    const std::u16string id = brindle::String(n).str();
    // Each accented letter is one UTF-16 unit but two UTF-8 bytes, so both sides meet text that is
    // not plain ASCII.
    t += u"<story id=\"" + id + u"\" size=\"640,480\" enabled=\"yes\"><title>Story " + id +
         u" \u00E9t\u00E9</title><pages>" + id + u"</pages></story>";
    ++n;
  }
  t += u"</libraryXML><isSpecialAssignment>true</isSpecialAssignment></getLibraryXML></data></"
       u"response>";
  // The conversion reads g_text, so the move has to come first.
  g_text = std::move(t);
  brindle::utf16ToUtf8(g_text, g_utf8);
  g_records = n;
}

void BM_BareXerces(benchmark::State& state) {
  for (auto _ : state) {
    // A new parser in each iteration puts its set-up and the freeing of its document inside the
    // measured time. The document belongs to the parser, so no node may be used after this scope.
    XercesDOMParser parser;
    parser.setValidationScheme(XercesDOMParser::Val_Auto);
    // The last argument, false, leaves the buffer with g_utf8; the input source must not free it.
    parser.setCreateEntityReferenceNodes(false);
    MemBufInputSource src(reinterpret_cast<const XMLByte*>(g_utf8.data()), g_utf8.size(), u"",
                          false);
    parser.parse(src);
    DOMElement* root = parser.getDocument()->getDocumentElement();
    long sum = 0;
    DOMNodeList* code = root->getElementsByTagName(u"code");
    // Adds the character's code, not its number: the text 0 adds 48. The sum only has to depend on
    // the values read, so that the reads cannot be dropped.
    sum += code->item(0)->getFirstChild()->getNodeValue()[0];
    DOMNodeList* stories = root->getElementsByTagName(u"story");
    const XMLSize_t count = stories->getLength();  // each length query walks the tree
    for (XMLSize_t i = 0; i < count; ++i) {
      auto* e = static_cast<DOMElement*>(stories->item(i));
      sum += e->getAttribute(u"size")[0];
      for (DOMNode* c = e->getFirstChild(); c; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE &&
            std::u16string_view(c->getNodeName()) == u"title") {
          sum += std::u16string_view(c->getFirstChild()->getNodeValue()).size();
          break;
        }
    }
    benchmark::DoNotOptimize(sum);
  }
  // Both benchmarks count the UTF-8 size, although LoadDOMData is given UTF-16, so their bytes per
  // second can be compared directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(g_utf8.size()));
}

void BM_LoadDOMData(benchmark::State& state) {
  for (auto _ : state) {
    int err = 0;
    TvDomRootElement* root = LoadDOMData(g_text.c_str(), &err);
    long sum = 0;
    // An element that is found is handed back with Release; a null result has nothing to release
    // and adds nothing to the sum.
    if (TvDomElement* code = root->FindSubElement(u"code")) {
      int v = 0;
      code->GetIntValue(v);
      sum += v;
      code->Release();
    }
    TvDomElementList* stories = root->SelectNodes(u"story");
    for (int i = 0; i < stories->GetCount(); ++i) {
      TvDomElement* e = stories->GetItem(i);
      int a = 0, b = 0;
      e->GetTwoIntAttribute(u"size", a, b);
      sum += a;
      if (TvDomElement* title = e->FindSubElement(u"title")) {
        brindle::String s;
        title->GetTextValue(s);
        sum += s.length();
        title->Release();
      }
      e->Release();
    }
    // The list is freed with delete, unlike the elements and the root, which take Release. Each
    // item has been released by now, and the root goes last.
    delete stories;
    root->Release();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(g_utf8.size()));
}

BENCHMARK(BM_BareXerces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDOMData)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only plain iteration runs are kept, so with repetitions the mean and median rows do not enter
  // the map; the last repetition's time stays. The base class still prints the usual table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Discards log records, so that writing them out adds nothing to the measured times.
struct DropSink : brindle::LogSink {
  void write(const brindle::LogRecord&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const bool shortRun = bench::ShortRun();
  makeReply(shortRun ? 256 * 1024 : 5 * 1024 * 1024);
  std::printf("gateway reply: %zu bytes of UTF-8, %d records\n", g_utf8.size(), g_records);
  brindle::theAppLog().setSink(std::make_shared<DropSink>());
  // One platform use for the whole run: both sides then measure parsing and reading alone.
  XMLPlatformUtils::Initialize();

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  const int status = bench::RunBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto bare = reporter.times.find("BM_BareXerces");
  const auto ours = reporter.times.find("BM_LoadDOMData");
  // A benchmark filter can leave out either side; the ratio is printed only when both have run.
  // Both report in milliseconds, so the quotient needs no conversion.
  if (bare != reporter.times.end() && ours != reporter.times.end() && bare->second > 0)
    std::printf("LoadDOMData + wrapper reads / bare Xerces-C parse + reads: %.2f\n",
                ours->second / bare->second);
  // Comes after the benchmarks, whose parsers are all destroyed by then; Xerces-C objects must not
  // outlive the platform.
  XMLPlatformUtils::Terminate();
  return status;
}
