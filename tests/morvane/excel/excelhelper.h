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
#include <morvane/cxmodel.h>
#include <morvane/datasource.h>

#include <qxtest/tempdir.h>

namespace mvexcel {

using automation::Bstr;

using qxtest::TempDir;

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

inline std::ostream& operator<<(std::ostream& o, const Saved& s) {
  return o << s.dataSet << " -> " << s.path;
}

}  // namespace mvexcel
