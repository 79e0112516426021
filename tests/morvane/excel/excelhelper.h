// Helpers of the Excel, text and template suites: bound configurations, a temporary folder,
// an event sink recording AfterOutSave.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../writers/bindhelper.h"
#include "config/cxmodel.h"
#include "config/datasource.h"

namespace mvexcel {

using automation::Bstr;

class TempDir {
 public:
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "mvexcelXXXXXX").string();
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    path_ = t;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& n) const { return path_ + "/" + n; }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

inline automation::ErrorKind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const automation::AutomationError& e) {
    return e.kind();
  }
  return automation::ErrorKind::Failed;  // nothing raised
}

struct Saved {
  std::string dataSet, path;
  bool operator==(const Saved& o) const { return dataSet == o.dataSet && path == o.path; }
};

// Connects a sink to events and records every AfterOutSave.
inline std::shared_ptr<std::vector<Saved>> RecordSaves(automation::EventSource& events) {
  auto saves = std::make_shared<std::vector<Saved>>();
  auto sink = automation::EventSink::New();
  sink->On(u"AfterOutSave", [saves](automation::Args& a) {
    saves->push_back({automation::ToUtf8(a[0].ToBstr()), automation::ToUtf8(a[1].ToBstr())});
  });
  events.Advise(sink);
  return saves;
}

inline std::ostream& operator<<(std::ostream& o, const Saved& s) { return o << s.dataSet << " -> " << s.path; }

}  // namespace mvexcel
