// Allocation-failure driver.  For every operation: a normal run gives the reference outcome
// and the number of allocations N; then, for every k in 1..N (or an even sample of them when N
// is large, plus the points of the regression corpus), a forked child fails its k-th allocation
// during the operation, runs the operation once more normally, and reports what happened.
//
// Accepted: the documented failure followed by a normal next run, or a success equal to the
// reference.  Problems: wrong success, escaped exception, std::terminate, abort, crash, exit,
// hang, or a next run that differs from the reference.
//
//   oom_driver [--list] [--only NAME[,NAME...]] [--jobs N] [--max N] [--corpus FILE]
//              [--record FILE] [--known FILE] [--point NAME K] [--points K,K...] [--verbose]
#include "driver.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "failalloc.h"

namespace oomdrive {

namespace {

int g_report = -1;       // pipe to the driver, in a child
bool g_verbose = false;  // children keep their standard error

// Gives the type of the exception being handled, or "unknown" when there is none. The demangled
// name is malloc'ed by __cxa_demangle, so it is freed here.
std::string CurrentExceptionType() {
  std::type_info* t = abi::__cxa_current_exception_type();
  if (!t) return "unknown";
  int status = 0;
  char* d = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
  std::string s = status == 0 && d ? d : t->name();
  std::free(d);
  return s;
}

// Call it only while an exception is being handled: the bare rethrow recovers the object to read
// what() from, and with no current exception it would end in std::terminate. An exception outside
// std::exception yields its type alone.
std::string ExceptionText() {
  std::string s = CurrentExceptionType();
  try {
    throw;
  } catch (const std::exception& e) {
    s += std::string(": ") + e.what();
  } catch (...) {
  }
  return s;
}

// One verdict is one write. The cut to 3000 bytes plus the newline stays below Linux's 4096-byte
// limit for atomic pipe writes, so the line arrives whole and the child doesn't block on a slow
// reader.
void Send(const std::string& line) {
  std::string l = line.substr(0, 3000);
  l.push_back('\n');
  ssize_t w = write(g_report, l.data(), l.size());
  (void)w;
}

// Disarms first because building the message allocates and could otherwise hit the armed failure.
// Exit status 3 tells Classify to take the message as the verdict, and "terminate" matches none of
// the words that finish tallies, so it is filed as a problem.
[[noreturn]] void OnTerminate() {
  failalloc::Disarm();
  std::string what = "terminate";
  if (std::current_exception()) what += " (" + CurrentExceptionType() + ")";
  Send(what);
  _exit(3);
}

// Both excerpts start 40 characters before the first mismatch, or at 0, and hold up to 100: a
// mismatch at 60 shows characters 20 to 119. The start never exceeds either length, so substr
// can't throw, and newlines become bars to keep the verdict on one line.
std::string Difference(const std::string& want, const std::string& got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  size_t from = i > 40 ? i - 40 : 0;
  auto cut = [&](const std::string& s) {
    std::string r = s.substr(from, 100);
    for (char& c : r)
      if (c == '\n') c = '|';
    return r;
  };
  return "at " + std::to_string(i) + ": want [" + cut(want) + "] got [" + cut(got) + "]";
}

// Runs the operation and classifies what it did; `escaped` receives the exception text.
Outcome RunOnce(const Operation& op, std::string& escaped) {
  try {
    return op.run();
  } catch (...) {
    // Disarm comes before the text is built: if the exception arrived before allocation k, the
    // strings made here could reach k and fail inside the handler. Fired still answers afterwards.
    failalloc::Disarm();
    escaped = ExceptionText();
    return {};
  }
}

// With --verbose, a child that crashes or aborts prints where to its standard error.
void OnFatalSignal(int sig) {
  void* frames[48];
  const int n = backtrace(frames, 48);
  backtrace_symbols_fd(frames, n, 2);
  // With the default action restored, the raised signal kills the child, so Classify still sees
  // the signal and not a normal exit.
  signal(sig, SIG_DFL);
  raise(sig);
}

// In a child: fails allocation k, then runs the operation again; reports one line.
[[noreturn]] void Child(const Operation& op, uint64_t k, const Outcome& reference) {
  std::set_terminate(OnTerminate);
  if (g_verbose) {
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder before memory is short
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGALRM}) signal(sig, OnFatalSignal);
    failalloc::TraceFailures(true);
  }
  // One minute covers both runs; SIGALRM then kills the child and Classify calls it a hang.
  alarm(60);
  std::string escaped;
  failalloc::Arm(k);
  Outcome o = RunOnce(op, escaped);
  const bool fired = failalloc::Fired();
  failalloc::Disarm();
  // The order of the tests matters: an escape leaves a default outcome that would pass for a
  // documented failure, and a wrong success is reported without trying a second run.
  std::string verdict;
  if (!escaped.empty()) {
    verdict = "escaped " + escaped;
  } else if (o.success && (o.text != reference.text || !reference.success)) {
    verdict = "wrong " + Difference(reference.text, o.text);
  } else {
    // The first run ended acceptably, so the operation is repeated in the same process with
    // nothing armed; state damaged by the failure shows up as a difference from the reference.
    // Only then is the first run named: unreached if it made fewer than k allocations, absorbed if
    // it succeeded despite the failure.
    std::string again;
    Outcome next = RunOnce(op, again);
    if (!again.empty())
      verdict = "next-broken escaped " + again;
    else if (next.success != reference.success || next.text != reference.text)
      verdict = "next-broken " + Difference(reference.text, next.text);
    else if (!fired)
      verdict = "unreached";
    else
      verdict = o.success ? "absorbed" : "failed " + o.text.substr(0, 200);
  }
  Send(verdict);
  _exit(0);
}

struct Running {
  uint64_t k;
  int fd;
  std::string buffer;
};

// A message counts only with the two exit codes the child code uses itself, 0 from Child and 3
// from OnTerminate. A child that reported "absorbed" and then died of SIGSEGV is a crash, and an
// exit with 0 but no message becomes "exit 0", which is a problem.
std::string Classify(int status, const std::string& message) {
  if (!message.empty() && WIFEXITED(status) &&
      (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3))
    return message;
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    if (sig == SIGABRT) return "abort";
    if (sig == SIGALRM) return "hang";
    return std::string("crash signal ") + strsignal(sig);
  }
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "unknown status";
}

bool Accepted(const std::string& verdict) {
  return verdict.rfind("failed", 0) == 0 || verdict == "absorbed" || verdict == "unreached";
}

struct Summary {
  uint64_t failed = 0, absorbed = 0, unreached = 0;
  std::vector<std::pair<uint64_t, std::string>> problems;
};

// Keeps up to `jobs` children alive, one per point, and returns when each has been reaped. `jobs`
// must be at least 1, or no child would start and the loop would not end.
Summary RunPoints(const Operation& op, const Outcome& reference,
                  const std::vector<uint64_t>& points, unsigned jobs) {
  Summary s;
  std::map<pid_t, Running> running;
  size_t next = 0;
  // Called once a child has been reaped. It reads what is left until end of file, which comes
  // because the driver closes its own write end before forking the next child, so no sibling holds
  // a copy.
  auto finish = [&](pid_t pid, int status) {
    auto it = running.find(pid);
    // waitpid(-1) may also return a child that an operation's setup started; it isn't in the map
    // and is ignored.
    if (it == running.end()) return;
    Running& r = it->second;
    char buf[4096];
    for (;;) {
      ssize_t n = read(r.fd, buf, sizeof buf);
      if (n <= 0) break;
      r.buffer.append(buf, static_cast<size_t>(n));
    }
    close(r.fd);
    std::string msg = r.buffer;
    while (!msg.empty() && msg.back() == '\n') msg.pop_back();
    std::string verdict = Classify(status, msg);
    if (verdict.rfind("failed", 0) == 0)
      ++s.failed;
    else if (verdict == "absorbed")
      ++s.absorbed;
    else if (verdict == "unreached")
      ++s.unreached;
    else
      s.problems.emplace_back(r.k, verdict);
    running.erase(it);
  };
  while (next < points.size() || !running.empty()) {
    while (next < points.size() && running.size() < jobs) {
      int fds[2];
      if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(2);
      }
      // Output still buffered would be copied into the child and printed twice if an operation
      // flushed or called exit there.
      std::fflush(stdout);
      std::fflush(stderr);
      pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        if (!g_verbose) {
          const int null = open("/dev/null", O_WRONLY);
          if (null >= 0) dup2(null, 2);
        }
        g_report = fds[1];
        Child(op, points[next], reference);
      }
      close(fds[1]);
      if (pid < 0) {
        std::perror("fork");
        std::exit(2);
      }
      running[pid] = {points[next], fds[0], {}};
      ++next;
    }
    // Drain pipes so that a chatty child never blocks, then reap.
    std::vector<pollfd> pfds;
    for (auto& [pid, r] : running) pfds.push_back({r.fd, POLLIN, 0});
    // The wait ends on data, on a closed pipe or after 20 ms, so a child that dies is soon reaped
    // and its slot refilled.
    poll(pfds.data(), pfds.size(), 20);
    for (auto& [pid, r] : running) {
      pollfd p{r.fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        char buf[4096];
        ssize_t n = read(r.fd, buf, sizeof buf);
        if (n > 0) r.buffer.append(buf, static_cast<size_t>(n));
      }
    }
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) finish(pid, status);
  }
  return s;
}

// Takes a name and a number from each line and ignores the rest, so lines written by --record can
// be read back: "ado_filter 17  # wrong ..." adds 17 to the set of ado_filter. Repeated points
// collapse, and a file that can't be opened gives an empty map.
std::map<std::string, std::set<uint64_t>> ReadCorpus(const std::string& path) {
  std::map<std::string, std::set<uint64_t>> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string name;
    uint64_t k = 0;
    if (ls >> name >> k) out[name].insert(k);
  }
  return out;
}

}  // namespace
}  // namespace oomdrive

int main(int argc, char** argv) {
  using namespace oomdrive;
  std::vector<std::string> only;
  // hardware_concurrency may return 0, hence the lower bound: 0 gives 1 job, 4 gives 4, 16 gives
  // 8.
  unsigned jobs = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  uint64_t maxPoints = 5000;
  std::string corpusPath, recordPath, pointName, knownPath;
  std::set<uint64_t> onlyPoints;
  uint64_t pointK = 0;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(64);
      }
      return argv[++i];
    };
    if (a == "--list")
      list = true;
    else if (a == "--verbose")
      g_verbose = true;
    else if (a == "--only")
      only = Split(value());
    else if (a == "--jobs")
      jobs = static_cast<unsigned>(std::max(1, std::atoi(value().c_str())));
    else if (a == "--max")
      maxPoints = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--corpus")
      corpusPath = value();
    else if (a == "--record")
      recordPath = value();
    else if (a == "--known")
      knownPath = value();
    else if (a == "--points") {
      for (const std::string& k : Split(value()))
        onlyPoints.insert(std::strtoull(k.c_str(), nullptr, 10));
    } else if (a == "--point") {
      pointName = value();
      pointK = std::strtoull(value().c_str(), nullptr, 10);
    } else {
      std::fprintf(
          stderr,
          "usage: %s [--list] [--only NAMES] [--jobs N] [--max N] [--corpus FILE] "
          "[--record FILE] [--known FILE] [--point NAME K] [--points K,K...] [--verbose]\n",
          argv[0]);
      return 64;
    }
  }
  auto& ops = Registry();
  if (list) {
    for (auto& op : ops) std::printf("%s\n", op.name.c_str());
    return 0;
  }
  auto corpus =
      corpusPath.empty() ? std::map<std::string, std::set<uint64_t>>{} : ReadCorpus(corpusPath);
  // Operations still known to have problems: reported, not failing the run.
  std::set<std::string> known;
  if (!knownPath.empty()) {
    std::ifstream in(knownPath);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string name;
      if (ls >> name && name[0] != '#') known.insert(name);
    }
  }
  int knownProblems = 0;
  std::ofstream record;
  if (!recordPath.empty()) record.open(recordPath, std::ios::app);

  int problems = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto& op : ops) {
    if (!pointName.empty() && op.name != pointName) continue;
    if (!only.empty() && std::find(only.begin(), only.end(), op.name) == only.end()) continue;
    // Setup runs before the operation's children are forked, so each of them inherits what it
    // built.
    if (op.setup) op.setup();
    std::string escaped;
    RunOnce(op, escaped);  // warm-up: one-time set-up of the libraries is not counted
    // The count that Fail compares starts at 1 and so doesn't match 0: this run is only counted,
    // and n becomes the last point worth failing.
    failalloc::Arm(0);
    Outcome reference = RunOnce(op, escaped);
    const uint64_t n = failalloc::Disarm();
    // A throw in the warm-up lands here too, since `escaped` isn't cleared between the two runs.
    // Such a failure counts as a problem even for an operation listed as known.
    if (!escaped.empty() || !reference.success) {
      std::printf("%-28s reference run failed: %s\n", op.name.c_str(),
                  escaped.empty() ? reference.text.c_str() : escaped.c_str());
      ++problems;
      continue;
    }
    if (!pointName.empty()) {
      // One point in this process, for a debugger.
      failalloc::Arm(pointK);
      Outcome o = RunOnce(op, escaped);
      const bool fired = failalloc::Fired();
      failalloc::Disarm();
      std::printf("%s k=%llu of %llu fired=%d: %s\n%s\n", op.name.c_str(),
                  static_cast<unsigned long long>(pointK), static_cast<unsigned long long>(n),
                  fired,
                  !escaped.empty() ? ("escaped " + escaped).c_str()
                  : o.success      ? "success"
                                   : "failure",
                  o.text.c_str());
      if (o.success && o.text != reference.text)
        std::printf("wrong: %s\n", Difference(reference.text, o.text).c_str());
      return 0;
    }
    std::set<uint64_t> chosen;
    std::string how;
    if (!onlyPoints.empty()) {
      chosen = onlyPoints;
      how = "the points asked for";
    } else if (n <= maxPoints) {
      for (uint64_t k = 1; k <= n; ++k) chosen.insert(k);
      how = "every point";
    } else {
      // With 12000 allocations and a limit of 5000 the step is 2.4, giving points 1, 3, 5, 8 and
      // so on up to 11998. The step is above 1 here, so no two indexes give the same point.
      const double step = static_cast<double>(n) / static_cast<double>(maxPoints);
      for (uint64_t i = 0; i < maxPoints; ++i) chosen.insert(1 + static_cast<uint64_t>(i * step));
      how = "sampled evenly, one point in " + std::to_string(static_cast<int>(step + 0.5));
    }
    // Corpus points are added on top of the selection, even with --points, and only those not yet
    // chosen are counted as extra.
    size_t fromCorpus = 0;
    if (auto it = corpus.find(op.name); it != corpus.end())
      for (uint64_t k : it->second)
        if (chosen.insert(k).second) ++fromCorpus;
    std::vector<uint64_t> points(chosen.begin(), chosen.end());
    Summary s = RunPoints(op, reference, points, jobs);
    // Children finish in any order; sorting by k makes the five shown of a kind its lowest points.
    std::sort(s.problems.begin(), s.problems.end());
    std::printf(
        "%-28s %6llu allocations, %6zu points (%s%s): %llu documented failures, %llu absorbed, "
        "%llu unreached, %zu problems\n",
        op.name.c_str(), static_cast<unsigned long long>(n), points.size(), how.c_str(),
        fromCorpus ? (", " + std::to_string(fromCorpus) + " more from the corpus").c_str() : "",
        static_cast<unsigned long long>(s.failed), static_cast<unsigned long long>(s.absorbed),
        static_cast<unsigned long long>(s.unreached), s.problems.size());
    // Up to five points of each kind of problem.
    std::map<std::string, size_t> kinds;
    for (auto& [k, v] : s.problems) {
      const std::string kind = v.substr(0, v.find(' '));
      if (kinds[kind]++ < 5)
        std::printf("  %s %llu: %s\n", op.name.c_str(), static_cast<unsigned long long>(k),
                    v.c_str());
      if (record) record << op.name << " " << k << "  # " << v.substr(0, 120) << "\n";
    }
    for (auto& [kind, count] : kinds)
      if (count > 5) std::printf("  ... %zu %s in all\n", count, kind.c_str());
    // Problems of a known operation are counted apart, so they don't change the exit status.
    if (known.count(op.name)) {
      knownProblems += static_cast<int>(s.problems.size());
      if (!s.problems.empty())
        std::printf("  (%s is listed as still having problems)\n", op.name.c_str());
    } else {
      problems += static_cast<int>(s.problems.size());
    }
    std::fflush(stdout);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("oom_driver: %d problems, %d more in operations listed as known, %.1f s\n", problems,
              knownProblems, seconds);
  return problems ? 1 : 0;
}
