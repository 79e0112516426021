/*
 * Exercises the SAFEARRAY functions from creation to destruction: bounds and index checks, memory
 * layout, locking, copying and resizing. Most tests drive a raw descriptor, storing elements
 * through SafeArrayPutElement and reading them back through SafeArrayGetElement, so they also pin
 * down who owns a stored string, variant or interface. The interface test measures ownership
 * through the shared counter Probe::live, which has to stand at 1 once its probe is created.
 */
#include <gtest/gtest.h>

#include "test_objects.h"
#include "win/windows.h"

namespace {

TEST(SafeArray, VectorBounds) {
  // The upper bound follows from lower bound plus count minus one: -2 + 5 - 1 = 2, so the valid
  // indices are -2 to 2.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, -2, 5);
  ASSERT_NE(psa, nullptr);
  LONG lb = 0, ub = 0;
  EXPECT_EQ(SafeArrayGetDim(psa), 1u);
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
  EXPECT_EQ(lb, -2);
  EXPECT_EQ(ub, 2);
  // Dimensions are numbered from 1, so on a one-dimensional array both 0 and 2 are out of range.
  EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lb), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(psa, 2, &ub), DISP_E_BADINDEX);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);

  for (LONG i = -2; i <= 2; ++i) {
    LONG v = i * 10;
    EXPECT_EQ(SafeArrayPutElement(psa, &i, &v), S_OK);
  }
  // These are the nearest indices outside each bound; reads and writes must both refuse them.
  for (LONG bad : {-3, 3}) {
    LONG v = 0;
    EXPECT_EQ(SafeArrayPutElement(psa, &bad, &v), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetElement(psa, &bad, &v), DISP_E_BADINDEX);
  }
  LONG idx = 1, got = 0;
  EXPECT_EQ(SafeArrayGetElement(psa, &idx, &got), S_OK);
  EXPECT_EQ(got, 10);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, EmptyArraysAreLegal) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 0);
  ASSERT_NE(psa, nullptr);
  LONG ub = 0;
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
  // The formula 0 + 0 - 1 gives -1, so a loop from the lower to the upper bound runs zero times.
  EXPECT_EQ(ub, -1);
  LONG idx = 0;
  BSTR s = nullptr;
  EXPECT_EQ(SafeArrayGetElement(psa, &idx, &s), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, RejectsBadCreation) {
  // One element from index 0 is a valid bound, so each of the next three calls fails only for its
  // own bad argument: the type, the dimension count or the null bounds.
  SAFEARRAYBOUND b{1, 0};
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
  // The element count alone, (2^32 - 1) squared, still fits in 64 bits; multiplying by the size of
  // a VARIANT does not, so the size calculation has to notice the overflow.
  SAFEARRAYBOUND huge[2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);
}

// Dimension 1 is the first bound given and the first index; it varies fastest in memory.
TEST(SafeArray, TwoDimensionalElementOrder) {
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 10}};  // rows 1..3, columns 10..11
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  LONG lb, ub;
  SafeArrayGetLBound(psa, 1, &lb);
  SafeArrayGetUBound(psa, 1, &ub);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 3);
  SafeArrayGetLBound(psa, 2, &lb);
  SafeArrayGetUBound(psa, 2, &ub);
  EXPECT_EQ(lb, 10);
  EXPECT_EQ(ub, 11);
  // The descriptor keeps the bounds last dimension first, as COM does.
  EXPECT_EQ(psa->rgsabound[0].cElements, 2u);
  EXPECT_EQ(psa->rgsabound[0].lLbound, 10);

  for (LONG r = 1; r <= 3; ++r)
    for (LONG c = 10; c <= 11; ++c) {
      // Indices are passed in the order the bounds were given to SafeArrayCreate, row first,
      // although the descriptor stores the bounds reversed.
      LONG idx[2] = {r, c};
      LONG v = r * 100 + c;
      ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
    }
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
  // The offset is (r - 1) + (c - 10) * 3. For row 2, column 11 that is 1 + 3 = 4, and data[4] is
  // 211.
  const LONG expected[6] = {110, 210, 310, 111, 211, 311};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(data[i], expected[i]) << i;
  // SafeArrayAccessData holds a lock, and a refused destroy must leave the array intact for the
  // calls that follow. The first unaccess drops that lock; the second finds none to drop.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);

  // Row 3 is valid and column 12 is one past the end, so the second index alone must cause the
  // refusal.
  LONG outside[2] = {3, 12};
  LONG v = 0;
  EXPECT_EQ(SafeArrayGetElement(psa, outside, &v), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, VariantTableForRows) {
  // The shape a row set takes: n rows by 3 columns of variants.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
  SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, bounds);
  ASSERT_NE(psa, nullptr);
  win::Variant text(u"server-1");
  LONG idx[2] = {1, 2};
  EXPECT_EQ(SafeArrayPutElement(psa, idx, &text), S_OK);
  VARIANT out;
  EXPECT_EQ(SafeArrayGetElement(psa, idx, &out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_NE(out.bstrVal, text.bstrVal);  // a copy
  EXPECT_EQ(win::BstrView(out.bstrVal), u"server-1");
  // The variant read back owns its string, so it is cleared before being used for the next read.
  VariantClear(&out);
  // This element was never written; creation leaves variants as VT_EMPTY.
  LONG other[2] = {0, 0};
  EXPECT_EQ(SafeArrayGetElement(psa, other, &out), S_OK);
  EXPECT_EQ(out.vt, VT_EMPTY);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, BstrElementsAreCopied) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  win::Bstr text(u"value");
  LONG i = 0;
  // For BSTR elements the string itself is passed, not the address of the variable holding it,
  // unlike the LONG case.
  EXPECT_EQ(SafeArrayPutElement(psa, &i, text.Get()), S_OK);
  EXPECT_EQ(SafeArrayPutElement(psa, &i, text.Get()), S_OK);  // replaces, frees the old copy
  BSTR got = nullptr;
  EXPECT_EQ(SafeArrayGetElement(psa, &i, &got), S_OK);
  EXPECT_NE(got, text.Get());
  EXPECT_EQ(win::BstrView(got), u"value");
  SysFreeString(got);
  i = 1;
  EXPECT_EQ(SafeArrayPutElement(psa, &i, nullptr), S_OK);  // a null BSTR is an empty element
  EXPECT_EQ(SafeArrayGetElement(psa, &i, &got), S_OK);
  EXPECT_EQ(got, nullptr);

  std::vector<std::u16string> items;
  EXPECT_TRUE(win::BstrVectorItems(psa, items));
  // A null element comes out as an empty string, so the list cannot tell the two apart.
  EXPECT_EQ(items, (std::vector<std::u16string>{u"value", u""}));
  SafeArrayDestroy(psa);

  win::SafeArray made(win::MakeBstrVector({u"a", u"b", u"c"}));
  ASSERT_TRUE(made);
  // The list still holds two entries here; a size of 3 shows that the call replaces the contents
  // and does not append.
  EXPECT_TRUE(win::BstrVectorItems(made.get(), items));
  EXPECT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2], u"c");
}

TEST(SafeArray, InterfaceElementsHoldReferences) {
  IUnknown* probe = wintest::new_probe();
  ASSERT_EQ(wintest::Probe::live, 1);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  LONG i = 0;
  EXPECT_EQ(SafeArrayPutElement(psa, &i, probe), S_OK);
  i = 1;
  EXPECT_EQ(SafeArrayPutElement(psa, &i, probe), S_OK);
  // The creator's reference goes away, and the two held by the elements keep the object alive.
  probe->Release();
  EXPECT_EQ(wintest::Probe::live, 1);
  IUnknown* got = nullptr;
  EXPECT_EQ(SafeArrayGetElement(psa, &i, &got), S_OK);
  EXPECT_EQ(got, probe);
  // Reading an element adds a reference for the caller; without this release the final count would
  // not reach 0.
  got->Release();
  SAFEARRAY* copy = nullptr;
  EXPECT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  // The copy holds references of its own, so the object outlives the first array and dies with the
  // second.
  SafeArrayDestroy(psa);
  EXPECT_EQ(wintest::Probe::live, 1);
  SafeArrayDestroy(copy);
  EXPECT_EQ(wintest::Probe::live, 0);
}

TEST(SafeArray, RedimChangesTheLastDimension) {
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, bounds);
  for (LONG r = 0; r < 2; ++r)
    for (LONG c = 0; c < 2; ++c) {
      LONG idx[2] = {r, c};
      // The letter is 'a' + r * 2 + c, which makes element (1,1) 'a' + 3 = "d".
      win::Bstr s(std::u16string(1, char16_t(u'a' + r * 2 + c)));
      SafeArrayPutElement(psa, idx, s.Get());
    }
  // The new bound applies to the columns, which grow from 0..1 to 0..2; the two rows stay.
  SAFEARRAYBOUND grow{3, 0};
  ASSERT_EQ(SafeArrayRedim(psa, &grow), S_OK);
  LONG ub;
  SafeArrayGetUBound(psa, 2, &ub);
  EXPECT_EQ(ub, 2);
  LONG keep[2] = {1, 1}, fresh[2] = {1, 2};
  BSTR s = nullptr;
  SafeArrayGetElement(psa, keep, &s);
  EXPECT_EQ(win::BstrView(s), u"d");
  SysFreeString(s);
  // Elements added by growing start out as null strings.
  SafeArrayGetElement(psa, fresh, &s);
  EXPECT_EQ(s, nullptr);
  SAFEARRAYBOUND shrink{1, 0};
  ASSERT_EQ(SafeArrayRedim(psa, &shrink), S_OK);  // frees the dropped texts
  SafeArrayGetUBound(psa, 2, &ub);
  EXPECT_EQ(ub, 0);
  SafeArrayDestroy(psa);
}

}  // namespace
