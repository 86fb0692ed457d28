// Driver for bench/files/readdir_sort.sh: runs ReadDir or Sort through the component as
// a script would, prints the result one entry a line, and reports the method's own time
// on standard error.
//
//   files_bench readdir PATTERN
//   files_bench sort FILE          (one string a line)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/script.h"

using namespace script;

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: files_bench readdir PATTERN | files_bench sort FILE\n");
    return 2;
  }
  std::string mode = argv[1];
  Script yz("Yorozu");
  std::string out;
  auto start = std::chrono::steady_clock::now();
  double methodMs = 0;
  if (mode == "readdir") {
    Value r = yz.Call("ReadDir", {Text(argv[2])});
    methodMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (const std::string& s : r.Texts()) out += s + "\n";
  } else if (mode == "sort") {
    // As a script host would: the file read at once, one BSTR a line, the sorted array
    // printed through one buffer with one conversion per element.
    std::string text;
    if (FILE* f = fopen(argv[2], "rb")) {
      char chunk[1 << 16];
      for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
      fclose(f);
    } else {
      return 1;
    }
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (!text.empty() && text.back() != '\n') ++lines;
    Ref ref;
    ref.target.v.vt = VT_ARRAY | VT_VARIANT;
    ref.target.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(lines));
    auto* e = static_cast<VARIANT*>(ref.target.v.parray->pvData);
    std::vector<OLECHAR> wide;
    for (size_t i = 0, at = 0; i < lines; ++i) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      int n = static_cast<int>(end - at);
      wide.resize(static_cast<size_t>(n) + 1);
      int units = n ? MultiByteToWideChar(CP_UTF8, 0, text.data() + at, n, wide.data(), n) : 0;
      e[i].vt = VT_BSTR;
      e[i].bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(units > 0 ? units : 0));
      at = end + 1;
    }
    start = std::chrono::steady_clock::now();
    Value t = yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, &ref}});
    methodMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (t.Long() < 0) return 1;
    out.reserve(text.size() + lines);
    for (size_t i = 0; i < lines; ++i) {
      UINT units = SysStringLen(e[i].bstrVal);
      size_t at = out.size();
      out.resize(at + units * 3 + 1);
      int got = units ? WideCharToMultiByte(CP_UTF8, 0, e[i].bstrVal, static_cast<int>(units), out.data() + at,
                                            static_cast<int>(units * 3), nullptr, nullptr)
                      : 0;
      out.resize(at + static_cast<size_t>(got > 0 ? got : 0));
      out.push_back('\n');
    }
  } else {
    return 2;
  }
  fwrite(out.data(), 1, out.size(), stdout);
  fprintf(stderr, "method_ms %.1f\n", methodMs);
  return 0;
}
