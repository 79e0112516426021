// Helpers of the thread-safety suites: run one body on several threads at once, each thread
// with objects of its own, and compare what every round gives with a single-threaded
// reference.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace threadtest {

// Collects the first few differences reported by the threads.
class Mismatches {
 public:
  void Add(const std::string& what) {
    ++count_;
    std::lock_guard<std::mutex> hold(lock_);
    if (first_.size() < 5) first_.push_back(what);
  }
  int Count() const { return count_; }
  std::string Text() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::string out;
    for (const std::string& s : first_) out += s + "\n";
    return out;
  }

 private:
  std::atomic<int> count_{0};
  mutable std::mutex lock_;
  std::vector<std::string> first_;
};

// Runs round(thread, index) `rounds` times on each of `threads` threads; all threads start
// together.  Each round returns its outcome as text, which must equal `expected`.  An
// exception leaving a round is a mismatch too.
inline void ExpectSameOnThreads(int threads, int rounds, const std::string& expected,
                                const std::function<std::string(int, int)>& round) {
  Mismatches bad;
  std::latch start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < rounds; ++i) {
        std::string got;
        try {
          got = round(t, i);
        } catch (const std::exception& e) {
          got = std::string("exception: ") + e.what();
        } catch (...) {
          got = "unknown exception";
        }
        if (got != expected)
          bad.Add("thread " + std::to_string(t) + " round " + std::to_string(i) + ": " + got);
      }
    });
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(bad.Count(), 0) << "expected:\n" << expected << "\nfirst differences:\n" << bad.Text();
}

// Runs different bodies at once, one thread each, each `rounds` times, each compared with its
// own expected text.
struct Job {
  std::string name;
  std::string expected;
  std::function<std::string(int)> round;
};

inline void ExpectSameTogether(int rounds, const std::vector<Job>& jobs) {
  Mismatches bad;
  std::latch start(static_cast<std::ptrdiff_t>(jobs.size()));
  std::vector<std::thread> pool;
  for (const Job& job : jobs)
    pool.emplace_back([&, j = &job] {
      start.arrive_and_wait();
      for (int i = 0; i < rounds; ++i) {
        std::string got;
        try {
          got = j->round(i);
        } catch (const std::exception& e) {
          got = std::string("exception: ") + e.what();
        } catch (...) {
          got = "unknown exception";
        }
        if (got != j->expected) bad.Add(j->name + " round " + std::to_string(i) + ": " + got);
      }
    });
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(bad.Count(), 0) << "first differences:\n" << bad.Text();
}

// Rounds per thread: QX_THREAD_ROUNDS overrides the suite's default.
inline int Rounds(int fallback) {
  if (const char* v = std::getenv("QX_THREAD_ROUNDS")) {
    const int n = std::atoi(v);
    if (n > 0) return n;
  }
  return fallback;
}

}  // namespace threadtest
