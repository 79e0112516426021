/*
 * Creates objects by class name, checks the exception that carries an error code, and tests the
 * table that keeps one copy of each interface name. The creation test installs a creator, asks for
 * objects through izu_CoCreateInstance and counts live ones to catch a lost or doubled reference.
 * The name tests compare registered texts by address, from one thread and from several, and look
 * at which name a smart pointer's conversion asks for. The installed class stays in the table
 * between blocks, so its test removes it at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vplib/izu.h"
#include "vplib/registry.h"

namespace {
// Born with one reference, which belongs to whoever called new, and deletes itself when the count
// reaches zero. `alive` therefore returns to 0 only if each reference was given back exactly once.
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
    // attach takes over the reference the object was born with. Adding another here would leave
    // `alive` at 1 after the block below.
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
    // The class is missing only while `gone` exists; the check after the block shows that it comes
    // back.
    vplib::ScopedClassRemoval gone("TEST_THING");
    izu_ptr<izuUnknown> p;
    EXPECT_LT(izu_CoCreateInstance(nullptr, izuID("TEST_THING"), p), 0);
  }
  EXPECT_TRUE(vplib::IsClassRegistered("TEST_THING"));
  {
    vplib::ScopedClassOverride failing("TEST_THING",
                                       [](izu_ptr<izuUnknown>&) { return IZU_E_FAIL; });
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
    // The code has its top bit set, so as an int32_t it is negative; the cast puts the expected
    // value in the same form.
    EXPECT_EQ(static_cast<const ZuException&>(e).code(), static_cast<int32_t>(0x8004102E));
  }
}

TEST(IidRegistry, OneCopyPerTextComparedByAddress) {
  // Texts equal in content but at different addresses register to the same copy.
  char first[] = "TEST_REGISTERED_IID";
  char second[] = "TEST_REGISTERED_IID";
  const char* a = izu_RegisterIid(first);
  const char* b = izu_RegisterIid(second);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, first);
  EXPECT_STREQ(a, "TEST_REGISTERED_IID");
  first[0] = 'X';  // the registered copy does not depend on the caller's text
  // `first` now begins with X, so only the stored copy can still match the text in `second`.
  EXPECT_STREQ(izu_RegisterIid(second), "TEST_REGISTERED_IID");
  EXPECT_NE(izu_RegisterIid("TEST_OTHER_IID"), a);
  EXPECT_EQ(izu_RegisterIid(nullptr), nullptr);

  EXPECT_EQ(izu_iid_of<izuUnknown>(), izu_RegisterIid("IZU_UNKNOWN"));
  izuID canonical = izu_IdOf<izuUnknown>();
  EXPECT_TRUE(canonical.canonical);
  EXPECT_FALSE(izuID("IZU_UNKNOWN").canonical);
  EXPECT_TRUE(canonical == izuID("IZU_UNKNOWN"));  // by text against a plain identifier
  EXPECT_FALSE(canonical == izuID::Canonical(izu_RegisterIid("TEST_OTHER_IID")));
  EXPECT_FALSE(izuID::Canonical(nullptr).canonical);
}

TEST(IidRegistry, ConcurrentRegistrationsAgree) {
  constexpr int kThreads = 4;
  const char* seen[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&seen, t] {
      std::string text = "TEST_THREADED_IID";
      // All threads race to add the same text. Each writes only its own slot of `seen`, and the
      // slots are read after the joins, so the array needs no lock.
      for (int i = 0; i < 1000; ++i) seen[t] = izu_RegisterIid(text.c_str());
    });
  for (std::thread& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
}

TEST(IidRegistry, ConversionsQueryUnderTheRegisteredName) {
  struct Recorder final : izuUnknown {
    izuID last{nullptr};
    int32_t QueryInterface(const izuID& id, void** out) override {
      last = id;
      *out = this;
      return 0;
    }
    // The counts are fixed because the recorder lives on the stack and must not delete itself.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
  } recorder;
  // Building the pointer from a raw object calls QueryInterface, which leaves the requested
  // identifier in `last`.
  izu_qi_ptr<izuUnknown> held(&recorder);
  EXPECT_TRUE(recorder.last.canonical);
  EXPECT_EQ(recorder.last.name, izu_iid_of<izuUnknown>());
  held.detach();
}
