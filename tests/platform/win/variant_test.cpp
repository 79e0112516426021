/*
 * Checks how VARIANT values are converted, copied and cleared, through the plain functions such as
 * VariantChangeType and through the win::Variant wrapper. The conversion tests mostly walk a table
 * of sources with the expected result code and value, while the later ones follow the ownership of
 * strings, arrays and interfaces. A raw VARIANT used as output has to go through VariantInit
 * before its first use, because the functions free what the destination holds. It also has to be
 * cleared by the test when it ends up owning a string or an array. Interface release is observed
 * through the shared counter wintest::Probe::live.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_objects.h"
#include "win/windows.h"

namespace {

win::Variant bstr(const char16_t* s) { return win::Variant(s); }
win::Variant i4(int32_t v) { return win::Variant(v); }
win::Variant r8(double v) { return win::Variant(v); }
win::Variant boolean(bool v) { return win::Variant(v); }
// Sets the tag and the raw bits directly, relying on the value members sharing one union. Use it
// only for tags whose value is plain bits; both callers pass VT_I8.
win::Variant typed(VARTYPE vt, int64_t bits) {
  win::Variant v;
  v.vt = vt;
  v.llVal = bits;
  return v;
}

// Coercion to text: source -> expected text.
TEST(VariantChangeType, ToText) {
  struct Case {
    win::Variant src;
    // Passed straight to VariantChangeType. VARIANT_ALPHABOOL is what turns a boolean into "True"
    // or "False"; with 0 the text is the number -1 or 0.
    USHORT flags;
    std::u16string text;
  };
  win::Variant r4;
  r4.vt = VT_R4;
  // 0.1f widened to double is about 0.10000000149, so the expected "0.1" holds only if the text is
  // made with the precision of a float.
  r4.fltVal = 0.1f;
  win::Variant cy;
  cy.vt = VT_CY;
  // Currency is a 64-bit integer counting ten-thousandths.
  cy.cyVal.int64 = -12345;  // -1.2345
  win::Variant ui1;
  ui1.vt = VT_UI1;
  ui1.bVal = 200;
  // Doubles are written with up to 15 significant digits, so 1.0 / 3 ends after fifteen 3s. Dates
  // count days from 1899-12-30: 2.5 is two days later at noon. For negative dates the fraction
  // still runs forward in the day, so -1.25 is day -1, 1899-12-29, plus a quarter day, 06:00. A
  // whole number prints as a date alone, and a value within day 0, such as 0.75, as a time alone.
  Case cases[] = {
      {i4(42), 0, u"42"},
      {i4(-7), 0, u"-7"},
      {r8(0.1), 0, u"0.1"},
      {r8(1.0 / 3), 0, u"0.333333333333333"},
      {r8(1e20), 0, u"1E+20"},
      {r8(1e-5), 0, u"1E-05"},
      {r8(123456789012345.0), 0, u"123456789012345"},
      {r8(-0.0), 0, u"0"},
      {r8(2.5), 0, u"2.5"},
      {r4, 0, u"0.1"},
      {boolean(true), 0, u"-1"},
      {boolean(false), 0, u"0"},
      {boolean(true), VARIANT_ALPHABOOL, u"True"},
      {boolean(false), VARIANT_ALPHABOOL, u"False"},
      {win::Variant::FromDate(2.5), 0, u"1900-01-01 12:00:00"},
      {win::Variant::FromDate(45000), 0, u"2023-03-15"},
      {win::Variant::FromDate(-1.25), 0, u"1899-12-29 06:00:00"},
      {win::Variant::FromDate(0.75), 0, u"18:00:00"},
      {cy, 0, u"-1.2345"},
      {ui1, 0, u"200"},
      {win::Variant(), 0, u""},
      {typed(VT_I8, INT64_MIN), 0, u"-9223372036854775808"},
  };
  for (auto& c : cases) {
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &c.src, c.flags, VT_BSTR), S_OK) << win::Utf16ToUtf8(c.text);
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(win::BstrView(out.bstrVal), c.text);
    // The result owns a BSTR of its own, which has to be freed before out goes out of scope in
    // this round.
    VariantClear(&out);
  }
}

// Coercion from text and between numbers: source -> target type -> expected value or error.
TEST(VariantChangeType, Numbers) {
  // For rows that expect an error the value is a filler and is not compared.
  struct Case {
    win::Variant src;
    VARTYPE to;
    HRESULT hr;
    double value;  // compared after coercing the result to VT_R8
  };
  double nan = std::numeric_limits<double>::quiet_NaN();
  // Out-of-range numbers are refused, not wrapped: -1 does not fit VT_UI4. The hexadecimal text
  // &HFFFF is the exception, since it is taken as the 16-bit pattern of a VT_I2 and gives -1. The
  // VT_I8 limits are not symmetric: -2^63 fits while 2^63 overflows. Currency keeps four decimals,
  // so 1.23456 becomes 1.2346. The date 3e6 lies past day 2958465, the last day of the year 9999.
  Case cases[] = {
      {bstr(u" 42 "), VT_I4, S_OK, 42},
      {bstr(u"+17"), VT_I2, S_OK, 17},
      {bstr(u"1.5"), VT_I4, S_OK, 2},
      {bstr(u"2.5"), VT_I4, S_OK, 2},  // half to even
      {bstr(u"-2.5"), VT_I4, S_OK, -2},
      {bstr(u"3.5"), VT_I4, S_OK, 4},
      {bstr(u"1e3"), VT_R8, S_OK, 1000},
      {bstr(u".5"), VT_R8, S_OK, 0.5},
      {bstr(u"&HFF"), VT_I4, S_OK, 255},
      {bstr(u"&HFFFF"), VT_I2, S_OK, -1},
      {bstr(u"&O17"), VT_I4, S_OK, 15},
      {bstr(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {bstr(u""), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {bstr(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, 0},  // no locale: ',' is no decimal point
      {bstr(u"1.5.1"), VT_R8, DISP_E_TYPEMISMATCH, 0},
      {bstr(u"nan"), VT_R8, DISP_E_TYPEMISMATCH, 0},
      {bstr(u"2147483648"), VT_I4, DISP_E_OVERFLOW, 0},
      {bstr(u"-2147483648"), VT_I4, S_OK, -2147483648.0},
      {bstr(u"1e400"), VT_R8, DISP_E_OVERFLOW, 0},
      {i4(70000), VT_I2, DISP_E_OVERFLOW, 0},
      {i4(-1), VT_UI4, DISP_E_OVERFLOW, 0},
      {i4(255), VT_UI1, S_OK, 255},
      {i4(256), VT_UI1, DISP_E_OVERFLOW, 0},
      {r8(nan), VT_I4, DISP_E_OVERFLOW, 0},
      {r8(1e300), VT_R4, DISP_E_OVERFLOW, 0},
      {r8(-0.5), VT_I4, S_OK, 0},
      {boolean(true), VT_I4, S_OK, -1},
      {boolean(false), VT_R8, S_OK, 0},
      {win::Variant(), VT_I4, S_OK, 0},
      {win::Variant::FromDate(45000.5), VT_R8, S_OK, 45000.5},
      {r8(45000.25), VT_DATE, S_OK, 45000.25},
      {r8(3e6), VT_DATE, DISP_E_OVERFLOW, 0},
      {typed(VT_I8, int64_t(1) << 40), VT_I4, DISP_E_OVERFLOW, 0},
      {r8(9223372036854775808.0), VT_I8, DISP_E_OVERFLOW, 0},
      {r8(-9223372036854775808.0), VT_I8, S_OK, -9223372036854775808.0},
      {r8(18446744073709551616.0), VT_UI8, DISP_E_OVERFLOW, 0},
      {r8(1.23456), VT_CY, S_OK, 1.2346},
      {win::Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (auto& c : cases) {
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &c.src, 0, c.to);
    EXPECT_EQ(hr, c.hr) << win::Utf16ToUtf8Lossy(c.src.ToString()) << " -> " << c.to;
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(out.vt, c.to);
      // The target types in the table hold plain numbers or dates, so no string or array has to be
      // freed after the comparison.
      win::Variant got = win::Variant::Adopt(out);
      EXPECT_DOUBLE_EQ(got.ToR8(), c.value) << win::Utf16ToUtf8Lossy(c.src.ToString());
    } else {
      // After a failure the separate destination is still empty, as VariantInit left it, so a
      // caller can't mistake a partial result for a value.
      EXPECT_EQ(out.vt, VT_EMPTY);
    }
  }
}

// Numbers are tested against zero and not rounded first: 0.1 is true, though as an integer it
// would be 0. VARIANT_TRUE is -1, which is why comparing with 1 would fail.
TEST(VariantChangeType, Booleans) {
  struct Case {
    win::Variant src;
    HRESULT hr;
    VARIANT_BOOL value;
  } cases[] = {
      {bstr(u"True"), S_OK, VARIANT_TRUE},
      {bstr(u"false"), S_OK, VARIANT_FALSE},
      {bstr(u" TRUE "), S_OK, VARIANT_TRUE},
      {bstr(u"0"), S_OK, VARIANT_FALSE},
      {bstr(u"-1"), S_OK, VARIANT_TRUE},
      {bstr(u"7"), S_OK, VARIANT_TRUE},
      {bstr(u"yes"), DISP_E_TYPEMISMATCH, 0},
      {i4(0), S_OK, VARIANT_FALSE},
      {i4(5), S_OK, VARIANT_TRUE},
      {r8(0.1), S_OK, VARIANT_TRUE},
      {win::Variant(), S_OK, VARIANT_FALSE},
  };
  for (auto& c : cases) {
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &c.src, 0, VT_BOOL), c.hr)
        << win::Utf16ToUtf8Lossy(c.src.ToString());
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(out.boolVal, c.value) << win::Utf16ToUtf8Lossy(c.src.ToString());
    }
  }
}

TEST(VariantChangeType, DatesFromText) {
  // Text with slashes is read month first. Missing seconds come back as :00. "12:00 AM" is the
  // value 0, with neither a day nor a time to show, so it prints as the base date 1899-12-30. 29
  // February is accepted for 2024 and refused for 2023, and an hour of 13 can't be combined with
  // PM.
  struct Case {
    const char16_t* text;
    const char16_t* back;  // formatted again, or null when the text is refused
  } cases[] = {
      {u"2026-12-19 03:04:05", u"2026-12-19 03:04:05"},
      {u"2026-12-19T03:04", u"2026-12-19 03:04:00"},
      {u"2026-12-19", u"2026-12-19"},
      {u"12/19/2026", u"2026-12-19"},
      {u"2/29/2024 3:04 PM", u"2024-02-29 15:04:00"},
      {u"12:00 AM", u"1899-12-30"},
      {u"3:04:05 pm", u"15:04:05"},
      {u"2023-02-29", nullptr},
      {u"2026-13-01", nullptr},
      {u"13:00 PM", nullptr},
      {u"yesterday", nullptr},
      {u"2026-12-19 25:00", nullptr},
  };
  for (auto& c : cases) {
    win::Variant v = bstr(c.text);
    HRESULT hr = v.ChangeType(VT_DATE);
    if (!c.back) {
      EXPECT_EQ(hr, DISP_E_TYPEMISMATCH) << win::Utf16ToUtf8(c.text);
      continue;
    }
    ASSERT_EQ(hr, S_OK) << win::Utf16ToUtf8(c.text);
    EXPECT_EQ(v.ToString(), c.back) << win::Utf16ToUtf8(c.text);
  }
}

// One destination serves all these calls without being cleared in between, because the ones that
// succeed leave VT_NULL or VT_EMPTY, which own nothing. Null converts to VT_NULL but not to text,
// unlike an empty value, which becomes an empty string.
TEST(VariantChangeType, EmptyNullAndObjects) {
  win::Variant empty;
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantChangeType(&out, &empty, 0, VT_NULL), S_OK);
  EXPECT_EQ(out.vt, VT_NULL);
  win::Variant null = win::Variant::Null();
  EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_NULL), S_OK);
  win::Variant text = bstr(u"x");
  EXPECT_EQ(VariantChangeType(&out, &text, 0, VT_EMPTY), S_OK);
  EXPECT_EQ(out.vt, VT_EMPTY);
  EXPECT_EQ(VariantChangeType(&out, &text, 0, VT_UNKNOWN), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&out, &text, 0, static_cast<VARTYPE>(VT_BYREF | VT_I4)),
            DISP_E_BADVARTYPE);

  IUnknown* probe = wintest::new_probe();
  win::Variant unk(probe);
  // Gives up the test's own reference. From here the variant holds the remaining one, so the Clear
  // below has to bring the live count to 0.
  probe->Release();
  EXPECT_EQ(VariantChangeType(&out, &unk, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);  // no IDispatch
  EXPECT_EQ(VariantChangeType(&out, &unk, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  unk.Clear();
  EXPECT_EQ(wintest::Probe::live, 0);
}

TEST(VariantChangeType, DereferencesByRef) {
  LONG value = 7;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  // The variant refers to the local variable and doesn't own it; value has to outlive each use of
  // ref.
  ref.plVal = &value;
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(win::BstrView(out.bstrVal), u"7");
  VariantClear(&out);

  win::Variant inner = bstr(u"9");
  VARIANT vref;
  VariantInit(&vref);
  vref.vt = VT_BYREF | VT_VARIANT;
  vref.pvarVal = &inner;
  // Two steps are taken here: the reference leads to inner, and the text "9" found there is then
  // converted to the number 9.
  ASSERT_EQ(VariantChangeType(&out, &vref, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 9);

  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopyInd(&copy, &vref), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  // Different pointers show that the copy has its own string. With a shared one, clearing copy
  // would leave inner pointing at freed memory.
  EXPECT_NE(copy.bstrVal, inner.bstrVal);
  VariantClear(&copy);
  EXPECT_EQ(VariantClear(&vref), S_OK);  // clearing a reference leaves the target alone
  EXPECT_EQ(inner.vt, VT_BSTR);
}

// Source and destination are the same object, so the conversion has to finish before the old
// string is freed. That order also lets a failed conversion leave the source intact.
TEST(VariantChangeType, InPlace) {
  win::Variant v = bstr(u"123");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 123);
  win::Variant bad = bstr(u"x");
  EXPECT_EQ(VariantChangeType(&bad, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(bad.vt, VT_BSTR);  // unchanged on failure
}

TEST(Variant, ClearDestroysArraysAndReleasesInterfaces) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  IUnknown* probe = wintest::new_probe();
  win::Variant items[3] = {win::Variant(probe), bstr(u"text"), win::Variant()};
  probe->Release();
  // An array inside an array element: clearing the outer array has to go down into this one and
  // free its strings.
  items[2] = win::Variant::AdoptArray(win::MakeBstrVector({u"nested"}), VT_BSTR);
  // SafeArrayPutElement stores a copy of each element, so the items remain the test's to clear.
  // After that the array's reference alone keeps the probe alive.
  for (LONG i = 0; i < 3; ++i) ASSERT_EQ(SafeArrayPutElement(psa, &i, &items[i]), S_OK);
  for (auto& it : items) it.Clear();
  EXPECT_EQ(wintest::Probe::live, 1);  // the array holds it

  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = psa;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(wintest::Probe::live, 0);  // leak checking covers the texts

  VARIANT bad;
  VariantInit(&bad);
  // A tag that is no valid variant type. VariantClear has to report it instead of treating the
  // bits as something to free.
  bad.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(Variant, CopyIsDeep) {
  win::Variant arr = win::Variant::AdoptArray(win::MakeBstrVector({u"a", u"b"}), VT_BSTR);
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &arr), S_OK);
  EXPECT_EQ(copy.vt, VT_ARRAY | VT_BSTR);
  EXPECT_NE(copy.parray, arr.parray);
  std::vector<std::u16string> items;
  EXPECT_TRUE(win::BstrVectorItems(copy.parray, items));
  EXPECT_EQ(items.size(), 2u);
  // Copying over a value frees the old one.
  win::Variant text = bstr(u"over");
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  VariantClear(&copy);
  // Copying a variant onto itself must not free the string first, since it is also the source; the
  // text is read back to prove it survived.
  EXPECT_EQ(VariantCopy(&text, &text), S_OK);
  EXPECT_EQ(text.ToString(), u"over");
}

TEST(Variant, Wrapper) {
  win::Variant a(u"hello");
  win::Variant b = a;
  EXPECT_NE(a.bstrVal, b.bstrVal);
  win::Variant c = std::move(a);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(c.ToString(), u"hello");
  HRESULT hr = S_OK;
  // The return value of a failed conversion is 0, which is also a valid number, so a caller who
  // cares has to look at the HRESULT.
  EXPECT_EQ(c.ToI4(&hr), 0);
  EXPECT_EQ(hr, DISP_E_TYPEMISMATCH);
  EXPECT_TRUE(win::Variant(u"True").ToBool());
  EXPECT_EQ(win::Variant(int16_t(5)).vt, VT_I2);
  EXPECT_EQ(win::Variant::Missing().scode, DISP_E_PARAMNOTFOUND);
  VARIANT raw;
  // Detach hands the string over to raw and leaves the wrapper empty, so the VariantClear below is
  // what frees it.
  c.Detach(&raw);
  EXPECT_TRUE(c.IsEmpty());
  VariantClear(&raw);
}

}  // namespace
