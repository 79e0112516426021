// The DOM document against bare libxml2 on the same text: parse plus one query over every
// server element and three attribute reads per server, and serialisation.
#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <msxml/msxml.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using win::Bstr;
using win::ComPtr;

// Appends one self-closing server element per index, so the text grows linearly with the count.
// For 2 servers the ids are 0 and 1 and the names host0 and host1, while type and OS repeat. A
// count of 0 leaves Servers empty.
std::string topology(int servers) {
  std::string s = "<?xml version=\"1.0\"?>\n<TopologyObjects>\n  <Servers>\n";
  for (int i = 0; i < servers; ++i)
    s += "    <server id=\"" + std::to_string(i) + "\" name=\"host" + std::to_string(i) +
         "\" type=\"Web\" OS=\"Linux\" IPAddress=\"127.0.0.1\"/>\n";
  s += "  </Servers>\n</TopologyObjects>\n";
  return s;
}

// Builds the text for a size on the first request and hands out the stored copy afterwards. Map
// nodes do not move, so a returned reference stays valid when other sizes are added. Both
// benchmarks call this before their timed loops, so generation is not measured.
const std::string& input(int n) {
  static std::map<int, std::string> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, topology(n)).first;
  return it->second;
}

void BM_Dom(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  Bstr b(win::Utf8ToUtf16(text));
  for (auto _ : state) {
    ComPtr<IXMLDOMDocument2> doc;
    MsxmlCreateDocument(IID_IXMLDOMDocument2, doc.OutVoid());
    VARIANT_BOOL ok;
    doc->loadXML(b, &ok);
    ComPtr<IXMLDOMNodeList> list;
    doc->selectNodes(Bstr(u"TopologyObjects/Servers/server"), list.Out());
    LONG n = 0;
    list->get_length(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IXMLDOMNode> node;
      list->get_item(i, node.Out());
      ComPtr<IXMLDOMElement> e;
      node.As(e);
      for (const char16_t* a : {u"name", u"type", u"OS"}) {
        // Declared inside the loop so that each read starts with a new variant and the previous
        // value is gone by then.
        win::Variant v;
        e->getAttribute(Bstr(a), &v);
        benchmark::DoNotOptimize(v.bstrVal);
      }
    }
    Bstr xml;
    doc->get_xml(xml.Out());
    benchmark::DoNotOptimize(xml.Get());
  }
}

void BM_BareLibxml2(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The same work: decode from UTF-16 as the DOM must, parse, query, read, serialise.
    std::u16string wide = win::Utf8ToUtf16(text);
    std::string utf8 = win::Utf16ToUtf8(wide);
    // NOBLANKS keeps the newlines and indentation between the elements from becoming text nodes.
    xmlDocPtr doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    xmlXPathObjectPtr res = xmlXPathEvalExpression(BAD_CAST "TopologyObjects/Servers/server", ctx);
    for (int i = 0; res->nodesetval && i < res->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = res->nodesetval->nodeTab[i];
      for (const char* a : {"name", "type", "OS"}) {
        // xmlGetProp returns a copy that the caller must free, here after the conversion has read
        // it. It would be null for a missing attribute, but topology() writes all three on each
        // server.
        xmlChar* v = xmlGetProp(n, BAD_CAST a);
        std::u16string w = win::Utf8ToUtf16(reinterpret_cast<const char*>(v));
        benchmark::DoNotOptimize(w.data());
        xmlFree(v);
      }
    }
    // The node set points into the document, so the result and its context are freed before
    // xmlFreeDoc.
    xmlXPathFreeObject(res);
    xmlXPathFreeContext(ctx);
    xmlChar* out = nullptr;
    int len = 0;
    xmlDocDumpMemory(doc, &out, &len);
    std::u16string back = win::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(out), len));
    benchmark::DoNotOptimize(back.data());
    xmlFree(out);
    xmlFreeDoc(doc);
  }
}

// Collects each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keys each time by the full benchmark name, such as "Dom/10000", which main rebuilds to find
  // it. The base class still prints the console lines.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes =
      bench::ShortRun() ? std::vector<int>{1000, 2000} : std::vector<int>{10000, 20000};
  for (int n : sizes) {
    // Both figures use the same unit, so their times can be divided directly.
    benchmark::RegisterBenchmark("Dom", BM_Dom)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BareLibxml2", BM_BareLibxml2)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  const int status = bench::RunBenchmarks(&reporter);
  for (int n : sizes) {
    std::string suffix = "/" + std::to_string(n);
    // operator[] yields 0 for a name that did not run, for example one filtered out, and the test
    // below then avoids dividing by it. Times of 30 and 20 print 1.50.
    double dom = reporter.times["Dom" + suffix], bare = reporter.times["BareLibxml2" + suffix];
    if (bare > 0) std::printf("servers=%d dom/bare ratio: %.2f\n", n, dom / bare);
  }
  benchmark::Shutdown();
  return status;
}
