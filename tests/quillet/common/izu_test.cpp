#include <gtest/gtest.h>

#include "common/izu.h"

namespace {
// Counts AddRef, Release and queries; answers "IRE_ELEMENTSPEC" unless told to refuse.
struct Counting final : izuUnknown {
  int refs = 1, addRefs = 0, releases = 0, queries = 0;
  int32_t refuseWith = 0;
  bool* destroyed = nullptr;
  ~Counting() {
    if (destroyed) *destroyed = true;
  }
  int32_t QueryInterface(const izuID& id, void** out) override {
    ++queries;
    *out = nullptr;
    if (refuseWith) return refuseWith;
    if (!id.is("IRE_ELEMENTSPEC") && !id.is(izu_iid)) return IZU_E_NOINTERFACE;
    *out = this;
    AddRef();
    return 0;
  }
  uint32_t AddRef() override {
    ++addRefs;
    return ++refs;
  }
  uint32_t Release() override {
    ++releases;
    return --refs;  // the test owns the object's storage
  }
};
struct ElementView : izuUnknown {
  static constexpr const char* izu_iid = "IRE_ELEMENTSPEC";
};
}  // namespace

TEST(IzuPtr, ReferenceRules) {
  Counting a, b;
  {
    izu_ptr<izuUnknown> p(&a);  // own new reference
    EXPECT_EQ(a.refs, 2);
    izu_ptr<izuUnknown> q(p);  // copy adds one
    EXPECT_EQ(a.refs, 3);
    p = p;  // self-assignment
    p = q;  // both hold the same object
    EXPECT_EQ(a.refs, 3);
    EXPECT_EQ(a.releases, 0);
    izu_ptr<izuUnknown> r(&b);
    q = r;  // the new one is added before the old one is released
    EXPECT_EQ(a.refs, 2);
    EXPECT_EQ(b.refs, 3);
    izu_ptr<izuUnknown> empty;
    r = empty;  // assigning empty releases and empties
    EXPECT_FALSE(r);
    EXPECT_EQ(b.refs, 2);
    empty.release();  // releasing empty does nothing
    int before = b.releases;
    q.release();
    q.release();  // twice: released once
    EXPECT_EQ(b.releases, before + 1);
  }
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 1);
}

TEST(IzuPtr, OutParameterTakesOverTheReference) {
  Counting a;
  izu_ptr<izuUnknown> p;
  a.AddRef();  // what a creation operation hands out
  *p.out() = &a;
  EXPECT_EQ(a.refs, 2);
  p.release();
  EXPECT_EQ(a.refs, 1);
}

TEST(IzuPtr, ReleaseClearsTheFieldFirst) {
  struct Reentrant final : izuUnknown {
    izu_ptr<izuUnknown>* holder = nullptr;
    bool sawEmpty = false;
    int32_t QueryInterface(const izuID&, void**) override { return IZU_E_NOINTERFACE; }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override {
      sawEmpty = holder && !*holder;
      return 1;
    }
  } obj;
  izu_ptr<izuUnknown> p;
  p.attach(&obj);
  obj.holder = &p;
  p.release();
  EXPECT_TRUE(obj.sawEmpty);
}

TEST(IzuQiPtr, Conversions) {
  izu_ptr<izuUnknown> empty;
  try {
    izu_qi_ptr<ElementView> v(empty);
    FAIL();
  } catch (const ZuException& e) {
    EXPECT_EQ(e.code(), static_cast<int32_t>(0x8004102E));
  }
  Counting a;
  izu_ptr<izuUnknown> src(&a);
  {
    izu_qi_ptr<ElementView> v(src);
    EXPECT_EQ(a.refs, 3);  // the query's reference, no further AddRef
  }
  EXPECT_EQ(a.refs, 2);
  a.refuseWith = static_cast<int32_t>(0x80041128);
  try {
    izu_qi_ptr<ElementView> v(src);
    FAIL();
  } catch (const ZuException& e) {
    EXPECT_EQ(e.code(), static_cast<int32_t>(0x80041128));
  }
  EXPECT_EQ(src.get(), &a);
  EXPECT_EQ(a.refs, 2);
  src.release();
}

TEST(IzuQueryInto, FailureLeavesTheTarget) {
  Counting a, b;
  izu_ptr<izuUnknown> target(&a);
  b.refuseWith = IZU_E_NOINTERFACE;
  EXPECT_EQ(izu_QueryInto(&b, izuID("IRE_ELEMENTSPEC"), target), IZU_E_NOINTERFACE);
  EXPECT_EQ(target.get(), &a);
  EXPECT_EQ(a.refs, 2);
  b.refuseWith = 0;
  EXPECT_EQ(izu_QueryInto(&b, izuID("IRE_ELEMENTSPEC"), target), 0);
  EXPECT_EQ(target.get(), &b);
  EXPECT_EQ(a.refs, 1);  // the old pointer was released
  target.release();
  EXPECT_EQ(b.refs, 1);
}
