// Databases for tests: SQLite files through the SQLite ODBC driver, and a PostgreSQL cluster
// of the test's own in a temporary directory (started as an unprivileged user, reached over a
// unix socket in that directory, stopped and removed at the end).
#pragma once
#include <gtest/gtest.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <qxtest/environment.h>
#include <qxtest/tempdir.h>

namespace qxtest {

inline std::string FirstMatch(const char* pattern) {
  glob_t g{};
  std::string found;
  if (glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = g.gl_pathv[0];
  globfree(&g);
  return found;
}

inline std::string SqliteDriver() { return FirstMatch("/usr/lib/*/odbc/libsqlite3odbc.so"); }
inline std::string PostgresDriver() { return FirstMatch("/usr/lib/*/odbc/psqlodbcw.so"); }

inline std::string SqliteConnectionString(const std::string& file) {
  return "Driver=" + SqliteDriver() + ";Database=" + file + ";";
}

inline int Run(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class PgCluster {
 public:
  // Starts the cluster; false (with why()) when PostgreSQL is not installed or does not start.
  bool Start() {
    std::string bin = FirstMatch("/usr/lib/postgresql/*/bin/pg_ctl");
    if (bin.empty()) return Fail("PostgreSQL server programs are not installed");
    bin_ = bin.substr(0, bin.size() - 6);
    if (PostgresDriver().empty()) return Fail("the PostgreSQL ODBC driver is not installed");
    char t[] = "/tmp/qxpgXXXXXX";
    if (!mkdtemp(t)) return Fail("cannot create a temporary directory");
    dir_ = t;
    std::string as;
    if (geteuid() == 0) {
      struct passwd* pw = getpwnam("nobody");
      if (!pw) return Fail("no unprivileged user to run the server");
      if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        return Fail("cannot hand the directory over");
      as = "cd / && runuser -u nobody -- ";
    }
    chmod(dir_.c_str(), 0755);
    port_ = FreePort();
    std::string log = dir_ + "/setup.log";
    if (Run(as + bin_ + "initdb -D " + dir_ +
            "/data -A trust -U postgres -E UTF8 --locale=C --no-sync > " + log + " 2>&1") != 0)
      return Fail("initdb failed (" + log + ")");
    std::string opts =
        "-k " + dir_ + " -p " + std::to_string(port_) + " -c listen_addresses= -c fsync=off";
    if (Run(as + bin_ + "pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -o '" + opts +
            "' -w -t 30 start >> " + log + " 2>&1") != 0)
      return Fail("the server did not start (" + dir_ + "/server.log)");
    started_ = true;
    as_ = as;
    return true;
  }
  void Stop() {
    if (started_)
      Run(as_ + bin_ + "pg_ctl -D " + dir_ + "/data -m immediate -w -t 30 stop > /dev/null 2>&1");
    started_ = false;
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      dir_.clear();
    }
  }
  ~PgCluster() { Stop(); }
  std::string ConnectionString() const {
    return "Driver=" + PostgresDriver() + ";Servername=" + dir_ + ";Port=" + std::to_string(port_) +
           ";Database=postgres;Username=postgres;";
  }
  const std::string& why() const { return why_; }
  bool started() const { return started_; }

 private:
  bool Fail(std::string why) {
    why_ = std::move(why);
    return false;
  }
  static int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 54329;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    if (s >= 0) close(s);
    return port;
  }
  std::string bin_, dir_, why_, as_;
  int port_ = 0;
  bool started_ = false;
};

// One cluster per test program, started on first use and stopped when the program exits.
inline PgCluster* StartedPostgres() {
  static std::unique_ptr<PgCluster> cluster = [] {
    auto c = std::make_unique<PgCluster>();
    c->Start();
    return c;
  }();
  return cluster.get();
}

// Skips when the server cannot start on a developer's machine; fails in strict mode.
#define QX_REQUIRE_POSTGRES(cluster)                          \
  ::qxtest::PgCluster* cluster = ::qxtest::StartedPostgres(); \
  QX_REQUIRE_ENVIRONMENT(cluster->started(), "PostgreSQL is not available: " + cluster->why())

}  // namespace qxtest
