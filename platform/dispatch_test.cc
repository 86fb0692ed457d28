// Late binding over a table: argument order, coercion, defaults, references, errors,
// and the type information generated from the same list.
#include "platform/dispatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row for each callable member: DISPID, kind, script name, C++ method, parameters. The list is
// expanded twice, into the declarations of ITest and into the rows of kMembers, so a change here
// reaches both. Row order counts: the type information test reads Echo at index 0.
#define TEST_MEMBERS(M)                                                                   \
  M(1, FUNC, Echo, Echo, ((IN, BSTR, text), (OPT, LONG, times, 2), (RETVAL, BSTR, pVal))) \
  M(2, FUNC, Swap, Swap, ((INOUT, VARIANT, a), (OUT, VARIANT, b), (RETVAL, LONG, pVal)))  \
  M(3, PROPGET, Value, get_Value, ((RETVAL, LONG, pVal)))                                 \
  M(3, PROPPUT, Value, put_Value, ((IN, LONG, v)))                                        \
  M(4, FUNC, Label, Label, ((IN, VARIANT, v), (OPT, BSTR, label, ""), (RETVAL, VARIANT, pVal))) \
  M(5, FUNC, Fail, Fail, ((IN, LONG, code)))

struct ITest : IDispatch {
  TEST_MEMBERS(YZ_DECLARE_MEMBER)
};

const IID IID_ITest = {0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};

// The comma after each expansion makes the rows a brace initialiser list.
#define TEST_INFO(...) YZ_MEMBER_INFO(ITest, __VA_ARGS__),
const MemberInfo kMembers[] = {TEST_MEMBERS(TEST_INFO)};
// The row count comes from the array, so it follows the list. The two prefixes go before member
// names in the documentation text, as in "property Value".
const InterfaceInfo kInfo = {"ITest", "ITest Interface", &IID_ITest, kMembers,
                             static_cast<int>(sizeof kMembers / sizeof kMembers[0]),
                             "method ", "property ", nullptr};

// The fixture holds this object by value, so the reference counts are constants and Release
// deletes nothing. The IDispatch methods refuse because the tests hand table and object straight
// to DispInvoke.
class TestObject final : public ITest {
 public:
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  STDMETHOD(Echo)(BSTR text, LONG times, BSTR* pVal) override {
    std::basic_string<OLECHAR> s;
    // A null BSTR counts as empty text, and times of zero or less gives an empty result.
    for (LONG i = 0; i < times; ++i) s += text ? text : OLESTR("");
    *pVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return S_OK;
  }
  // The order matters: a's type is read and its value copied to b before a is cleared. VariantCopy
  // frees what b held, so b must come in as a valid VARIANT.
  STDMETHOD(Swap)(VARIANT* a, VARIANT* b, LONG* pVal) override {
    *pVal = a->vt;
    VariantCopy(b, a);
    VariantClear(a);
    a->vt = VT_I4;
    a->lVal = 99;
    return S_OK;
  }
  STDMETHOD(get_Value)(LONG* pVal) override {
    *pVal = value;
    return S_OK;
  }
  STDMETHOD(put_Value)(LONG v) override {
    value = v;
    return S_OK;
  }
  // The digit after the colon shows the type in which v arrived: VT_I4 is 3, so Long(1) gives
  // ":3".
  STDMETHOD(Label)(VARIANT v, BSTR label, VARIANT* pVal) override {
    pVal->vt = VT_BSTR;
    std::basic_string<OLECHAR> s = std::basic_string<OLECHAR>(label) + OLESTR(":") + std::basic_string<OLECHAR>(1, static_cast<OLECHAR>('0' + v.vt % 10));
    pVal->bstrVal = SysAllocString(s.c_str());
    return S_OK;
  }
  // Hands its argument back as the HRESULT, so a test can choose the failure.
  STDMETHOD(Fail)(LONG code) override { return code; }
  LONG value = 5;
};

struct Arg {
  VARIANT v;
  Arg() { VariantInit(&v); }
};
VARIANT Long(LONG n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}
// The VARIANT owns a new BSTR. Call frees it when it is passed by value; elsewhere the test clears
// it.
VARIANT Text(const OLECHAR* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}
// Automation's mark for an argument that has a place in the list but no value.
VARIANT Missing() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

class Dispatch : public ::testing::Test {
 protected:
  // args in script order; returns the HRESULT, result in result_.
  HRESULT Call(DISPID id, std::vector<VARIANT> args, WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
    // DISPPARAMS holds arguments last first: Echo("ab", 3) becomes rg[0] = 3, rg[1] = "ab". These
    // are shallow copies that share their BSTRs with args, so only one of the two vectors may be
    // cleared.
    std::vector<VARIANT> rg(args.rbegin(), args.rend());
    DISPPARAMS p{rg.data(), nullptr, static_cast<UINT>(rg.size()), 0};
    VariantClear(&result_);
    // A value that is no real index, so that a reported index 0 can be told from an untouched
    // variable.
    argErr_ = 1234;
    HRESULT hr = DispInvoke(kInfo, static_cast<ITest*>(&obj_), id, flags, &p, &result_, nullptr, &argErr_);
    // By-reference arguments point at the test's own variants, which the test still reads and then
    // clears itself.
    for (VARIANT& a : args)
      if (!(a.vt & VT_BYREF)) VariantClear(&a);
    return hr;
  }
  std::basic_string<OLECHAR> ResultText() { return result_.vt == VT_BSTR ? result_.bstrVal : OLESTR("<not text>"); }
  void TearDown() override { VariantClear(&result_); }
  TestObject obj_;
  // Zeroed means VT_EMPTY, which the first VariantClear in Call needs.
  VARIANT result_{};
  UINT argErr_ = 0;
};

TEST_F(Dispatch, ArgumentsCoercionAndDefaults) {
  EXPECT_EQ(Call(1, {Text(OLESTR("ab")), Long(3)}), S_OK);
  EXPECT_EQ(ResultText(), OLESTR("ababab"));
  EXPECT_EQ(Call(1, {Text(OLESTR("ab"))}), S_OK);  // optional omitted: default 2
  EXPECT_EQ(ResultText(), OLESTR("abab"));
  EXPECT_EQ(Call(1, {Text(OLESTR("ab")), Missing()}), S_OK);  // optional marked missing
  EXPECT_EQ(ResultText(), OLESTR("abab"));
  // The number becomes the text "7" and the text "1" the count 1, so "7" comes back once.
  EXPECT_EQ(Call(1, {Long(7), Text(OLESTR("1"))}), S_OK);  // both coerced
  EXPECT_EQ(ResultText(), OLESTR("7"));
  EXPECT_EQ(Call(4, {Long(1)}), S_OK);  // optional BSTR defaults to ""
  EXPECT_EQ(ResultText(), OLESTR(":3"));
}

TEST_F(Dispatch, Errors) {
  EXPECT_EQ(Call(1, {}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(1, {Text(OLESTR("a")), Long(1), Long(2)}), DISP_E_BADPARAMCOUNT);
  // The count is right here; it is the required text that is marked missing, hence a different
  // error from the empty call.
  EXPECT_EQ(Call(1, {Missing()}), DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(Call(1, {Text(OLESTR("a")), Text(OLESTR("many"))}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr_, 0u);  // rgvarg index: the last argument comes first
  EXPECT_EQ(Call(99, {}), DISP_E_MEMBERNOTFOUND);
  // Echo is a FUNC row, so a pure property read does not match it though the DISPID exists.
  EXPECT_EQ(Call(1, {Text(OLESTR("a"))}, DISPATCH_PROPERTYGET), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(5, {Long(E_FAIL)}), E_FAIL);  // the member's HRESULT as it is
  EXPECT_EQ(result_.vt, VT_EMPTY);
}

TEST_F(Dispatch, ByReferenceArguments) {
  VARIANT a = Text(OLESTR("in")), b = Long(3);  // b's old value is dropped ([out])
  VARIANT ra, rb;
  VariantInit(&ra);
  VariantInit(&rb);
  // Swap then works on a and b themselves, so its changes show after the call.
  ra.vt = rb.vt = VT_BYREF | VT_VARIANT;
  ra.pvarVal = &a;
  rb.pvarVal = &b;
  EXPECT_EQ(Call(2, {ra, rb}), S_OK);
  // Swap returns the type that a had on entry, before it became VT_I4.
  EXPECT_EQ(result_.lVal, VT_BSTR);
  EXPECT_EQ(a.vt, VT_I4);
  EXPECT_EQ(a.lVal, 99);
  ASSERT_EQ(b.vt, VT_BSTR);
  EXPECT_EQ(std::basic_string<OLECHAR>(b.bstrVal), OLESTR("in"));
  VariantClear(&a);
  VariantClear(&b);
  // Passed by value, the method works on a copy.
  EXPECT_EQ(Call(2, {Long(1), Long(2)}), S_OK);
}

TEST_F(Dispatch, PropertiesShareTheirDispid) {
  EXPECT_EQ(Call(3, {}), S_OK);
  EXPECT_EQ(result_.lVal, 5);
  VARIANT v = Text(OLESTR("12"));
  // A property put names its new value with this reserved DISPID, which Call does not do, so
  // DispInvoke is called directly. The text "12" also has to be coerced to LONG.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS p{&v, &put, 1, 1};
  EXPECT_EQ(DispInvoke(kInfo, static_cast<ITest*>(&obj_), 3, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr), S_OK);
  VariantClear(&v);
  EXPECT_EQ(obj_.value, 12);
}

TEST(DispatchNames, CaseInsensitiveWithParameters) {
  OLECHAR n0[] = OLESTR("ECHO"), n1[] = OLESTR("Times"), n2[] = OLESTR("nope");
  LPOLESTR names[] = {n0, n1};
  DISPID ids[2];
  EXPECT_EQ(DispGetIDsOfNames(kInfo, names, 2, ids), S_OK);
  // The first id is Echo's DISPID. The second is the zero-based position of "times" after "text",
  // which happens to be 1 as well.
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 1);
  LPOLESTR unknown[] = {n2};
  EXPECT_EQ(DispGetIDsOfNames(kInfo, unknown, 1, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST(DispatchTypeInfo, DescribesTheTable) {
  ITypeInfo* ti = nullptr;
  ASSERT_EQ(CreateTableTypeInfo(kInfo, &ti), S_OK);
  TYPEATTR* attr;
  ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
  // Value's get and put count separately: six functions over five DISPIDs.
  EXPECT_EQ(attr->cFuncs, 6);
  EXPECT_TRUE(attr->guid == IID_ITest);
  ti->ReleaseTypeAttr(attr);
  FUNCDESC* f;
  ASSERT_EQ(ti->GetFuncDesc(0, &f), S_OK);
  EXPECT_EQ(f->memid, 1);
  // The RETVAL parameter is not counted; it becomes the function's return type, BSTR.
  EXPECT_EQ(f->cParams, 2);
  EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_BSTR);
  EXPECT_EQ(f->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
  EXPECT_EQ(f->lprgelemdescParam[1].paramdesc.pparamdescex->varDefaultValue.lVal, 2);
  ti->ReleaseFuncDesc(f);
  BSTR doc = nullptr;
  EXPECT_EQ(ti->GetDocumentation(3, nullptr, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::basic_string<OLECHAR>(doc), OLESTR("property Value"));
  SysFreeString(doc);
  BSTR names[4];
  UINT count = 0;
  EXPECT_EQ(ti->GetNames(2, names, 4, &count), S_OK);
  // The member's own name, then "a" and "b"; the RETVAL has no entry.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::basic_string<OLECHAR>(names[1]), OLESTR("a"));
  for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
  ti->Release();
}

}  // namespace
