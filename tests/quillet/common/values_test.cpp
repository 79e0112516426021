/*
 * Checks reAny, a holder for a value of any type, and the small value helpers around it. Copying a
 * reAny clones the held object, assigning replaces and destroys it, and a cast to another type
 * throws. Tracked counts its copies and destructions in two globals, which the assignment test
 * resets before use.
 */
#include <gtest/gtest.h>

#include "common/values.h"

using VirEzi::ReportSpec::LocalizedLabel;
using VirEzi::ReportSpec::PropertyNoInheritType;

namespace {
int g_copies = 0, g_destroyed = 0;
struct Tracked {
  int v = 0;
  Tracked() = default;
  explicit Tracked(int x) : v(x) {}
  Tracked(const Tracked& o) : v(o.v) { ++g_copies; }
  ~Tracked() { ++g_destroyed; }
};
// No test stores a bool, so the cast has to throw for an empty holder as well as for one of
// another type.
std::string CastText(const reAny& a) {
  try {
    (void)any_cast<bool>(a);
  } catch (const std::bad_cast& e) {
    return e.what();
  }
  return "no throw";
}
}  // namespace

TEST(ReAny, CopiesAndCasts) {
  reAny empty;
  reAny copy(empty);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.type(), typeid(void));
  EXPECT_EQ(CastText(copy), "bad cast");
  reAny i(42);
  EXPECT_EQ(CastText(i), "bad cast");
  EXPECT_EQ(any_cast<int>(i), 42);
  reAny s(ucs2string::null_string());
  reAny sc(s);
  EXPECT_TRUE(any_cast<ucs2string>(sc).is_null());
  reAny e(ucs2string(u""));
  reAny ec = e;
  EXPECT_FALSE(any_cast<ucs2string>(ec).is_null());
}

TEST(ReAny, AssignmentReplacesAndDestroysTheOldValueOnce) {
  g_copies = g_destroyed = 0;
  {
    reAny a(Tracked(1));
    int destroyedBefore = g_destroyed;
    a = Tracked(2);  // temporary plus the old held object
    EXPECT_EQ(any_cast<Tracked>(a).v, 2);
    // A lower bound, because the number of temporaries destroyed on the way is left open.
    EXPECT_GE(g_destroyed - destroyedBefore, 2);
    int held = g_destroyed;
    a = 5;
    EXPECT_EQ(g_destroyed, held + 1);  // the held Tracked, once
    reAny b(Tracked(3));
    a = b;  // clone
    EXPECT_EQ(any_cast<Tracked>(a).v, 3);
  }
  EXPECT_GT(g_copies, 0);
}

TEST(ReAny, ProcessWideHolders) {
  reAny one = quillet::s_noInheritValue;
  reAny two = quillet::s_noInheritValue;
  EXPECT_EQ(one.type(), typeid(PropertyNoInheritType));
  // Each copy has a holder of its own, so changing one cannot reach the process-wide value.
  EXPECT_NE(one.impl(), two.impl());
  EXPECT_NE(one.impl(), quillet::s_noInheritValue.impl());
  EXPECT_EQ(any_cast<reColor>(quillet::s_zeroColorValue).value, 0u);
}

TEST(ReAny, DeserializeIntValue) {
  EXPECT_EQ(quillet::DeserializeIntValue(ucs2string(u"17")), 17);
  EXPECT_EQ(quillet::DeserializeIntValue(ucs2string(u"-3")), -3);
  // Text without a number, like a null string, gives 0 rather than an exception.
  EXPECT_EQ(quillet::DeserializeIntValue(ucs2string(u"x")), 0);
  EXPECT_EQ(quillet::DeserializeIntValue(ucs2string::null_string()), 0);
}

TEST(LocalizedLabel, DefaultIsEmptyThenNull) {
  LocalizedLabel l;
  EXPECT_FALSE(l.first.is_null());
  EXPECT_TRUE(l.first.empty());
  EXPECT_TRUE(l.second.is_null());
}
