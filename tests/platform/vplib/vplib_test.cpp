#include <gtest/gtest.h>

#include "vplib/izu.h"
#include "vplib/registry.h"

namespace {
struct Thing final : izuUnknown {
  int refs = 1;
  static int alive;
  Thing() { ++alive; }
  ~Thing() { --alive; }
  int32_t QueryInterface(const izuID& id, void** out) override {
    *out = nullptr;
    if (!id.is(izu_iid)) return IZU_E_NOINTERFACE;
    *out = this;
    ++refs;
    return 0;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override {
    int r = --refs;
    if (!r) delete this;
    return r;
  }
};
int Thing::alive = 0;
}  // namespace

TEST(Registry, CreatesInstalledClassesOnly) {
  vplib::RegisterClass("TEST_THING", [](izu_ptr<izuUnknown>& out) {
    out.attach(new Thing);
    return 0;
  });
  {
    izu_ptr<izuUnknown> p;
    EXPECT_EQ(izu_CoCreateInstance(nullptr, izuID("TEST_THING"), p), 0);
    EXPECT_TRUE(p);
    EXPECT_EQ(Thing::alive, 1);
    izu_ptr<izuUnknown> q;
    EXPECT_LT(izu_CoCreateInstance(nullptr, izuID("NO_SUCH_CLASS"), q), 0);
    EXPECT_FALSE(q);
    EXPECT_LT(izu_CoCreateInstance(p.get(), izuID("TEST_THING"), q), 0);  // no aggregation
  }
  EXPECT_EQ(Thing::alive, 0);
  {
    vplib::ScopedClassRemoval gone("TEST_THING");
    izu_ptr<izuUnknown> p;
    EXPECT_LT(izu_CoCreateInstance(nullptr, izuID("TEST_THING"), p), 0);
  }
  EXPECT_TRUE(vplib::IsClassRegistered("TEST_THING"));
  {
    vplib::ScopedClassOverride failing("TEST_THING", [](izu_ptr<izuUnknown>&) { return IZU_E_FAIL; });
    izu_ptr<izuUnknown> p;
    EXPECT_EQ(izu_CoCreateInstance(nullptr, izuID("TEST_THING"), p), IZU_E_FAIL);
  }
  {
    // A creator that reports success without an object is a failure.
    vplib::ScopedClassOverride empty("TEST_THING", [](izu_ptr<izuUnknown>&) { return 0; });
    izu_ptr<izuUnknown> p;
    EXPECT_LT(izu_CoCreateInstance(nullptr, izuID("TEST_THING"), p), 0);
  }
  EXPECT_TRUE(vplib::UnregisterClass("TEST_THING"));
}

TEST(ZuException, CarriesItsCode) {
  try {
    throw ZuException(IZU_E_NULLPOINTER);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "ZuException 0x8004102E");
    EXPECT_EQ(static_cast<const ZuException&>(e).code(), static_cast<int32_t>(0x8004102E));
  }
}
