/*
 * Checks a version number given as dotted text: first which texts are accepted and how they split
 * into components, then how two versions compare.
 */
#include <gtest/gtest.h>

#include "tqserialize/tqserialize.h"

using tsrtools::PublicVersion;

TEST(PublicVersion, Validity) {
  // One to four components of up to nine digits pass. Ten digits are refused even where the value
  // would fit 32 bits, as 1234567890 does; an invalid text has no components.
  struct Case {
    const char* text;
    bool valid;
    int count;
  } cases[] = {
      {"11.5.7.723", true, 4}, {"12", true, 1},     {"0.0", true, 2},    {"", false, 0},
      {"11.5.", false, 0},     {".5", false, 0},    {"11..5", false, 0}, {"1.2.3.4.5", false, 0},
      {"11.5a", false, 0},     {" 11.5", false, 0}, {"-1", false, 0},    {"1234567890", false, 0},
      {"123456789", true, 1},
  };
  for (const auto& c : cases) {
    PublicVersion v(c.text);
    EXPECT_EQ(v.isValid(), c.valid) << c.text;
    EXPECT_EQ(v.componentCount(), c.count) << c.text;
  }
  PublicVersion v("11.5.7.723");
  EXPECT_EQ(v.component(0), 11u);
  EXPECT_EQ(v.component(3), 723u);
}

TEST(PublicVersion, Comparison) {
  struct Case {
    const char* a;
    const char* b;
    bool all;
    bool greater;
  } cases[] = {
      {"11.5.7.723", "11.5.7.722", true, true},
      {"11.5.7.723", "11.5.7.723", true, false},
      {"11.5.7.723", "11.5.8", true, false},
      {"11.5.7.723", "11.5.7", true, true},    // missing components are 0
      {"11.5.7.723", "11.5.7", false, false},  // only the given components
      {"12", "11.9.9.9", true, true},
      {"11.10", "11.9", true, true},  // numeric, not text order
      {"11.5.7.723", "junk", true, false},
      {"junk", "1", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PublicVersion(c.a).isGreaterThan(PublicVersion(c.b), c.all), c.greater)
        << c.a << " > " << c.b;
  EXPECT_TRUE(PublicVersion("1.2").isEqual(PublicVersion("1.2.0.0"), true));
  EXPECT_FALSE(PublicVersion("1.2").isEqual(PublicVersion("1.2.0.1"), true));
}
