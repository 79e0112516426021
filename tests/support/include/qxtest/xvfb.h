// A private X server for tests that show real windows, and a clicker that presses a point of
// a window once it is mapped (xdotool).  The server is stopped with the object; a window that
// is never reached ends the server after a bound, so a test cannot hang.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <qxtest/environment.h>

extern char** environ;

// GTK and its libraries keep caches for the life of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libfontconfig\n"
         "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libharfbuzz\nleak:libgio-2.0\nleak:"
         "libatk\n"
         "leak:libxkbcommon\nleak:libdbus-1\nleak:libepoxy\nleak:libpixman\nleak:libfreetype\n";
}

namespace qxtest {

class Xvfb {
 public:
  bool Start() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return Fail("Xvfb is not installed");
    if (access("/usr/bin/xdotool", X_OK) != 0) return Fail("xdotool is not installed");
    int fds[2];
    if (pipe(fds) != 0) return Fail("pipe failed");
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                          "800x600x24",    "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return Fail("Xvfb did not start");
    }
    std::string num;
    char c;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
      ssize_t n = read(fds[0], &c, 1);
      if (n == 1) {
        if (c == '\n') break;
        num.push_back(c);
      } else if (n == 0) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    close(fds[0]);
    if (num.empty()) return Fail("Xvfb gave no display number");
    display_ = ":" + num;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  ~Xvfb() { Stop(); }
  const std::string& display() const { return display_; }
  const std::string& why() const { return why_; }
  pid_t pid() const { return pid_; }

 private:
  bool Fail(std::string w) {
    why_ = std::move(w);
    return false;
  }
  pid_t pid_ = 0;
  std::string display_, why_;
};

class Clicker {
 public:
  Clicker(Xvfb& x, std::string title, int px, int py) : x_(x) {
    thread_ = std::thread([this, title, px, py] {
      std::string cmd = "timeout 20 xdotool search --sync --name '^" + title +
                        "$' sleep 0.3 mousemove --window %1 " + std::to_string(px) + " " +
                        std::to_string(py) + " sleep 0.2 click 1 > /dev/null 2>&1";
      int rc = std::system(cmd.c_str());
      ok_ = WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
      if (!ok_) x_.Stop();  // the window was not reached: end the server so the dialog returns
    });
  }
  bool Finish() {
    if (thread_.joinable()) thread_.join();
    return ok_;
  }
  ~Clicker() { Finish(); }

 private:
  Xvfb& x_;
  std::thread thread_;
  std::atomic<bool> ok_{false};
};

}  // namespace qxtest
