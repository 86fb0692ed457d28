// Timing of Form on large bodies against a plain memmem scan of the same body (the
// physical limit of one pass over it), in one run:
//   - a field that sits behind a 100 MB file part: the first call (empty cache) and
//     later calls on the same body (offsets from the cache);
//   - 200 fields read one after the other from a 10 MB body: a first round, later
//     rounds, and, to show what the cache saves, a round with the cache emptied before
//     every call.
// Prints the median of several runs, MB/s of the body, and the ratio to memmem.
//
//   form_bench [--quick]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/boundary.h"
#include "core/objects.h"
#include "form/offset_cache.h"
#include "platform/oleauto.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kDelimiter = "--------------------------4c1f0d39a7e2b58c";

double MedianSeconds(int runs, const std::function<void()>& work) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

struct Body {
  VARIANT v;
  size_t size;
  explicit Body(const std::string& bytes) : size(bytes.size()) {
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    memcpy(v.parray->pvData, bytes.data(), bytes.size());
  }
  ~Body() { VariantClear(&v); }
  const BYTE* data() const { return static_cast<const BYTE*>(v.parray->pvData); }
};

BSTR Name(const std::string& s) {
  std::basic_string<OLECHAR> u(s.begin(), s.end());
  return SysAllocStringLen(u.data(), static_cast<UINT>(u.size()));
}

std::string Part(const std::string& name, const std::string& value, const char* filename = nullptr) {
  std::string h = kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
  if (filename) h += std::string("; filename=\"") + filename + "\"\r\nContent-Type: application/octet-stream";
  return h + "\r\n\r\n" + value + "\r\n";
}

std::string RandomBytes(size_t n, uint64_t seed) {
  std::string s(n, '\0');
  uint64_t x = seed;
  for (size_t i = 0; i + 8 <= n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    memcpy(&s[i], &x, 8);
  }
  return s;
}

// memmem is declared pure: the count goes to a volatile so that the scan is not dropped.
volatile size_t gFound;

void MemmemScan(const Body& b) {
  size_t found = 0;
  const BYTE* p = b.data();
  const BYTE* end = p + b.size;
  while (p < end) {
    const void* hit = memmem(p, static_cast<size_t>(end - p), kDelimiter.data(), kDelimiter.size());
    if (!hit) break;
    ++found;
    p = static_cast<const BYTE*>(hit) + kDelimiter.size();
  }
  gFound = found;
}

// Form's result: its length in UTF-16 units, and its first unit.
size_t CallForm(Yorozu& yz, const Body& b, BSTR name, OLECHAR* first = nullptr) {
  BSTR out = nullptr;
  yz.Form(b.v, name, 0, &out);
  size_t n = out ? SysStringLen(out) : 0;
  if (first) *first = n ? out[0] : 0;
  SysFreeString(out);
  return n;
}

void Row(const char* what, double seconds, size_t bytes, double memmemSeconds, const char* note = "") {
  double mbs = static_cast<double>(bytes) / 1e6 / seconds;
  const char* unit = seconds < 1e-3 ? "us" : "ms";
  double shown = seconds < 1e-3 ? seconds * 1e6 : seconds * 1e3;
  printf("  %-52s %10.2f %s %12.0f MB/s %9.2fx memmem %s\n", what, shown, unit, mbs,
         memmemSeconds / seconds, note);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
  int runs = quick ? 3 : 7;
  size_t bigSize = quick ? 20'000'000 : 100'000'000;

  // A field behind a large file part.
  {
    std::string bytes = Part("title", "upload") + Part("file", RandomBytes(bigSize, 88172645463325252ull), "big.bin") +
                        Part("after", "the field after the file") + kDelimiter + "--\r\n";
    Body b(bytes);
    BSTR name = Name("after");
    printf("Form of a field behind a %zu MB file part (body %.1f MB), median of %d\n", bigSize / 1'000'000,
           static_cast<double>(b.size) / 1e6, runs);
    double mm = MedianSeconds(runs, [&] { MemmemScan(b); });
    Row("memmem scan of the body", mm, b.size, mm);
    double first = MedianSeconds(runs, [&] {
      Yorozu yz;
      OLECHAR c;
      if (CallForm(yz, b, name, &c) != 24 || c != OLESTR('t')) abort();
    });
    Row("Form, first call on the body (empty cache)", first, b.size, mm);
    Yorozu warm;
    CallForm(warm, b, name);
    double later = MedianSeconds(runs * 100, [&] { CallForm(warm, b, name); });
    Row("Form, later calls on the same body (cache hit)", later, b.size, mm, "(no rescan)");
    SysFreeString(name);
  }

  // 200 fields read one after the other.
  {
    const int fields = 200;
    size_t valueSize = 10'000'000 / fields - 100;
    std::string bytes;
    std::string letters = RandomBytes(valueSize, 0x9E3779B97F4A7C15ull);
    for (char& c : letters) c = static_cast<char>('a' + (static_cast<unsigned char>(c) % 26));
    for (int i = 0; i < fields; ++i) {
      letters[0] = static_cast<char>('A' + i % 26);
      bytes += Part("f" + std::to_string(i), letters);
    }
    bytes += kDelimiter + "--\r\n";
    Body b(bytes);
    std::vector<BSTR> names;
    for (int i = 0; i < fields; ++i) names.push_back(Name("f" + std::to_string(i)));
    printf("\n%d fields read one after the other from a %.1f MB body, median of %d\n", fields,
           static_cast<double>(b.size) / 1e6, runs);
    double mm = MedianSeconds(runs, [&] { MemmemScan(b); });
    Row("memmem scan of the body", mm, b.size, mm);
    auto round = [&](Yorozu& yz, bool empty) {
      for (int i = 0; i < fields; ++i) {
        if (empty) FormOffsetsOf(yz).Reset(nullptr, 0, 0);
        OLECHAR c;
        if (CallForm(yz, b, names[i], &c) != valueSize || c != OLESTR('A') + i % 26) abort();
      }
    };
    double first = MedianSeconds(runs, [&] {
      Yorozu yz;
      round(yz, false);
    });
    Row("200 x Form, first round (cache filled as it goes)", first, b.size, mm);
    Yorozu warm;
    round(warm, false);
    double later = MedianSeconds(runs, [&] { round(warm, false); });
    Row("200 x Form, later rounds (cache hit)", later, b.size, mm, "(no rescan)");
    double none = MedianSeconds(quick ? 1 : 3, [&] {
      Yorozu yz;
      round(yz, true);
    });
    Row("200 x Form, cache emptied before every call", none, b.size, mm, "(rescans)");
    // The part of a round that is not the search: converting 200 values to BSTRs.
    double strings = MedianSeconds(runs, [&] {
      for (int i = 0; i < fields; ++i) SysFreeString(NarrowPieceToBstr(letters.data(), letters.size(), 932));
    });
    Row("  for scale: 200 values converted to BSTRs alone", strings, b.size, mm);
    for (BSTR n : names) SysFreeString(n);
  }
  return 0;
}
