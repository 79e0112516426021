/*
 * Checks that each thread has its own current session context, set for the length of a scope, and
 * that session properties are looked up in it. Without a context the lookup fails.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tsrcl/tsrcl.h"

TEST(Tsrcl, NoContextUntilTheHostSetsOne) {
  EXPECT_EQ(g_CurrentSessionContext(), nullptr);
  // Starts with a text of its own to show that a failed lookup leaves the value alone.
  zu_utf8string v("kept");
  EXPECT_FALSE(g_GetSessionProperty("reporterversion", v));
  EXPECT_EQ(v.str(), "kept");
}

TEST(Tsrcl, PropertiesOfTheCurrentContext) {
  tsrContext c;
  c.SetProperty("reporterversion", "11.5.8.1");
  {
    tsrcl::ScopedSession s(&c);
    EXPECT_EQ(g_CurrentSessionContext(), &c);
    zu_utf8string v;
    EXPECT_TRUE(g_GetSessionProperty("reporterversion", v));
    EXPECT_EQ(v.str(), "11.5.8.1");
    zu_utf8string missing;
    EXPECT_FALSE(g_GetSessionProperty("other", missing));
    EXPECT_TRUE(missing.empty());
    c.SetProperty("reporterversion", "12");
    EXPECT_TRUE(g_GetSessionProperty("reporterversion", v));
    EXPECT_EQ(v.str(), "12");
    c.RemoveProperty("reporterversion");
    EXPECT_FALSE(g_GetSessionProperty("reporterversion", missing));
  }
  EXPECT_EQ(g_CurrentSessionContext(), nullptr);
}

TEST(Tsrcl, TheCurrentContextBelongsToItsThread) {
  tsrContext c;
  tsrcl::ScopedSession s(&c);
  // Starts non-null, so the null found afterwards must come from the other thread.
  tsrContext* seen = &c;
  std::thread([&] { seen = g_CurrentSessionContext(); }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(g_CurrentSessionContext(), &c);
}

TEST(Tsrcl, ScopesNest) {
  tsrContext a, b;
  tsrcl::ScopedSession sa(&a);
  {
    tsrcl::ScopedSession sb(&b);
    EXPECT_EQ(g_CurrentSessionContext(), &b);
  }
  // Leaving the inner scope brings back the outer context, not null.
  EXPECT_EQ(g_CurrentSessionContext(), &a);
}
