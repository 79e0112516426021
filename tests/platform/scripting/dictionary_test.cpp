/*
 * Checks a keyed dictionary both through its typed interface and through late-bound calls by name.
 * The tests rely on keys coming back in insertion order and on each misuse raising its own error
 * kind, which a small helper turns into a value to compare. The last test removes most of a large
 * dictionary to show that lookups and order survive.
 */
#include "scripting/dictionary.h"

#include <gtest/gtest.h>

using namespace scripting;
using automation::AutomationError;
using automation::Bstr;
using automation::ErrorKind;
using automation::Variant;

namespace {

// Failed also stands for "nothing was thrown", so a test naming any other kind fails if the call
// succeeds.
ErrorKind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.kind();
  }
  return ErrorKind::Failed;
}

TEST(Dictionary, KeysWithLetterCaseInInsertionOrder) {
  auto d = Dictionary::New();
  d->Add(u"b", Variant::I4(1));
  d->Add(u"B", Variant::I4(2));
  d->Add(u"a", Variant::I4(3));
  EXPECT_EQ(d->Count(), 3);
  EXPECT_EQ(d->Keys(), (std::vector<Bstr>{u"b", u"B", u"a"}));
  EXPECT_EQ(d->Item(u"B").ToLong(), 2);
  EXPECT_FALSE(d->Exists(u"A"));
  EXPECT_EQ(KindOf([&] { d->Add(u"b", Variant()); }), ErrorKind::DuplicateKey);
  EXPECT_EQ(KindOf([&] { d->Item(u"zz"); }), ErrorKind::KeyNotFound);
  d->Remove(u"b");
  EXPECT_EQ(d->Keys(), (std::vector<Bstr>{u"B", u"a"}));
  d->SetItem(u"a", Variant::I4(9));
  EXPECT_EQ(d->Item(u"a").ToLong(), 9);
  d->RemoveAll();
  EXPECT_EQ(d->Count(), 0);
  d->put_CompareMode(Dictionary::TextCompare);
  d->Add(u"Key", Variant());
  EXPECT_TRUE(d->Exists(u"KEY"));
  // The mode may change only while the dictionary is empty: the switch after RemoveAll works, this
  // one does not.
  EXPECT_EQ(KindOf([&] { d->put_CompareMode(Dictionary::BinaryCompare); }), ErrorKind::InvalidCall);
}

TEST(Dictionary, LateBoundMembers) {
  automation::ObjRef d = automation::CreateObject(u"Scripting.Dictionary");
  automation::CallMethod(d, u"Add", Bstr(u"k"), Bstr(u"v"));
  EXPECT_EQ(automation::CallMethod(d, u"Item", Bstr(u"k")).ToBstr(), u"v");
  EXPECT_EQ(automation::GetProperty(d, u"Count").ToLong(), 1);
  automation::CallMethod(d, u"RemoveAll");
  EXPECT_EQ(automation::GetProperty(d, u"Count").ToLong(), 0);
}

TEST(Dictionary, ManyRemovalsStayConsistent) {
  auto d = Dictionary::New();
  for (int i = 0; i < 1000; ++i) {
    std::string n = std::to_string(i);
    // The letter repeats every 26 keys and the number keeps them unique: 27 gives "kB27".
    d->Add(Bstr(u"k") + char16_t(u'A' + i % 26) + Bstr(n.begin(), n.end()), Variant::I4(i));
  }
  for (const Bstr& k : d->Keys())
    if (d->Item(k).ToLong() % 3) d->Remove(k);
  // Multiples of 3 from 0 to 999: 999 / 3 + 1 = 334.
  EXPECT_EQ(d->Count(), 334);
  for (const Bstr& k : d->Keys()) EXPECT_EQ(d->Item(k).ToLong() % 3, 0);
}

}  // namespace
