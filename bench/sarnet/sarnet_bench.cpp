// CSarnet against bare Xerces-C in the same process:
//  - ParseXMLStream with the index of a generated document vs a bare DOMLSParser parse;
//  - lookups by name and ordinal, first name and path on 10,000 vs 100,000 elements;
//  - an index rebuild vs a fresh parse of the same document.
// Each benchmark reports both figures and their ratio as counters.
#include <sarnet/sarnet.h>

#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace xc = XERCES_CPP_NAMESPACE;
using Clock = std::chrono::steady_clock;

namespace {

// A catalogue of items, six elements each, until `bytes` is reached.
std::string MakeDocument(size_t bytes, size_t* elements = nullptr) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
  size_t n = 0;
  while (xml.size() < bytes) {
    const std::string id = std::to_string(n);
    xml += "<item id=\"" + id + "\" kind=\"k" + std::to_string(n % 7) + "\"><name>item " + id +
           "</name><value>" + std::to_string(n * 7) + "</value><tags><tag>a</tag><tag>b" +
           std::to_string(n % 13) + "</tag></tags></item>\n";
    ++n;
  }
  xml += "</catalog>\n";
  // The 1 is the root; each item adds itself, name, value, tags and two tag elements, so three
  // items make 19.
  if (elements != nullptr) *elements = 1 + 6 * n;
  return xml;
}

// A document of about `elements` elements (whole items).
std::string MakeDocumentOfElements(size_t elements) {
  std::string xml = "<catalog>";
  // An item is added only if it still fits completely, so the count never exceeds a request of at
  // least one: 10000 gives 1666 items and 9997 elements. Below 7 the catalog stays empty.
  for (size_t n = 0; 1 + 6 * (n + 1) <= elements; ++n) {
    const std::string id = std::to_string(n);
    xml += "<item id=\"" + id + "\"><name>item " + id + "</name><value>" + id +
           "</value><tags><tag>a</tag><tag>b</tag></tags></item>";
  }
  return xml + "</catalog>";
}

// The bare baseline: a DOMLSParser with the settings CSarnet uses.
class BareParser {
 public:
  BareParser() {
    // Xerces must already be initialized when this runs; the Platform object in main sees to that.
    auto* impl = xc::DOMImplementationRegistry::getDOMImplementation(u"LS");
    parser_ = impl->createLSParser(xc::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                   xc::XMLPlatformUtils::fgMemoryManager, nullptr);
    auto* c = parser_->getDomConfig();
    c->setParameter(xc::XMLUni::fgDOMNamespaces, true);
    c->setParameter(xc::XMLUni::fgDOMValidate, false);
    c->setParameter(xc::XMLUni::fgDOMDatatypeNormalization, true);
    c->setParameter(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    c->setParameter(xc::XMLUni::fgXercesLoadExternalDTD, false);
  }
  // Xerces objects made by a factory are given back with release() and not with delete; this also
  // frees the documents the parser still owns.
  ~BareParser() { parser_->release(); }
  xc::DOMDocument* Parse(const std::string& xml) {
    // Frees the trees of earlier parses, so a document returned by a previous call is invalid from
    // here on. Without it, each round would keep one more complete tree in memory.
    parser_->resetDocumentPool();
    // The source reads the string's own bytes without taking ownership, so `xml` has to stay alive
    // and unchanged until parse returns.
    xc::MemBufInputSource src(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), u"1",
                              false);
    // The false keeps the wrapper from deleting `src`, which lives on the stack.
    xc::Wrapper4InputSource in(&src, false);
    return parser_->parse(&in);
  }

 private:
  xc::DOMLSParser* parser_ = nullptr;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ParseWithIndexVsBareParse(benchmark::State& state) {
  const std::string xml = MakeDocument(bench::ShortRun() ? (1u << 20) : 10u * (1u << 20));
  // The library may call this function several times while it settles on an iteration count. The
  // totals are locals so that each call starts from zero and matches its own state.iterations().
  double bare = 0;
  double wrapped = 0;
  {
    // The scope destroys both parsers before the Finitial call that follows it.
    BareParser baseline;
    CSarnet s;
    s.Initial();
    baseline.Parse(xml);  // warm both up before timing
    s.ParseXMLStream(xml);
    for (auto _ : state) {
      auto t0 = Clock::now();
      benchmark::DoNotOptimize(baseline.Parse(xml));
      auto t1 = Clock::now();
      // The middle clock reading ends the bare parse and starts this one, so the two are timed
      // back to back in each iteration.
      if (s.ParseXMLStream(xml) != 0) state.SkipWithError("parse failed");
      auto t2 = Clock::now();
      bare += Seconds(t1 - t0);
      wrapped += Seconds(t2 - t1);
      state.SetIterationTime(Seconds(t2 - t1));
    }
    state.counters["bytes"] = static_cast<double>(xml.size());
    state.counters["elements"] = s.GetTotalElementsCount();
  }
  // Balances the one Initial call above, through a temporary because `s` is already gone.
  CSarnet().Finitial();
  // These are means over the iterations, not best times: 0.9 s in 3 iterations is reported as 300
  // ms. In the ratio the iteration count cancels out.
  state.counters["bare_ms"] = bare * 1e3 / static_cast<double>(state.iterations());
  state.counters["sarnet_ms"] = wrapped * 1e3 / static_cast<double>(state.iterations());
  state.counters["ratio"] = wrapped / bare;
}
BENCHMARK(BM_ParseWithIndexVsBareParse)->UseManualTime()->Unit(benchmark::kMillisecond);

// 10,000 lookups of each kind on one document; returns the seconds taken.  Both documents are
// asked for the same ordinals (those the smaller one has), so only the document size differs.
double TimeLookups(CSarnet& s, size_t items, int kind) {
  const int lookups = 10000;
  const std::string names[] = {"item", "name", "value", "tag"};
  auto t0 = Clock::now();
  for (int i = 0; i < lookups; ++i) {
    // Ordinals start at 1 and jump about the document instead of walking through it: with 1666
    // items they run 1, 1256, 845. The prime step shares no factor with 1666, so each ordinal
    // comes up once before any repeats. `items` must not be zero.
    const auto ordinal = static_cast<int32_t>(1 + (static_cast<size_t>(i) * 7919u) % items);
    switch (kind) {
      case 0:
        benchmark::DoNotOptimize(s.GetAttribute("item", ordinal, "id"));
        break;
      case 1:
        // Cycles through the four names; the ordinal is used by kind 0 alone.
        benchmark::DoNotOptimize(s.GetFirstElementByName(names[i % 4]));
        break;
      default:
        benchmark::DoNotOptimize(s.GetNodeByPath("catalog\\item\\tags", "tag"));
        break;
    }
  }
  return Seconds(Clock::now() - t0);
}

void BM_LookupsAt100kVs10k(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const size_t smallElements = bench::ShortRun() ? 2000 : 10000;
  const size_t largeElements = bench::ShortRun() ? 20000 : 100000;
  double small = 0;
  double large = 0;
  {
    CSarnet a;
    CSarnet b;
    a.Initial();
    b.Initial();
    a.ParseXMLStream(MakeDocumentOfElements(smallElements));
    b.ParseXMLStream(MakeDocumentOfElements(largeElements));
    for (auto _ : state) {
      // (10000 - 1) / 6 is 1666, exactly the number of items MakeDocumentOfElements puts in the
      // smaller document, so the highest ordinal asked for exists in both.
      const double ts = TimeLookups(a, (smallElements - 1) / 6, kind);
      const double tl = TimeLookups(b, (smallElements - 1) / 6, kind);
      small += ts;
      large += tl;
      state.SetIterationTime(tl);
    }
  }
  // Two calls, one for each Initial above, made after both objects have been destroyed.
  CSarnet().Finitial();
  CSarnet().Finitial();
  state.counters["small_us"] = small * 1e6 / static_cast<double>(state.iterations());
  state.counters["large_us"] = large * 1e6 / static_cast<double>(state.iterations());
  // Stays near 1 if a lookup costs the same at either size and approaches 10 if its cost follows
  // the number of elements.
  state.counters["ratio"] = large / small;
  state.SetLabel(kind == 0 ? "name+ordinal" : kind == 1 ? "first name" : "path");
}
BENCHMARK(BM_LookupsAt100kVs10k)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// AddElement with a record rebuilds the whole index; compared with ParseXMLStream of the same
// document, which parses and builds the index.
void BM_RebuildVsFreshParse(benchmark::State& state) {
  const std::string xml = MakeDocument(bench::ShortRun() ? (1u << 20) : 10u * (1u << 20));
  double rebuild = 0;
  double parse = 0;
  double bareParse = 0;
  {
    CSarnet s;
    s.Initial();
    BareParser baseline;
    baseline.Parse(xml);
    for (auto _ : state) {
      auto t0 = Clock::now();
      benchmark::DoNotOptimize(baseline.Parse(xml));
      auto t1 = Clock::now();
      // Serves twice: it is the parse being compared, and it hands AddElement a newly parsed
      // document in each iteration.
      s.ParseXMLStream(xml);
      auto t2 = Clock::now();
      element extra;
      extra.name = "extra";
      // The time up to t3 also includes building the small record above, which is tiny next to
      // work on a document of this size.
      s.AddElement(extra);
      auto t3 = Clock::now();
      bareParse += Seconds(t1 - t0);
      parse += Seconds(t2 - t1);
      rebuild += Seconds(t3 - t2);
      state.SetIterationTime(Seconds(t3 - t2));
    }
  }
  CSarnet().Finitial();
  const double n = static_cast<double>(state.iterations());
  state.counters["rebuild_ms"] = rebuild * 1e3 / n;
  state.counters["parse_ms"] = parse * 1e3 / n;
  state.counters["bare_parse_ms"] = bareParse * 1e3 / n;
  // The first ratio sets the rebuild against parsing plus indexing, the second against the bare
  // Xerces parse alone.
  state.counters["ratio"] = rebuild / parse;
  state.counters["ratio_to_bare"] = rebuild / bareParse;
}
BENCHMARK(BM_RebuildVsFreshParse)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ties Xerces start-up and shutdown to a scope, so Terminate runs on each normal way out of main.
struct Platform {
  Platform() { xc::XMLPlatformUtils::Initialize(); }
  ~Platform() { xc::XMLPlatformUtils::Terminate(); }
};

}  // namespace

int main(int argc, char** argv) {
  // Declared first so that it is destroyed last; the parsers live inside the benchmark functions
  // and are gone by then.
  Platform platform;
  benchmark::Initialize(&argc, argv);
  const int status = bench::RunBenchmarks();
  benchmark::Shutdown();
  return status;
}
