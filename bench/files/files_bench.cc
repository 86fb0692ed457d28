// Driver for bench/files/readdir_sort.sh: runs ReadDir or Sort through the component as
// a script would, prints the result one entry a line, and reports the method's own time
// on standard error.
//
//   files_bench readdir PATTERN
//   files_bench sort FILE          (one string a line)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/script.h"

using namespace script;

namespace {

// Writes all of data[0, n) to standard output; false when that fails.
bool WriteAll(const char* data, size_t n) {
  while (n > 0) {
    ssize_t put = write(1, data, n);
    if (put < 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// A BSTR of the UTF-8 text s[0, n); null without memory. Converted straight into a
// string of n units (ASCII fills it exactly), remade at its length when it holds less.
BSTR LineBstr(const char* s, size_t n) {
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (!b || n == 0) return b;
  int units = MultiByteToWideChar(CP_UTF8, 0, s, static_cast<int>(n), b, static_cast<int>(n));
  if (units == static_cast<int>(n)) return b;
  BSTR exact = SysAllocStringLen(b, static_cast<UINT>(units > 0 ? units : 0));
  SysFreeString(b);
  return exact;
}

// sort FILE, as a careful script host does it: the file read a piece at a time into one
// BSTR a line, the strings handed over in an array of variants, Sort called on it by
// reference, the sorted lines written through a small buffer, the array freed at the end.
int SortFile(Script& yz, const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 1;
  // The array grows as the lines come, its size doubled each time it is full (ReDim
  // Preserve), and is cut to the number of lines at the end.
  Ref ref;
  ref.target.v.vt = VT_ARRAY | VT_VARIANT;
  ref.target.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  SAFEARRAY* psa = ref.target.v.parray;
  if (!psa) return 1;
  size_t lines = 0;
  auto resize = [&](size_t n) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(n), 0};
    if (FAILED(SafeArrayRedim(psa, &bound))) exit(1);
  };
  auto keep = [&](BSTR b) {
    if (lines == psa->rgsabound[0].cElements) resize(lines ? lines * 2 : 4096);
    VARIANT& e = static_cast<VARIANT*>(psa->pvData)[lines++];
    e.vt = VT_BSTR;
    e.bstrVal = b;
  };
  std::vector<char> buf(1 << 18);
  size_t held = 0;  // bytes of an unfinished line at the front of buf
  for (;;) {
    if (held == buf.size()) buf.resize(buf.size() * 2);  // a line longer than the buffer
    ssize_t got = read(fd, buf.data() + held, buf.size() - held);
    if (got < 0) return 1;
    if (got == 0) break;
    const char* at = buf.data();
    const char* end = buf.data() + held + got;
    for (const char* nl; (nl = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at))));) {
      keep(LineBstr(at, static_cast<size_t>(nl - at)));
      at = nl + 1;
    }
    held = static_cast<size_t>(end - at);
    memmove(buf.data(), at, held);
  }
  close(fd);
  if (held) keep(LineBstr(buf.data(), held));
  std::vector<char>().swap(buf);
  resize(lines);
  auto* e = static_cast<VARIANT*>(psa->pvData);

  auto start = std::chrono::steady_clock::now();
  Value t = yz.Call("Sort", {Long(0), Long(0), Long(0)}, {{0, &ref}});
  double methodMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (t.Long() < 0) return 1;

  std::vector<char> out(1 << 16);
  size_t used = 0;
  for (size_t i = 0; i < lines; ++i) {
    // The strings are read in the array's order, wherever they lie: ask for the next
    // ones early.
    if (i + 8 < lines) {
      const char* next = reinterpret_cast<const char*>(e[i + 8].bstrVal) - 4;
      __builtin_prefetch(next);
      __builtin_prefetch(next + 64);  // most texts reach into a second cache line
    }
    BSTR b = e[i].vt == VT_BSTR ? e[i].bstrVal : nullptr;
    const size_t units = SysStringLen(b);
    if (units * 3 + 1 > out.size() - used) {
      if (!WriteAll(out.data(), used)) return 1;
      used = 0;
      if (units * 3 + 1 > out.size()) out.resize(units * 3 + 1);
    }
    int n = units ? WideCharToMultiByte(CP_UTF8, 0, b, static_cast<int>(units), out.data() + used,
                                        static_cast<int>(out.size() - used), nullptr, nullptr)
                  : 0;
    used += static_cast<size_t>(n > 0 ? n : 0);
    out[used++] = '\n';
  }
  if (!WriteAll(out.data(), used)) return 1;
  fprintf(stderr, "method_ms %.1f\n", methodMs);
  return 0;  // the array is freed with ref
}

}  // namespace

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
    return SortFile(yz, argv[2]);
  } else {
    return 2;
  }
  fwrite(out.data(), 1, out.size(), stdout);
  fprintf(stderr, "method_ms %.1f\n", methodMs);
  return 0;
}
