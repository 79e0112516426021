/*
 * Checks two message services, one that keeps its lines in memory and can be told to fail, and one
 * that writes each line to a stream as UTF-8.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "keelson/msgservice.h"
#include "win/types.h"

using namespace automation;

TEST(MsgService, CaptureKeepsLinesAndCanFail) {
  auto sink = keelson::CaptureMsgService::New();
  Bstr a = u"one", b = u"two";
  EXPECT_EQ(sink->ShowMsg(a), 0);
  EXPECT_EQ(sink->ShowMsg(b), 0);
  EXPECT_EQ(sink->Lines(), (std::vector<Bstr>{u"one", u"two"}));
  sink->FailWith(E_FAIL);
  EXPECT_LT(sink->ShowMsg(a), 0);
  // The refused message is not recorded, so the count stays at two.
  EXPECT_EQ(sink->Lines().size(), 2u);
  // Late-bound, a failure result becomes an Automation error carrying the HRESULT.
  ObjRef o = sink;
  try {
    // Late-bound names match without regard to case: this reaches the same method as the call
    // below.
    CallMethod(o, u"showmsg", Variant(u"x"));
    ADD_FAILURE();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.hresult(), E_FAIL);
  }
  sink->FailWith(0);
  CallMethod(o, u"ShowMsg", Variant(u"three"));
  EXPECT_EQ(sink->Lines().back(), u"three");
}

TEST(MsgService, StreamWritesUtf8Lines) {
  std::ostringstream out;
  keelson::StreamMsgService s(out);
  Bstr line = u"        ★错误：x";
  EXPECT_EQ(s.ShowMsg(line), 0);
  EXPECT_EQ(out.str(), "        \xE2\x98\x85\xE9\x94\x99\xE8\xAF\xAF\xEF\xBC\x9Ax\n");
}
