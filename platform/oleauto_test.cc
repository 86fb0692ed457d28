// BSTR, SAFEARRAY and VARIANT functions.
#include "platform/oleauto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// On Windows these run against oleaut32 itself. Where it answers otherwise (as Wine 8
// gives it) the Linux side keeps the case and the Windows run skips it.
#if defined(_WIN32)
constexpr bool kOnWindows = true;
#else
// A constant instead of an #if around the cases keeps the skipped ones compiling on both sides.
constexpr bool kOnWindows = false;
#endif

// The length comes from the prefix, not from a search for the NUL: five units are ten bytes, while
// lstrlenW stops at the embedded NUL after two.
TEST(Bstr, LengthsAndEmbeddedNul) {
  const OLECHAR text[] = OLESTR("ab\0cd");
  BSTR b = SysAllocStringLen(text, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(SysStringByteLen(b), 10u);
  EXPECT_EQ(lstrlenW(b), 2);
  EXPECT_EQ(b[5], 0);
  SysFreeString(b);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  // A byte length may be odd. The length in units is rounded down, so 3 bytes count as 1 unit.
  BSTR bytes = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  EXPECT_EQ(SysStringLen(bytes), 1u);
  SysFreeString(bytes);
}

TEST(SafeArray, BoundsElementsAndCopies) {
  // Three elements from lower bound 1, so the valid indices are 1 to 3 and the upper bound is 1 +
  // 3 - 1 = 3.
  SAFEARRAYBOUND b{3, 1};
  SAFEARRAY* psa = SafeArrayCreate(VT_UI1, 1, &b);
  ASSERT_NE(psa, nullptr);
  LONG lo = 0, hi = 0;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lo), DISP_E_BADINDEX);
  LONG i = 3;
  BYTE v = 0x7F;
  EXPECT_EQ(SafeArrayPutElement(psa, &i, &v), S_OK);
  i = 4;
  EXPECT_EQ(SafeArrayPutElement(psa, &i, &v), DISP_E_BADINDEX);
  void* data;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  // The data pointer counts from 0 whatever the lower bound is: index 3 lies at offset 3 - 1 = 2.
  EXPECT_EQ(static_cast<BYTE*>(data)[2], 0x7F);
  // SafeArrayAccessData holds a lock, so the destruction is refused and the array stays usable. It
  // succeeds below only after the matching unaccess.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  SafeArrayUnaccessData(psa);
  VARTYPE vt;
  SafeArrayGetVartype(psa, &vt);
  EXPECT_EQ(vt, VT_UI1);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);

  // Two dimensions: bounds are given first dimension first.
  SAFEARRAYBOUND two[2] = {{2, 0}, {3, 10}};
  SAFEARRAY* m = SafeArrayCreate(VT_I4, 2, two);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(SafeArrayGetDim(m), 2u);
  EXPECT_EQ(SafeArrayGetUBound(m, 1, &hi), S_OK);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(SafeArrayGetLBound(m, 2, &lo), S_OK);
  EXPECT_EQ(lo, 10);
  // The last element in both dimensions: the first runs from 0 to 1, the second from 10 to 12.
  // Indices are given in the same order as the bounds.
  LONG at[2] = {1, 12};
  LONG x = 42, y = 0;
  EXPECT_EQ(SafeArrayPutElement(m, at, &x), S_OK);
  EXPECT_EQ(SafeArrayGetElement(m, at, &y), S_OK);
  EXPECT_EQ(y, 42);
  SafeArrayDestroy(m);
}

// A descriptor over the caller's storage: read and copied like any array, and its
// destruction leaves the storage alone.
TEST(SafeArray, DescriptorOverStorageOfTheCaller) {
  SAFEARRAY* psa = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_UI1, 1, &psa), S_OK);
  static const BYTE kData[] = {1, 2, 3};
  // The descriptor comes without bounds or data, so both are set before any element is read. With
  // a single dimension the reversed order of rgsabound does not matter.
  psa->rgsabound[0] = {3, 0};
  // The cast only satisfies the field's type. The array is read and never written through psa,
  // because kData is const.
  psa->pvData = const_cast<BYTE*>(kData);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 1u);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  LONG i = 2;
  BYTE b = 0;
  EXPECT_EQ(SafeArrayGetElement(psa, &i, &b), S_OK);
  EXPECT_EQ(b, 3);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  EXPECT_NE(copy->pvData, psa->pvData);
  EXPECT_EQ(memcmp(copy->pvData, kData, 3), 0);
  SafeArrayDestroy(copy);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, kData);
  // A lock protects a bare descriptor too. The refused call leaves psa valid, so it can be
  // unlocked and then destroyed.
  EXPECT_EQ(SafeArrayDestroyDescriptor(psa), DISP_E_ARRAYISLOCKED);
  SafeArrayUnaccessData(psa);
  EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);
}

TEST(SafeArray, VariantElementsAreDeepCopied) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT s;
  VariantInit(&s);
  s.vt = VT_BSTR;
  s.bstrVal = SysAllocString(OLESTR("text"));
  LONG i = 1;
  EXPECT_EQ(SafeArrayPutElement(psa, &i, &s), S_OK);
  // The array made its own copy of the string when the element was put, so the local one is freed
  // here. Destroying psa before reading from copy shows in the same way that the two arrays share
  // no string.
  VariantClear(&s);
  SAFEARRAY* copy = nullptr;
  EXPECT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  SafeArrayDestroy(psa);
  VARIANT got;
  VariantInit(&got);
  EXPECT_EQ(SafeArrayGetElement(copy, &i, &got), S_OK);
  EXPECT_EQ(got.vt, VT_BSTR);
  EXPECT_EQ(std::basic_string<OLECHAR>(got.bstrVal), OLESTR("text"));
  VariantClear(&got);
  SAFEARRAYBOUND grown{5, 0};
  EXPECT_EQ(SafeArrayRedim(copy, &grown), S_OK);
  // One element from 0 keeps index 0 alone, so the string at index 1 falls outside the new bounds.
  SAFEARRAYBOUND shrunk{1, 0};
  EXPECT_EQ(SafeArrayRedim(copy, &shrunk), S_OK);  // frees the string element
  SafeArrayDestroy(copy);
}

// The result owns its string. Returning or copying the VARIANT struct copies just the pointer, so
// exactly one holder may pass it to VariantClear.
VARIANT Str(const OLECHAR* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}
VARIANT Num(double d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}

// Halves round to the even neighbour, so 2.5 and -2.5 give 2 and -2 but 3.5 gives 4. Four hex
// digits are read as a 16-bit integer, which makes "&HFFFF" -1. An empty string is a type
// mismatch, and 2147483648, one above the largest LONG, overflows.
TEST(VariantChangeType, ToLong) {
  struct Case {
    VARIANT in;
    HRESULT hr;
    LONG out;
  } cases[] = {
      {Str(OLESTR("932")), S_OK, 932},
      {Str(OLESTR("  -12 ")), S_OK, -12},
      {Str(OLESTR("&H10")), S_OK, 16},
      {Str(OLESTR("&HFFFF")), S_OK, -1},
      {Str(OLESTR("1e3")), S_OK, 1000},
      {Str(OLESTR("2.5")), S_OK, 2},
      {Str(OLESTR("3.5")), S_OK, 4},
      {Str(OLESTR("abc")), DISP_E_TYPEMISMATCH, 0},
      {Str(OLESTR("")), DISP_E_TYPEMISMATCH, 0},
      {Str(OLESTR("99999999999")), DISP_E_OVERFLOW, 0},
      {Num(-2.5), S_OK, -2},
      {Num(2147483647.0), S_OK, 2147483647},
      {Num(2147483648.0), DISP_E_OVERFLOW, 0},
      {Num(NAN), DISP_E_OVERFLOW, 0},
  };
  for (Case& c : cases) {
    VARIANT out;
    VariantInit(&out);
    // Windows: "&HFFFF" is 65535 (a long, not an integer's -1), NaN converts (S_OK).
    const bool windowsDiffers = kOnWindows && ((c.in.vt == VT_BSTR && c.in.bstrVal[0] == '&' &&
                                                c.in.bstrVal[3] == 'F') ||
                                               (c.in.vt == VT_R8 && std::isnan(c.in.dblVal)));
    if (windowsDiffers) {
      // The table allocated its strings for every case, so a skipped one still has to free its
      // input.
      VariantClear(&c.in);
      continue;
    }
    EXPECT_EQ(VariantChangeType(&out, &c.in, 0, VT_I4), c.hr);
    // For a case that must fail, the 0 in the table is a filler and out is not compared.
    if (c.hr == S_OK) {
      EXPECT_EQ(out.vt, VT_I4);
      EXPECT_EQ(out.lVal, c.out);
    }
    VariantClear(&out);
    VariantClear(&c.in);
  }
}

TEST(VariantChangeType, ToStringAndSpecialSources) {
  // Takes the VARIANT by value and clears it, so a string passed in is used up by the call. A
  // boolean owns nothing, which is why b can be used again after asText(b).
  auto asText = [](VARIANT in) {
    VARIANT out;
    VariantInit(&out);
    // The marker tells a failed conversion from one that gives an empty string: below, VT_EMPTY
    // yields "" while VT_NULL leaves the marker.
    std::basic_string<OLECHAR> s = OLESTR("<fail>");
    if (VariantChangeType(&out, &in, 0, VT_BSTR) == S_OK) s = out.bstrVal ? out.bstrVal : OLESTR("");
    VariantClear(&out);
    VariantClear(&in);
    return s;
  };
  VARIANT b;
  VariantInit(&b);
  b.vt = VT_BOOL;
  b.boolVal = VARIANT_TRUE;
  // Its number, "True" or "False" only with VARIANT_ALPHABOOL, on both sides.
  EXPECT_EQ(asText(b), OLESTR("-1"));
  // Unlike asText it does not clear its input, so it suits only values that own nothing, such as
  // the booleans here.
  auto withWords = [](VARIANT in) {
    VARIANT out;
    VariantInit(&out);
    std::basic_string<OLECHAR> s = OLESTR("<fail>");
    if (VariantChangeType(&out, &in, VARIANT_ALPHABOOL, VT_BSTR) == S_OK) s = out.bstrVal ? out.bstrVal : OLESTR("");
    VariantClear(&out);
    return s;
  };
  EXPECT_EQ(withWords(b), OLESTR("True"));
  VARIANT no = b;
  no.boolVal = VARIANT_FALSE;
  EXPECT_EQ(asText(no), OLESTR("0"));
  EXPECT_EQ(withWords(no), OLESTR("False"));
  VARIANT i;
  VariantInit(&i);
  i.vt = VT_I4;
  i.lVal = -42;
  EXPECT_EQ(asText(i), OLESTR("-42"));
  EXPECT_EQ(asText(Num(0.5)), OLESTR("0.5"));
  EXPECT_EQ(asText(Num(1e20)), OLESTR("1E+20"));
  // Infinities and NaNs are formatted as Windows' runtime writes them. (Wine writes
  // "INF", "-INF", "NAN", "-NAN(IND)".)
  if (!kOnWindows) {
    const double inf = std::numeric_limits<double>::infinity();
    // The text depends on the sign and on the kind of NaN: a positive quiet one is 1.#QNAN, a
    // negative quiet one -1.#IND, and a signaling one 1.#SNAN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(asText(Num(inf)), OLESTR("1.#INF"));
    EXPECT_EQ(asText(Num(-inf)), OLESTR("-1.#INF"));
    EXPECT_EQ(asText(Num(nan)), OLESTR("1.#QNAN"));
    EXPECT_EQ(asText(Num(-nan)), OLESTR("-1.#IND"));
    EXPECT_EQ(asText(Num(std::numeric_limits<double>::signaling_NaN())), OLESTR("1.#SNAN"));
    VARIANT f;
    VariantInit(&f);
    f.vt = VT_R4;
    f.fltVal = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(asText(f), OLESTR("-1.#INF"));
  }
  VARIANT e;
  VariantInit(&e);
  EXPECT_EQ(asText(e), OLESTR(""));
  VARIANT n;
  VariantInit(&n);
  n.vt = VT_NULL;
  EXPECT_EQ(asText(n), OLESTR("<fail>"));

  // A by-reference source is read through its reference.
  LONG target = 7;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  // ref only points at target, which must outlive it. It owns nothing and needs no VariantClear,
  // whereas out receives a new string and does.
  ref.plVal = &target;
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::basic_string<OLECHAR>(out.bstrVal), OLESTR("7"));
  VariantClear(&out);
}

TEST(Variant, CopyIsDeepAndClearFrees) {
  VARIANT a = Str(OLESTR("hello"));
  VARIANT c;
  VariantInit(&c);
  EXPECT_EQ(VariantCopy(&c, &a), S_OK);
  EXPECT_NE(c.bstrVal, a.bstrVal);
  // The source goes first, so the text compared next can only come from the copy's own string.
  VariantClear(&a);
  EXPECT_EQ(std::basic_string<OLECHAR>(c.bstrVal), OLESTR("hello"));
  EXPECT_EQ(VariantClear(&c), S_OK);
  EXPECT_EQ(c.vt, VT_EMPTY);
  VARIANT bad;
  VariantInit(&bad);
  // All the bits of VT_TYPEMASK set, a number that VARENUM gives to no type. VariantClear must
  // refuse it and not guess what to free.
  bad.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

}  // namespace
