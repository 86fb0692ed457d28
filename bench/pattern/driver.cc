// Times one pattern method called late bound on the component, as a script calls it
// (argument and result conversions included), and prints the median of the runs.
//
//   yzpattern_bench fgrep   FILE EXPR RUNS      FGrep(FILE, EXPR, 2^31-1)
//   yzpattern_bench replace FILE EXPR RUNS      Replace(EXPR, text of FILE)
//   yzpattern_bench split   FILE EXPR RUNS      Split(EXPR, text of FILE)
//   yzpattern_bench strconv FILE CONV RUNS      StrConv(text of FILE, CONV)
//
// FILE is Shift_JIS; its text is made once, before the runs. Output: one line
// "median_seconds count" (count: hits, pieces, or result characters).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/script.h"

using namespace script;

namespace {

Value SjisText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int n = MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  Value v;
  v.v.vt = VT_BSTR;
  v.v.bstrVal = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()), v.v.bstrVal, n);
  return v;
}

// Calls a method late bound with args in script order; the arguments are passed as
// they are (a script host does not copy a string it hands over).
Value Call(IDispatch* disp, const char* name, std::vector<VARIANT> args) {
  Value r;
  BSTR n = Utf8Bstr(name);
  DISPID id;
  r.hr = disp->GetIDsOfNames(IID_NULL, &n, 1, 0, &id);
  SysFreeString(n);
  if (FAILED(r.hr)) return r;
  std::vector<VARIANT> rgvarg(args.rbegin(), args.rend());
  DISPPARAMS p{rgvarg.data(), nullptr, static_cast<UINT>(rgvarg.size()), 0};
  UINT argErr = 0;
  r.hr = disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, &r.v, nullptr, &argErr);
  return r;
}

size_t Count(const Value& v) {
  if (v.vt() == (VT_ARRAY | VT_VARIANT)) return v.v.parray->rgsabound[0].cElements;
  if (v.vt() == VT_BSTR) return SysStringLen(v.v.bstrVal);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: yzpattern_bench fgrep|replace|split|strconv FILE EXPR|CONV RUNS\n");
    return 2;
  }
  const std::string what = argv[1], file = argv[2], arg = argv[3];
  const int runs = std::max(1, atoi(argv[4]));
  Script yz("Yorozu");
  yz.Put("CodePage", Long(932));
  if (what != "fgrep" && what != "replace" && what != "split" && what != "strconv") return 2;
  const Value text = what == "fgrep" ? Value() : SjisText(file);
  const Value fileText = Text(file), argText = Text(arg);
  std::vector<double> times;
  size_t count = 0;
  for (int i = 0; i < runs; ++i) {
    // Made in place: copying a Value would copy every string of an array result.
    auto t0 = std::chrono::steady_clock::now();
    const Value r = [&]() {
      if (what == "fgrep") return Call(yz.get(), "FGrep", {fileText.v, argText.v, Long(0x7FFFFFFF).v});
      if (what == "replace") return Call(yz.get(), "Replace", {argText.v, text.v});
      if (what == "split") return Call(yz.get(), "Split", {argText.v, text.v});
      return Call(yz.get(), "StrConv", {text.v, Long(atoi(arg.c_str())).v});
    }();
    auto t1 = std::chrono::steady_clock::now();
    if (FAILED(r.hr) || (r.vt() == VT_BSTR && what != "replace" && what != "strconv")) {
      fprintf(stderr, "%s failed: hr %d, %s\n", what.c_str(), static_cast<int>(r.hr), r.Text().c_str());
      return 1;
    }
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
    count = Count(r);
  }
  std::sort(times.begin(), times.end());
  printf("%.6f %zu\n", times[times.size() / 2], count);
  return 0;
}
