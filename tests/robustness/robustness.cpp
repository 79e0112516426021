// Feeds every fuzz target's entry point the same hostile shapes: deep nesting, one element
// with very many attributes, very many siblings, a huge attribute value and text node, a file
// of one endless open tag, an entity bomb; and gives the entry points that read files a
// device, a pipe and an oversized reply.  Each case runs in a child process: it must end
// normally (success or the entry point's documented error; the fuzz targets trap on anything
// else), its memory growth must stay within a multiple of its input, and at full size it runs
// again at a quarter of the size so that time and memory can be checked to grow about
// linearly.  Figures are printed as a table; the exit status is 1 when a case failed.
//
//   robustness [--reduced] [--jobs N] [--only ENTRY[,ENTRY...]] [--list] [--all]
//
// Cases listed in known-failures.txt (beside this file) are faults still open: they are not
// run, only named in the table, unless --all is given.
#include "robustness.h"

#include <qxtest/tempdir.h>
#include <qxtest/xlsx.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#define QX_FUZZ_ENTRY(name) int qx_fuzz_##name(const uint8_t*, size_t);
#define QX_FUZZ_INIT(name) int qx_fuzz_init_##name(int*, char***);
QX_FUZZ_ENTRY(ado_filter)
QX_FUZZ_ENTRY(morvane_config)
QX_FUZZ_ENTRY(morvane_script)
QX_FUZZ_ENTRY(morvane_text)
QX_FUZZ_ENTRY(morvane_xlsx)
QX_FUZZ_ENTRY(msxml)
QX_FUZZ_ENTRY(pellix)
QX_FUZZ_ENTRY(quillet)
QX_FUZZ_INIT(quillet)
QX_FUZZ_ENTRY(quillet_events)
QX_FUZZ_INIT(quillet_events)
QX_FUZZ_ENTRY(quillet_font)
QX_FUZZ_INIT(quillet_font)
QX_FUZZ_ENTRY(quillet_media)
QX_FUZZ_INIT(quillet_media)
QX_FUZZ_ENTRY(quillet_skin)
QX_FUZZ_INIT(quillet_skin)
QX_FUZZ_ENTRY(sarnet)
QX_FUZZ_ENTRY(stencilo)
QX_FUZZ_ENTRY(tandrel_dom)
QX_FUZZ_ENTRY(tandrel_gateway)
QX_FUZZ_ENTRY(tandrel_soap)
}

namespace robustness {

std::string g_scratch;

namespace {

size_t StatusField(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::strtoull(line.c_str() + n, nullptr, 10) * 1024;
  return 0;
}

}  // namespace

size_t ResidentBytes() { return StatusField("VmRSS:"); }
size_t PeakBytes() { return StatusField("VmHWM:"); }
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

namespace {

// How an entry point reads its bytes: a mode prefix, the document around each shape, the
// element that carries attributes, text and siblings, and the tokens that nest, in the entry
// point's own syntax.  `nestingOnly`: the entry point decodes events, not text; only the
// nesting shape is spelt in its terms.  `package`: the entry point reads a container around
// the document (the workbook reader a package whose sheet is the document).
struct Entry {
  const char* name;
  int (*run)(const uint8_t*, size_t);
  int (*init)(int*, char***);
  std::string mode;
  std::string start = "<r>";
  std::string end = "</r>";
  std::string element = "a";
  std::string open = "<d>";
  std::string close = "</d>";
  bool nestingOnly = false;
  std::string (*package)(const std::string&) = nullptr;
};

// The workbook reader's input: a package whose sheet is the document.
std::string Package(const std::string& sheetXml) {
  std::string package = qxtest::XlsxPackage(sheetXml);
  if (package.empty()) {
    std::fprintf(stderr, "robustness: cannot make a workbook package\n");
    std::exit(2);
  }
  return package;
}

Entry Xml(const char* name, int (*run)(const uint8_t*, size_t), std::string mode = "") {
  Entry e{name, run, nullptr, std::move(mode)};
  return e;
}

Entry Shaped(const char* name, int (*run)(const uint8_t*, size_t), int (*init)(int*, char***),
             std::string start, std::string end, std::string element, std::string open,
             std::string close) {
  Entry e{name, run, init, {}};
  e.start = std::move(start);
  e.end = std::move(end);
  e.element = std::move(element);
  e.open = std::move(open);
  e.close = std::move(close);
  return e;
}

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> v;
    v.push_back(Shaped("ado_filter", qx_fuzz_ado_filter, nullptr, "", "", "name", "(", ")"));
    v.push_back(Xml("morvane_config", qx_fuzz_morvane_config));
    v.push_back(Shaped("morvane_script", qx_fuzz_morvane_script, nullptr, "", "", "x", "(", ")"));
    v.push_back(Xml("morvane_text", qx_fuzz_morvane_text));
    Entry xlsx =
        Shaped("morvane_xlsx", qx_fuzz_morvane_xlsx, nullptr,
               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
               "<sheetData><row r=\"1\">",
               "</row></sheetData></worksheet>", "c", "<d>", "</d>");
    xlsx.package = Package;
    v.push_back(xlsx);
    v.push_back(Xml("msxml", qx_fuzz_msxml, std::string(1, '\0')));
    v.push_back(Xml("msxml_bytes", qx_fuzz_msxml, std::string(1, '\4')));
    v.push_back(Xml("pellix", qx_fuzz_pellix));
    v.push_back(Shaped("quillet", qx_fuzz_quillet, qx_fuzz_init_quillet,
                       "<DOCUMENT RSVERSION=\"2.1\"><REPORT RID=\"1\"><PAGE_BODY BID=\"4\">",
                       "</PAGE_BODY></REPORT></DOCUMENT>", "BAG", "<BAG>", "</BAG>"));
    Entry events = Shaped("quillet_events", qx_fuzz_quillet_events, qx_fuzz_init_quillet_events, "",
                          "", "", std::string("\0\x0a\0\0", 4), std::string("\x02\x0a", 2));
    events.mode = std::string(1, '\1');  // the document is open
    events.nestingOnly = true;
    v.push_back(events);
    v.push_back(Shaped("quillet_font", qx_fuzz_quillet_font, qx_fuzz_init_quillet_font,
                       "<FONTALIASMANAGER>", "</FONTALIASMANAGER>", "FONTALIAS", "<FONTALIAS>",
                       "</FONTALIAS>"));
    v.push_back(Shaped("quillet_media", qx_fuzz_quillet_media, qx_fuzz_init_quillet_media,
                       "<MEDIA>", "</MEDIA>", "PROPERTY", "<PROPERTY>", "</PROPERTY>"));
    v.push_back(Shaped("quillet_skin", qx_fuzz_quillet_skin, qx_fuzz_init_quillet_skin, "<SKINS>",
                       "</SKINS>", "SKIN", "<SKIN>", "</SKIN>"));
    v.push_back(Xml("sarnet", qx_fuzz_sarnet));
    v.push_back(Shaped("stencilo", qx_fuzz_stencilo, nullptr, "<html><body><table id=\"t\">",
                       "</table></body></html>", "tr", "<div>", "</div>"));
    v.push_back(Xml("tandrel_dom", qx_fuzz_tandrel_dom));
    v.push_back(Xml("tandrel_gateway", qx_fuzz_tandrel_gateway));
    v.push_back(Xml("tandrel_soap", qx_fuzz_tandrel_soap));
    return v;
  }();
  return entries;
}

// Sizes of the shapes: counts of levels, attributes and siblings; bytes of a value or text;
// bytes of the open-tag file.
struct Sizes {
  size_t count;
  size_t value;
  size_t file;
};

constexpr Sizes kFull{1000000, size_t{64} << 20, size_t{100} << 20};
constexpr size_t kReducedDivisor = 50;

struct Shape {
  const char* name;
  // The input, and the number of nodes it makes (for the memory allowance per node).
  std::string (*make)(const Entry&, const Sizes&);
  size_t (*nodes)(const Sizes&);
};

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

size_t NoNodes(const Sizes&) { return 0; }
size_t CountNodes(const Sizes& s) { return s.count; }

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"deep nesting",
       [](const Entry& e, const Sizes& s) {
         return e.mode + e.start + Repeat(e.open, s.count) + (e.nestingOnly ? "" : "x") +
                Repeat(e.close, s.count) + e.end;
       },
       CountNodes},
      {"many attributes",
       [](const Entry& e, const Sizes& s) {
         std::string out = e.mode + e.start + "<" + e.element;
         out.reserve(s.count * 12);
         for (size_t i = 0; i < s.count; ++i) out += " a" + std::to_string(i) + "=\"\"";
         return out + "/>" + e.end;
       },
       CountNodes},
      {"many siblings",
       [](const Entry& e, const Sizes& s) {
         return e.mode + e.start + Repeat("<" + e.element + "/>", s.count) + e.end;
       },
       CountNodes},
      {"huge attribute value",
       [](const Entry& e, const Sizes& s) {
         return e.mode + e.start + "<" + e.element + " a=\"" + std::string(s.value, 'v') + "\"/>" +
                e.end;
       },
       NoNodes},
      {"huge text node",
       [](const Entry& e, const Sizes& s) {
         return e.mode + e.start + "<" + e.element + ">" + std::string(s.value, 't') + "</" +
                e.element + ">" + e.end;
       },
       NoNodes},
      {"endless open tag",
       [](const Entry& e, const Sizes& s) {
         return e.mode + e.start + "<" + std::string(s.file, 'a');
       },
       NoNodes},
      {"entity bomb",
       [](const Entry& e, const Sizes&) {
         std::string d = e.mode + "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY l0 \"lol\">";
         for (int i = 1; i <= 10; ++i) {
           d += "<!ENTITY l" + std::to_string(i) + " \"";
           for (int k = 0; k < 10; ++k) d += "&l" + std::to_string(i - 1) + ";";
           d += "\">";
         }
         return d + "]>" + e.start + "<" + e.element + ">&l10;</" + e.element + ">" + e.end;
       },
       NoNodes},
  };
  return shapes;
}

// Memory a case may grow by: a small multiple of its input, a per-node allowance for the
// trees the parsers build, and a fixed allowance for the libraries' own tables.
constexpr size_t kInputFactor = 24;
constexpr size_t kBytesPerNode = 1024;
constexpr size_t kFixedBytes = size_t{64} << 20;

struct Result {
  bool finished = false;  // the child reported
  int status = 0;         // wait status
  bool timedOut = false;
  double seconds = 0;
  size_t inputBytes = 0;
  size_t growth = 0;
  size_t limit = 0;
  bool documented = true;  // stream cases: the entry point ended as documented
  char detail[160] = {0};
};

// A unit of work: one shape at one size through one entry point, or one stream case.
struct Job {
  std::string entry;
  std::string shape;
  double scale;  // of kFull (1, or 1/4 for the linearity run, or 1/50 reduced)
  const Entry* e = nullptr;
  const Shape* s = nullptr;
  const StreamCase* stream = nullptr;
  bool reduced = false;
  Result r;
  pid_t pid = -1;
  int fd = -1;
  std::string errPath;  // the child's stderr
  std::string errSummary;
  std::chrono::steady_clock::time_point start;
};

Sizes Scaled(double scale) {
  return Sizes{static_cast<size_t>(kFull.count * scale), static_cast<size_t>(kFull.value * scale),
               static_cast<size_t>(kFull.file * scale)};
}

[[noreturn]] void RunChild(Job& job, int out) {
  Result r;
  if (job.stream) {
    std::string detail;
    const size_t before = ResidentBytes();
    ResetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    r.documented = job.stream->run(job.reduced, detail);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const size_t peak = PeakBytes();
    r.growth = peak > before ? peak - before : 0;
    r.limit = job.stream->limitBytes(job.reduced);
    std::snprintf(r.detail, sizeof r.detail, "%s", detail.c_str());
  } else {
    if (job.e->init) job.e->init(nullptr, nullptr);
    // One small ordinary input first, so that the libraries' one-time set-up is not counted.
    std::string warm = job.e->mode + job.e->start + "<" + job.e->element + " b=\"c\">d</" +
                       job.e->element + ">" + job.e->end;
    if (job.e->package) warm = job.e->package(warm);
    job.e->run(reinterpret_cast<const uint8_t*>(warm.data()), warm.size());
    const Sizes sizes = Scaled(job.scale);
    std::string input = job.s->make(*job.e, sizes);
    if (job.e->package) input = job.e->package(input);
    input.shrink_to_fit();
    r.inputBytes = input.size();
    r.limit = kFixedBytes + kInputFactor * input.size() + kBytesPerNode * job.s->nodes(sizes);
    const size_t before = ResidentBytes();
    ResetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    job.e->run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const size_t peak = PeakBytes();
    r.growth = peak > before ? peak - before : 0;
  }
  r.finished = true;
  ssize_t ignored = ::write(out, &r, sizeof r);
  (void)ignored;
  ::close(out);
  std::exit(0);
}

void Start(Job& job) {
  int p[2];
  if (::pipe(p) != 0) {
    std::perror("pipe");
    std::exit(2);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  static int serial = 0;
  job.errPath = g_scratch + "/" + std::to_string(++serial) + ".err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    // The entry points' own messages go nowhere; sanitizer reports go to a file that the
    // verdict quotes.
    if (FILE* null = std::freopen("/dev/null", "w", stdout)) (void)null;
    if (FILE* err = std::freopen(job.errPath.c_str(), "w", stderr)) (void)err;
    RunChild(job, p[1]);
  }
  ::close(p[1]);
  job.pid = pid;
  job.fd = p[0];
  job.start = std::chrono::steady_clock::now();
}

bool Reap(Job& job, double timeoutSeconds) {
  int status = 0;
  bool killed = false;
  if (::waitpid(job.pid, &status, WNOHANG) == 0) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - job.start).count() <
        timeoutSeconds)
      return false;
    ::kill(job.pid, SIGKILL);
    ::waitpid(job.pid, &status, 0);
    killed = true;
  }
  Result r;
  const bool reported = ::read(job.fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  if (reported) job.r = r;
  job.r.timedOut = killed && !reported;
  job.r.status = status;
  ::close(job.fd);
  std::ifstream err(job.errPath);
  for (std::string line; std::getline(err, line);)
    if (line.find("SUMMARY") != std::string::npos ||
        line.find("runtime error") != std::string::npos ||
        line.find("terminate called") != std::string::npos)
      if (job.errSummary.size() < 400) job.errSummary += "\n    " + line;
  ::unlink(job.errPath.c_str());
  return true;
}

// Runs the job again on its own and waits for it.
void RunAlone(Job& job, double timeoutSeconds) {
  job.r = Result{};
  job.errSummary.clear();
  Start(job);
  while (!Reap(job, timeoutSeconds)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// "entry | case | sizes | reason" lines; sizes is "full", "reduced" or "all".
struct Known {
  std::string entry, shape, sizes, reason;
};

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::vector<Known> ReadKnown(const std::string& path) {
  std::vector<Known> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> parts;
    std::stringstream ss(line);
    for (std::string part; std::getline(ss, part, '|');) parts.push_back(Trim(part));
    if (parts.size() == 4) out.push_back({parts[0], parts[1], parts[2], parts[3]});
  }
  return out;
}

const Known* FindKnown(const std::vector<Known>& known, const std::string& entry,
                       const std::string& shape, bool reduced) {
  for (const Known& k : known)
    if (k.entry == entry && k.shape == shape &&
        (k.sizes == "all" || k.sizes == (reduced ? "reduced" : "full")))
      return &k;
  return nullptr;
}

std::string Mb(size_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", bytes / 1048576.0);
  return buf;
}

}  // namespace
}  // namespace robustness

int main(int argc, char** argv) {
  using namespace robustness;
  bool reduced = false, list = false, all = false;
  std::string knownPath = std::string(QX_SOURCE_ROOT) + "/tests/robustness/known-failures.txt";
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--reduced") {
      reduced = true;
    } else if (a == "--list") {
      list = true;
    } else if (a == "--all") {
      all = true;
    } else if (a == "--jobs" && i + 1 < argc) {
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (a == "--only" && i + 1 < argc) {
      std::stringstream ss(argv[++i]);
      for (std::string item; std::getline(ss, item, ',');) only.push_back(item);
    } else {
      std::fprintf(
          stderr,
          "usage: robustness [--reduced] [--jobs N] [--only ENTRY[,ENTRY...]] [--list] [--all]\n");
      return 2;
    }
  }
  auto wanted = [&](const std::string& name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
  };
  if (list) {
    for (const auto& e : Entries()) std::printf("%s\n", e.name);
    std::vector<std::string> seen;
    for (const auto& c : StreamCases())
      if (std::find(seen.begin(), seen.end(), c.entry) == seen.end()) {
        seen.push_back(c.entry);
        std::printf("%s\n", c.entry.c_str());
      }
    return 0;
  }
  const double timeout = reduced ? 600 : 120;
  // A local, not a static: the children end with std::exit, which would run a static's
  // destructor and take the folder away from the others.
  const qxtest::TempDir scratch("robustness");
  g_scratch = scratch.path();

  const std::vector<Known> known = all ? std::vector<Known>() : ReadKnown(knownPath);
  std::vector<const Known*> skipped;
  std::vector<Job> cases;
  for (const auto& e : Entries()) {
    if (!wanted(e.name)) continue;
    for (const auto& s : Shapes()) {
      if (e.nestingOnly && std::string(s.name) != "deep nesting") continue;
      if (const Known* k = FindKnown(known, e.name, s.name, reduced)) {
        skipped.push_back(k);
        continue;
      }
      for (double scale :
           reduced ? std::vector<double>{1.0 / kReducedDivisor} : std::vector<double>{1.0, 0.25}) {
        Job j;
        j.entry = e.name;
        j.shape = s.name;
        j.scale = scale;
        j.e = &e;
        j.s = &s;
        j.reduced = reduced;
        cases.push_back(j);
      }
    }
  }
  for (const auto& c : StreamCases()) {
    if (!wanted(c.entry)) continue;
    if (const Known* k = FindKnown(known, c.entry, c.name, reduced)) {
      skipped.push_back(k);
      continue;
    }
    Job j;
    j.entry = c.entry;
    j.shape = c.name;
    j.scale = 1;
    j.stream = &c;
    j.reduced = reduced;
    cases.push_back(j);
  }
  if (cases.empty() && skipped.empty()) {
    std::fprintf(stderr, "robustness: no entry point selected\n");
    return 2;
  }
  // Largest first, so that the long cases do not come last.
  std::stable_sort(cases.begin(), cases.end(),
                   [](const Job& a, const Job& b) { return a.scale > b.scale; });

  std::vector<Job*> running;
  size_t next = 0;
  while (next < cases.size() || !running.empty()) {
    while (next < cases.size() && running.size() < jobs) {
      Start(cases[next]);
      running.push_back(&cases[next]);
      ++next;
    }
    for (auto it = running.begin(); it != running.end();) {
      if (Reap(**it, timeout)) {
        const Job& j = **it;
        std::fprintf(stderr, "robustness: %s / %s / %.3f: %s %.2f s\n", j.entry.c_str(),
                     j.shape.c_str(), j.scale,
                     j.r.timedOut   ? "timed out after"
                     : j.r.finished ? "ended in"
                                    : "died after",
                     j.r.timedOut ? timeout : j.r.seconds);
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Verdicts.  A full-size case is compared with its quarter-size run: linear growth makes
  // both ratios 4; more than 8 (plus a little slack for fixed costs) is not close to linear.
  std::map<std::pair<std::string, std::string>, Job*> quarter;
  for (Job& j : cases)
    if (!j.stream && j.scale == 0.25) quarter[{j.entry, j.shape}] = &j;
  auto superLinear = [](const Result& full, const Result& quarterRun) {
    return full.seconds > 8 * quarterRun.seconds + 0.5;
  };
  // In the parallel pass the full-size runs compete with each other for the machine and the
  // quarter-size runs with lighter work: a pair that looks super-linear there is timed again
  // alone, quarter first, and judged on those times.
  for (Job& j : cases) {
    if (j.stream || j.reduced || j.scale != 1.0 || !j.r.finished) continue;
    auto q = quarter.find({j.entry, j.shape});
    if (q == quarter.end() || !q->second->r.finished || !superLinear(j.r, q->second->r)) continue;
    const double parallelFull = j.r.seconds, parallelQuarter = q->second->r.seconds;
    RunAlone(*q->second, timeout);
    RunAlone(j, timeout);
    std::fprintf(stderr,
                 "robustness: %s / %s: timed again alone: %.2f s and %.2f s (%.2f s and %.2f s in "
                 "the parallel pass)\n",
                 j.entry.c_str(), j.shape.c_str(), j.r.seconds, q->second->r.seconds, parallelFull,
                 parallelQuarter);
  }
  int failures = 0;
  std::printf("%-16s %-22s %6s %9s %8s %9s %9s %6s %6s  %s\n", "entry", "case", "scale", "input MB",
              "seconds", "grown MB", "limit MB", "t x", "m x", "verdict");
  for (const Job& j : cases) {
    if (!j.stream && j.scale == 0.25) continue;
    std::string verdict = "ok";
    const Result& r = j.r;
    double tRatio = 0, mRatio = 0;
    if (r.timedOut)
      verdict = "TIMEOUT";
    else if (!r.finished || !WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0)
      verdict = WIFSIGNALED(r.status)
                    ? "CRASH (signal " + std::to_string(WTERMSIG(r.status)) + ")"
                    : "FAILED (exit " + std::to_string(WEXITSTATUS(r.status)) + ")";
    else if (!r.documented)
      verdict = std::string("WRONG RESULT: ") + r.detail;
    else if (r.growth > r.limit)
      verdict = "MEMORY";
    if (!j.stream && !j.reduced) {
      auto q = quarter.find({j.entry, j.shape});
      if (q != quarter.end() && q->second->r.finished) {
        const Result& qr = q->second->r;
        tRatio = r.seconds / std::max(qr.seconds, 0.01);
        mRatio = static_cast<double>(r.growth) /
                 std::max<double>(static_cast<double>(qr.growth), 1 << 20);
        if (verdict == "ok" && superLinear(r, qr)) verdict = "TIME NOT LINEAR";
        if (verdict == "ok" && r.growth > 8 * qr.growth + (size_t{64} << 20))
          verdict = "MEMORY NOT LINEAR";
      } else if (verdict == "ok") {
        verdict = "QUARTER RUN FAILED";
      }
    }
    if (verdict != "ok") ++failures;
    std::printf("%-16s %-22s %6.3f %9s %8.2f %9s %9s %6.1f %6.1f  %s%s%s%s\n", j.entry.c_str(),
                j.shape.c_str(), j.scale, Mb(r.inputBytes).c_str(), r.seconds, Mb(r.growth).c_str(),
                Mb(r.limit).c_str(), tRatio, mRatio, verdict.c_str(),
                r.detail[0] && verdict == "ok" ? "  " : "", verdict == "ok" ? r.detail : "",
                verdict == "ok" ? "" : j.errSummary.c_str());
  }
  for (const Known* k : skipped)
    std::printf("%-16s %-22s %6s  known failure, not run: %s\n", k->entry.c_str(), k->shape.c_str(),
                "", k->reason.c_str());
  std::printf(
      "robustness: %zu known failures not run; %d of %zu cases failed\n", skipped.size(), failures,
      static_cast<size_t>(std::count_if(cases.begin(), cases.end(),
                                        [](const Job& j) { return j.stream || j.scale != 0.25; })));
  return failures == 0 ? 0 : 1;
}
