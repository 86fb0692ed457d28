// Driver for bench/files/readdir_sort.sh: runs ReadDir or Sort through the component as
// a script would, prints the result one entry a line, and reports the method's own time
// on standard error.
//
//   files_bench readdir PATTERN
//   files_bench sort FILE          (one string a line)
#include <chrono>
#include <cstdio>
#include <fstream>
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
    std::ifstream f(argv[2], std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    Ref ref;
    ref.target.v.vt = VT_ARRAY | VT_VARIANT;
    ref.target.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(lines.size()));
    auto* e = static_cast<VARIANT*>(ref.target.v.parray->pvData);
    for (size_t i = 0; i < lines.size(); ++i) {
      e[i].vt = VT_BSTR;
      e[i].bstrVal = Utf8Bstr(lines[i]);
    }
    start = std::chrono::steady_clock::now();
    Value t = yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, &ref}});
    methodMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (t.Long() < 0) return 1;
    for (size_t i = 0; i < lines.size(); ++i) out += Utf8Of(e[i].bstrVal) + "\n";
  } else {
    return 2;
  }
  fwrite(out.data(), 1, out.size(), stdout);
  fprintf(stderr, "method_ms %.1f\n", methodMs);
  return 0;
}
