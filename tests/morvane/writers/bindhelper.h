// Test helpers: binds a configuration file and reads output files back.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/mglobal.h"
#include <morvane/binder.h>
#include "keelson/msgservice.h"

#include <qxtest/files.h>

#include <qxtest/gb2312.h>

namespace mvtest {

inline automation::Bstr Fixture(const char* name) {
  return automation::FromUtf8(qxtest::FixturePath(name));
}

// The root object bound from a configuration file.
template <class T>
std::shared_ptr<T> Bind(const automation::Bstr& path) {
  auto binder = std::make_shared<morvane::CMorvane>();
  automation::Bstr p = path;
  if (!binder->Init(p))
    throw std::runtime_error("configuration not loaded: " + automation::ToUtf8(path));
  std::shared_ptr<morvane::IMorvaneEvent> sink =
      std::make_shared<morvane::CMorvaneEvent_Node2Object>();
  automation::ObjRef root = binder->Parser(sink);
  auto typed = std::dynamic_pointer_cast<T>(root);
  if (!typed) throw std::runtime_error("unexpected root object");
  return typed;
}

// UTF-8 -> GB2312 with glibc's own table (independent of the writer's encoder).

// A message service capturing the thread's log lines for the test's duration.
class LogCapture {
 public:
  LogCapture() : sink(keelson::CaptureMsgService::New()) { morvane::StoreMsgService(sink); }
  ~LogCapture() { automation::ReleaseThreadState(); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (auto& l : sink->Lines()) out.push_back(automation::ToUtf8(l));
    return out;
  }
  std::shared_ptr<keelson::CaptureMsgService> sink;
};

}  // namespace mvtest
