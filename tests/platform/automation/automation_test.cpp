/*
 * Checks the automation runtime: variants and their coercions, late-bound calls, collections,
 * class creation, events, per-thread state and text conversion. Two small classes describe their
 * members in a table built with ClassBuilder; a call by name looks the member up there by name and
 * call kind and runs the lambda stored with it. A CallSite does the same lookup for a place that
 * calls repeatedly and may meet several classes. Errors surface as AutomationError, and KindOf
 * turns one into its ErrorKind so that it can be compared. Member names and collection keys match
 * without regard to case.
 */
#include <gtest/gtest.h>

#include <thread>

#include "automation/automation.h"
#include "automation/com.h"

using namespace automation;

namespace {

// A small class with a text property, a 16-bit property, an object property and a method.
class Widget : public Object {
 public:
  // The table is a function-local static, built once on first use and shared by all widgets. The
  // numbers 1 to 4 are dispatch ids; the Get and Let of one property share an id, and Twice also
  // states that it takes one argument.
  static const ClassInfo& Info() {
    static const ClassInfo info =
        ClassBuilder<Widget>(u"Widget", u"Test.Widget", u"{11111111-2222-3333-4444-555555555555}",
                             u"")
            .Get(u"Name", 1, [](Widget& w) { return Variant(w.name); })
            .Let(u"Name", 1, [](Widget& w, Variant& v) { w.name = v.ToBstr(); })
            .Get(u"Size", 2, [](Widget& w) { return Variant::I2(w.size); })
            .Let(u"Size", 2, [](Widget& w, Variant& v) { w.size = v.ToInteger(); })
            .Set(u"Peer", 3, [](Widget& w, Variant& v) { w.peer = v.ToObjectOf<Widget>(); })
            .Method(u"Twice", 4, 1,
                    [](Widget&, Args& a) {
                      // BstrArg works on the caller's own string when the argument is one, so the
                      // doubling shows both in a[0] and in the result: ab becomes abab.
                      BstrArg s(a[0]);
                      *s = *s + *s;
                      return Variant(*s);
                    })
            .Build();
    return info;
  }
  const ClassInfo& GetClassInfo() const override { return Info(); }
  Bstr name;
  int16_t size = 0;
  std::shared_ptr<Widget> peer;
};

// Constructed before the tests run, so that CreateObject and FindClass can find the class by its
// ProgID or CLSID.
AutoRegister<Widget> reg;

// Runs f and gives the kind of the AutomationError it raises. If nothing is raised it records a
// failure and returns Failed, so the caller's comparison still has a value; an exception of
// another type passes through.
ErrorKind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error raised";
  return ErrorKind::Failed;
}

}  // namespace

TEST(Collection, KeepsInsertionOrderWithPositionsFromOne) {
  auto c = Collection::New();
  c->Add(Variant(u"a"), Bstr(u"K1"));
  c->Add(Variant(u"b"));
  c->Add(Variant(u"c"), Bstr(u"k3"));
  EXPECT_EQ(c->Count(), 3);
  EXPECT_EQ(c->Item(1).str(), u"a");
  EXPECT_EQ(c->Item(2).str(), u"b");
  // A position may come as a 16-bit number in a Variant; a string is taken as a key instead.
  EXPECT_EQ(c->Item(Variant::I2(3)).str(), u"c");
  EXPECT_EQ(c->Item(u"k1").str(), u"a");  // keys compare without regard to case
  EXPECT_EQ(c->Item(Variant(u"K3")).str(), u"c");
  // Removal closes the gap: b moves from position 2 to 1, while k3 still leads to c.
  c->Remove(Variant(u"K1"));
  EXPECT_EQ(c->Count(), 2);
  EXPECT_EQ(c->Item(u"k3").str(), u"c");
  EXPECT_EQ(c->Item(1).str(), u"b");
}

TEST(Collection, RaisesForMissingAndDuplicateKeys) {
  auto c = Collection::New();
  c->Add(Variant(u"x"), Bstr(u"Orders"));
  // A refused Add must leave the collection as it was, hence the count after it.
  EXPECT_EQ(KindOf([&] { c->Add(Variant(u"y"), Bstr(u"ORDERS")); }), ErrorKind::DuplicateKey);
  EXPECT_EQ(c->Count(), 1);
  EXPECT_EQ(KindOf([&] { c->Item(u"Lines"); }), ErrorKind::KeyNotFound);
  // Positions run from 1 to Count, so with one item both 0 and 2 are out of range.
  EXPECT_EQ(KindOf([&] { c->Item(0); }), ErrorKind::Subscript);
  EXPECT_EQ(KindOf([&] { c->Item(2); }), ErrorKind::Subscript);
  EXPECT_EQ(KindOf([&] { c->Item(Variant(nullptr)); }), ErrorKind::TypeMismatch);
  try {
    c->Add(Variant(u"z"), Bstr(u"orders"));
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 457);
    // The low 16 bits, 0x01C9, are 457, the number checked above.
    EXPECT_EQ(e.hresult(), int32_t(0x800A01C9u));
  }
}

TEST(Collection, KeysStayFoundThroughGrowthAndRemoval) {
  auto c = Collection::New();
  auto key = [](int i) { return u"Key" + FromUtf8(std::to_string(i)); };
  for (int i = 0; i < 1000; ++i) {
    if (i % 3 == 0) c->Add(Variant::I4(-i));  // every third item without a key
    c->Add(Variant::I4(i), key(i));
  }
  // 1000 keyed items plus 334 without a key, for i = 0, 3 and so on up to 999.
  ASSERT_EQ(c->Count(), 1334);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(c->Item(UpperCase(key(i))).ToLong(), i);
  EXPECT_FALSE(c->Contains(u"Key1000"));
  EXPECT_EQ(KindOf([&] { c->Add(Variant::I4(0), Bstr(u"KEY999")); }), ErrorKind::DuplicateKey);
  EXPECT_EQ(c->Count(), 1334);
  c->Remove(Variant::I4(1));  // the first item, without a key
  c->Remove(Variant(u"key500"));
  c->Remove(Variant(u"Key999"));  // the last item
  EXPECT_EQ(c->Count(), 1331);
  EXPECT_FALSE(c->Contains(u"Key500"));
  EXPECT_FALSE(c->Contains(u"Key999"));
  // Removing by position and by key shifts the items behind, so the remaining keys are looked up
  // again to show that each still leads to its own item.
  for (int i = 0; i < 999; ++i) {
    if (i != 500) {
      ASSERT_EQ(c->Item(key(i)).ToLong(), i) << i;
    }
  }
  EXPECT_EQ(c->Item(1).ToLong(), 0);
  c->Add(Variant::I4(500), Bstr(u"KEY500"));  // a removed key may come back
  EXPECT_EQ(c->Item(c->Count()).ToLong(), 500);
  EXPECT_EQ(c->Item(u"key500").ToLong(), 500);
  int32_t keyed = 0;
  for (const auto& e : *c) keyed += e.key.has_value();
  // 1000 keys less Key500 and Key999, plus KEY500 added again.
  EXPECT_EQ(keyed, 999);
}

TEST(Collection, LateBoundMembers) {
  ObjRef c = Collection::New();
  CallMethod(c, u"add", Variant(u"v"), Variant(u"key"));
  EXPECT_EQ(GetProperty(c, u"COUNT").ToLong(), 1);
  EXPECT_EQ(CallMethod(c, u"Item", Variant(u"KEY")).str(), u"v");
}

TEST(LateBinding, ReachesMembersByNameWithoutRegardToCase) {
  auto w = std::make_shared<Widget>();
  ObjRef o = w;
  LetProperty(o, u"name", Variant(u"gear"));
  EXPECT_EQ(GetProperty(o, u"NAME").str(), u"gear");
  LetProperty(o, u"size", Variant(u"12"));  // a text let into a 16-bit property is coerced
  EXPECT_EQ(w->size, 12);
  // 40000 is a number but over 32767, so the coercion to 16 bits overflows; big is no number and
  // gives a type mismatch.
  EXPECT_EQ(KindOf([&] { LetProperty(o, u"Size", Variant(u"40000")); }), ErrorKind::Overflow);
  EXPECT_EQ(KindOf([&] { LetProperty(o, u"Size", Variant(u"big")); }), ErrorKind::TypeMismatch);
  EXPECT_EQ(KindOf([&] { LetProperty(o, u"Colour", Variant(u"red")); }), ErrorKind::MemberNotFound);
  EXPECT_EQ(KindOf([&] { SetProperty(o, u"Name", o); }),
            ErrorKind::MemberNotFound);  // no Set member
  // Peer has a Set member, but a Collection is not a Widget, so ToObjectOf raises inside it.
  EXPECT_EQ(KindOf([&] { SetProperty(o, u"Peer", Collection::New()); }), ErrorKind::TypeMismatch);
  EXPECT_EQ(KindOf([&] { CallMethod(o, u"Twice"); }), ErrorKind::WrongArgCount);
  EXPECT_EQ(KindOf([&] { GetProperty(nullptr, u"Name"); }), ErrorKind::ObjectNotSet);
}

TEST(LateBinding, SameNamedMembersKeepTheirPriority) {
  ClassInfo info(u"Mixed", u"", u"", u"");
  auto add = [&](std::u16string name, CallKind kind, int32_t dispid) {
    // The last field is null because these members are looked up here and never called.
    info.Add({std::move(name), dispid, kind, 0, nullptr});
  };
  add(u"Foo", CallKind::Get, 1);
  add(u"FOO", CallKind::Get, 2);
  add(u"foo", CallKind::Method, 3);
  add(u"fOo", CallKind::Method, 4);
  add(u"Bar", CallKind::Let, 5);
  add(u"Only", CallKind::Method, 6);
  add(u"Only", CallKind::Method, 7);
  add(u"\u00c4rger", CallKind::Get, 8);  // "Ärger"
  // i = 26 gives mab with id 126, and i = 39, the last, gives mnb.
  for (int i = 0; i < 40; ++i)           // enough names to make the index grow
    add(u"m" + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(u'a' + i / 26), CallKind::Get,
        100 + i);
  // BAR with 9 and Foo with 10 come after the forty names, so they must win over the earlier
  // entries 5, 1 and 2 in an index that has grown.
  add(u"BAR", CallKind::Let, 9);
  add(u"Foo", CallKind::Get, 10);

  auto dispid = [&](std::u16string_view name, CallKind kind) {
    const Member* m = info.Find(name, kind);
    return m ? m->dispid : -1;
  };
  // The member added last of the asked kind wins.
  EXPECT_EQ(dispid(u"foo", CallKind::Get), 10);
  EXPECT_EQ(dispid(u"FOO", CallKind::Method), 4);
  EXPECT_EQ(dispid(u"bar", CallKind::Let), 9);
  // A get falls back to the method added last, and a method call to the get added last.
  EXPECT_EQ(dispid(u"ONLY", CallKind::Get), 7);
  EXPECT_EQ(dispid(u"mab", CallKind::Method), 126);
  // Lets and sets have no fallback.
  EXPECT_EQ(dispid(u"Bar", CallKind::Set), -1);
  EXPECT_EQ(dispid(u"Foo", CallKind::Let), -1);
  EXPECT_EQ(dispid(u"\u00e4RGER", CallKind::Get), 8);  // "äRGER"
  EXPECT_EQ(dispid(u"Fo", CallKind::Get), -1);
  EXPECT_EQ(dispid(u"Fooo", CallKind::Get), -1);
  EXPECT_EQ(dispid(u"", CallKind::Get), -1);
  EXPECT_TRUE(info.Has(u"mNB"));
  EXPECT_FALSE(info.Has(u"mzz"));
  // The first member under a name, as a dispatch identifier stands for it.
  EXPECT_EQ(info.FirstIndexOf(u"FOO"), 0);
  EXPECT_EQ(info.FirstIndexOf(u"bar"), 4);
  // Eight members come before the forty, so mab sits at 8 + 26 = 34; the two added at the end
  // bring the total to 50.
  EXPECT_EQ(info.FirstIndexOf(u"mab"), 34);
  EXPECT_EQ(info.FirstIndexOf(u"none"), -1);
  EXPECT_EQ(info.members().size(), 50u);
}

TEST(LateBinding, InOutArgumentsReachTheCaller) {
  ObjRef o = std::make_shared<Widget>();
  Args a{Variant(u"ab")};
  // CallByName takes the Args themselves, so a change the member makes to an argument can be seen
  // in a[0] afterwards.
  Variant r = CallByName(o, u"Twice", CallKind::Method, a);
  EXPECT_EQ(r.str(), u"abab");
  EXPECT_EQ(a[0].str(), u"abab");
  Args n{Variant::I2(7)};  // not a string: the callee works on a copy
  CallByName(o, u"Twice", CallKind::Method, n);
  EXPECT_EQ(n[0].type(), VarType::Integer);
}

TEST(LateBinding, ResultHoldsWhatTheMemberReturns) {
  auto w = std::make_shared<Widget>();
  // Starts with old content to show that a call without a result empties it.
  Variant result(u"left over");
  Args name{Variant(u"gear")};
  ASSERT_TRUE(w->TryInvoke(u"Name", CallKind::Let, name, result));
  EXPECT_TRUE(result.IsEmpty());  // a property let returns nothing
  Args none;
  ASSERT_TRUE(w->TryInvoke(u"name", CallKind::Get, none, result));
  EXPECT_EQ(result.str(), u"gear");
  Args peer{Variant(ObjRef(std::make_shared<Widget>()))};
  ASSERT_TRUE(w->TryInvoke(u"Peer", CallKind::Set, peer, result));
  EXPECT_TRUE(result.IsEmpty());
  // A member that raises leaves the result as it was; an absent one is no call at all.
  result = Variant::I4(5);
  Args big{Variant(u"40000")};
  EXPECT_THROW(w->TryInvoke(u"Size", CallKind::Let, big, result), AutomationError);
  EXPECT_EQ(result.ToLong(), 5);
  EXPECT_FALSE(w->TryInvoke(u"Colour", CallKind::Let, big, result));
  EXPECT_EQ(result.ToLong(), 5);
  // The value let may be the result itself.
  Args twice{Variant(u"ab")};
  ASSERT_TRUE(w->TryInvoke(u"Twice", CallKind::Method, twice, twice[0]));
  EXPECT_EQ(twice[0].str(), u"abab");
}

namespace {

// A second class with a Name of its own (let only), for call sites that meet two classes.
class Gadget : public Object {
 public:
  // Name is let-only and adds a prefix, so a test can see which class's member ran, and a get of
  // Name finds nothing.
  static const ClassInfo& Info() {
    static const ClassInfo info =
        ClassBuilder<Gadget>(u"Gadget", u"", u"", u"")
            .Let(u"Name", 1, [](Gadget& g, Variant& v) { g.label = u"gadget " + v.ToBstr(); })
            .Build();
    return info;
  }
  const ClassInfo& GetClassInfo() const override { return Info(); }
  Bstr label;
};

}  // namespace

TEST(CallSite, FindsTheMemberOfEachClassItMeets) {
  CallSite site;
  auto w = std::make_shared<Widget>();
  auto g = std::make_shared<Gadget>();
  Variant result;
  // Two rounds with alternating classes: the answer for one class must not serve the other, and
  // the second round repeats lookups the site has already made.
  for (const char16_t* text : {u"x", u"y"}) {
    Args a{Variant(text)};
    ASSERT_TRUE(site.TryInvoke(*w, u"Name", CallKind::Let, a, result));
    ASSERT_TRUE(site.TryInvoke(*g, u"Name", CallKind::Let, a, result));
    ASSERT_TRUE(site.TryInvoke(*g, u"name", CallKind::Let, a, result));
  }
  EXPECT_EQ(w->name, u"y");
  EXPECT_EQ(g->label, u"gadget y");
  // Another kind or another name at the same site is its own lookup; an absent member stays
  // absent however often it is asked for.
  Args none;
  ASSERT_TRUE(site.TryInvoke(*w, u"NAME", CallKind::Get, none, result));
  EXPECT_EQ(result.str(), u"y");
  // Asked twice, and result keeps the y from the call before: an absent member is no call and
  // writes nothing.
  EXPECT_FALSE(site.TryInvoke(*g, u"Name", CallKind::Get, none, result));
  EXPECT_FALSE(site.TryInvoke(*g, u"Name", CallKind::Get, none, result));
  EXPECT_EQ(result.str(), u"y");
  EXPECT_FALSE(site.TryInvoke(*w, u"Colour", CallKind::Let, none, result));
  // The number of arguments is checked on every call.
  Args one{Variant(u"ab")};
  // A wrong argument count gives false here, where CallMethod raises WrongArgCount for the same
  // call.
  EXPECT_FALSE(site.TryInvoke(*w, u"Twice", CallKind::Method, none, result));
  ASSERT_TRUE(site.TryInvoke(*w, u"Twice", CallKind::Method, one, result));
  EXPECT_EQ(result.str(), u"abab");
  EXPECT_FALSE(site.TryInvoke(*w, u"Twice", CallKind::Method, none, result));
  // Find answers as the class's own Find does.
  EXPECT_EQ(site.Find(Widget::Info(), u"size", CallKind::Let)->dispid, 2);
  EXPECT_EQ(site.Find(Widget::Info(), u"size", CallKind::Let)->dispid, 2);
  EXPECT_EQ(site.Find(Gadget::Info(), u"size", CallKind::Let), nullptr);
  EXPECT_EQ(site.Find(Widget::Info(), u"", CallKind::Let), nullptr);
}

TEST(CallSite, LongNamesAndClassesThatAnswerTheirOwnWay) {
  CallSite site;
  ClassInfo info(u"Long", u"", u"", u"");
  const std::u16string longName(60, u'n');
  info.Add({longName, 7, CallKind::Method, 0, nullptr});
  info.Add({u"Short", 8, CallKind::Method, 0, nullptr});
  // The second round asks again for names the site has already met. One character more than the 60
  // must not match, while a change of case must.
  for (int round = 0; round < 2; ++round) {
    ASSERT_NE(site.Find(info, longName, CallKind::Method), nullptr);
    EXPECT_EQ(site.Find(info, longName, CallKind::Method)->dispid, 7);
    EXPECT_EQ(site.Find(info, u"short", CallKind::Method)->dispid, 8);
    EXPECT_EQ(site.Find(info, std::u16string(60, u'N'), CallKind::Method)->dispid, 7);
    EXPECT_EQ(site.Find(info, std::u16string(61, u'n'), CallKind::Method), nullptr);
  }
  // An event sink answers calls through its own handlers, which a call site reaches.
  auto sink = EventSink::New();
  int fired = 0;
  // The handler is added to this one sink at run time, so the site has to go through the sink
  // itself and not only through a class table.
  sink->On(u"Fired", [&](Args&) { ++fired; });
  Args none;
  Variant result;
  EXPECT_TRUE(site.TryInvoke(*sink, u"Fired", CallKind::Method, none, result));
  EXPECT_TRUE(site.TryInvoke(*sink, u"FIRED", CallKind::Method, none, result));
  EXPECT_EQ(fired, 2);
}

TEST(Registry, CreatesByProgIdOrClsid) {
  ObjRef a = CreateObject(u"test.WIDGET");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->TypeName(), u"Widget");
  EXPECT_TRUE(CreateObject(u"{11111111-2222-3333-4444-555555555555}"));
  EXPECT_EQ(KindOf([] { CreateObject(u"Test.Missing"); }), ErrorKind::CannotCreate);
  ASSERT_NE(FindClass(u"Test.Widget"), nullptr);
  EXPECT_EQ(FindClass(u"Test.Widget")->name(), u"Widget");
}

TEST(Variant, CoercionsFollowTheRuntime) {
  struct Case {
    Variant v;
    const char16_t* text;
  } cases[] = {
      {Variant(), u""},
      {Variant::Bool(true), u"True"},
      {Variant::Bool(false), u"False"},
      {Variant::I2(-5), u"-5"},
      {Variant::I4(70000), u"70000"},
      {Variant::R8(0.5), u"0.5"},
      {Variant::R8(1.0 / 3), u"0.333333333333333"},
      {Variant::R8(1e20), u"1E+20"},
      {Variant::R8(1.5e-7), u"1.5E-07"},
      {Variant::Date(DateFromParts(2005, 8, 10, 9, 5, 3)), u"2005-08-10 09:05:03"},
      {Variant::Date(DateFromParts(2005, 8, 10)), u"2005-08-10"},
  };
  // Doubles show at most 15 significant digits and switch to an exponent for very large and very
  // small values, and a date at midnight leaves out the time.
  for (const auto& c : cases) EXPECT_EQ(c.v.ToBstr(), c.text);
  EXPECT_EQ(Variant(u" 12.5 ").ToDouble(), 12.5);
  EXPECT_EQ(Variant(u"&H10").ToLong(), 16);
  EXPECT_EQ(Variant(u"2.5").ToInteger(), 2);  // ties to even
  EXPECT_EQ(Variant(u"3.5").ToInteger(), 4);
  EXPECT_TRUE(Variant(u"TRUE").ToBool());
  EXPECT_TRUE(Variant(u"-1").ToBool());
  EXPECT_FALSE(Variant(u"0").ToBool());
  EXPECT_EQ(KindOf([] { Variant(u"yes").ToBool(); }), ErrorKind::TypeMismatch);
  // The decimal sign is the point, so 1,5 is not read as a number.
  EXPECT_EQ(KindOf([] { Variant(u"1,5").ToDouble(); }), ErrorKind::TypeMismatch);
  EXPECT_EQ(KindOf([] { Variant::Null().ToBstr(); }), ErrorKind::InvalidUseOfNull);
  // 32768 is one above the largest 16-bit value.
  EXPECT_EQ(KindOf([] { Variant::I4(32768).ToInteger(); }), ErrorKind::Overflow);
}

// The 8-byte integer keeps every digit: its text is its exact decimal, narrower coercions
// overflow instead of rounding, and it crosses the COM boundary as VT_I8.
TEST(Variant, LongLongIsExact) {
  // 9007199254740993 is 2^53 + 1, the first positive integer a double can't hold; a detour through
  // double would end in 992.
  for (int64_t x :
       {int64_t(123456789012345678), INT64_MIN, int64_t(9007199254740993), int64_t(-1)}) {
    Variant v = Variant::I8(x);
    EXPECT_EQ(v.ToBstr(), automation::FromUtf8(std::to_string(x)));
    EXPECT_EQ(v.TypeName(), u"LongLong");
    EXPECT_TRUE(v.IsNumeric());
    VARIANT raw;
    ASSERT_EQ(automation::ToVARIANT(v, &raw), S_OK);
    EXPECT_EQ(raw.vt, VT_I8);
    EXPECT_EQ(raw.llVal, x);
    EXPECT_EQ(automation::FromVARIANT(raw).longlong(), x);
  }
  EXPECT_EQ(Variant::I8(-7).ToLong(), -7);
  EXPECT_EQ(Variant::I8(300).ToInteger(), 300);
  EXPECT_TRUE(Variant::I8(1).ToBool());
  // 2^31 is one above the largest Long, 2147483647.
  EXPECT_EQ(KindOf([] { Variant::I8(int64_t(1) << 31).ToLong(); }), ErrorKind::Overflow);
  EXPECT_EQ(KindOf([] { Variant::I8(40000).ToInteger(); }), ErrorKind::Overflow);
}

TEST(Variant, DatesRoundTrip) {
  int y, mo, d, h, mi, s;
  // The tolerance of 1e-5 day is just under a second, since 1/86400 is about 1.16e-5. The last
  // value is 23:59:59 on 9999-12-31, and -1.5 lies before day zero.
  for (double date : {0.0, 1.0, 36000.25, -1.5, 2958465.999988426}) {
    DateToParts(date, y, mo, d, h, mi, s);
    EXPECT_NEAR(DateFromParts(y, mo, d, h, mi, s), date, 1e-5) << date;
  }
  DateToParts(0, y, mo, d, h, mi, s);
  // Day zero is 1899-12-30, packed into one number so that a single check covers year, month and
  // day.
  EXPECT_EQ(y * 10000 + mo * 100 + d, 18991230);
  // Month 13 rolls over into January of the next year.
  EXPECT_EQ(DateFromParts(2000, 13, 1), DateFromParts(2001, 1, 1));
}

TEST(Events, RaisesOnConnectedSinksInOrder) {
  EventSource source;
  std::vector<std::u16string> seen;
  auto first = EventSink::New();
  first->On(u"AfterOutSave", [&](Args& a) { seen.push_back(u"1:" + a[0].str()); });
  auto second = EventSink::New();
  second->On(u"afteroutsave", [&](Args& a) { seen.push_back(u"2:" + a[0].str()); });
  // The returned number names this connection for Unadvise. After that the next raise reaches only
  // the second sink's handler, and using the number again raises InvalidCall.
  uint32_t c1 = source.Advise(first);
  source.Advise(second);
  source.Advise(std::make_shared<Widget>());  // no handler of that name: skipped
  Args args{Variant(u"D")};
  source.Raise(u"AfterOutSave", args);
  source.Unadvise(c1);
  source.Raise(u"AfterOutSave", args);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"1:D", u"2:D", u"2:D"}));
  EXPECT_EQ(KindOf([&] { source.Unadvise(c1); }), ErrorKind::InvalidCall);
}

namespace {
// live counts the copies in existence over all threads. It is not atomic; the test reads it only
// after join, so the two threads don't touch it at the same time.
struct Counter {
  int value = 0;
  static int live;
  Counter() { ++live; }
  ~Counter() { --live; }
};
int Counter::live = 0;
}  // namespace

TEST(ThreadState, EachThreadHasItsOwnCopy) {
  ThreadState<Counter>().value = 5;
  int other = -1;
  std::thread t([&] {
    other = ThreadState<Counter>().value;
    ThreadState<Counter>().value = 9;
  });
  t.join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(ThreadState<Counter>().value, 5);
  EXPECT_EQ(Counter::live, 1);  // the other thread's copy went with it
  ReleaseThreadState();
  EXPECT_EQ(Counter::live, 0);
  // Asking again after the release builds a new copy with value 0; the second release removes it,
  // so that live ends at 0.
  EXPECT_EQ(ThreadState<Counter>().value, 0);
  ReleaseThreadState();
}

TEST(Text, FoldsCaseAndConvertsUtf8) {
  EXPECT_TRUE(EqualsNoCase(u"ÄbcÉ", u"äBCé"));
  EXPECT_TRUE(EqualsNoCase(u"ＡＢ", u"ａｂ"));
  EXPECT_FALSE(EqualsNoCase(u"ab", u"abc"));
  // Texts of every length up to three words of four units, differing in case at any place,
  // compare equal and hash alike; a different letter anywhere tells them apart.
  const std::u16string lower = u"abcdäöüяжzxyw", upper = u"ABCDÄÖÜЯЖZXYW";
  const NoCaseHash hash;
  for (size_t n = 0; n <= lower.size(); ++n) {
    for (size_t at = 0; at < n; ++at) {
      std::u16string mixed = lower.substr(0, n);
      // mixed now differs from lower in case at this one place and from upper at all the others.
      mixed[at] = upper[at];
      EXPECT_TRUE(EqualsNoCase(mixed, lower.substr(0, n))) << n << " " << at;
      EXPECT_EQ(hash(mixed), hash(upper.substr(0, n))) << n << " " << at;
      std::u16string other = upper.substr(0, n);
      // q is in neither text, so this is a real difference at each place.
      other[at] = u'q';
      EXPECT_FALSE(EqualsNoCase(other, lower.substr(0, n))) << n << " " << at;
    }
  }
  EXPECT_EQ(hash(u"AppendList_Column"), hash(u"appendlist_column"));
  // The last character takes four UTF-8 bytes and two UTF-16 units, so the surrogate pair is
  // covered in both directions.
  EXPECT_EQ(FromUtf8("a\xE9\x94\x99\xF0\x9F\x98\x80"), u"a错\U0001F600");
  EXPECT_EQ(ToUtf8(u"a错\U0001F600"), "a\xE9\x94\x99\xF0\x9F\x98\x80");
  EXPECT_EQ(FromUtf8("\xC0\x80x"), u"\uFFFDx");  // an overlong form is one bad sequence
}
