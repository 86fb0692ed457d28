// Speed of the 932 conversions against iconv (CP932 <-> UTF-16LE) on the same 1 MB of
// real Japanese Shift_JIS text, cut at a line end. Throughput is counted in bytes of the
// Shift_JIS text in both directions, so that the figures compare directly.
//
// Usage: bench_codepage [benchmark flags] [CORPUS]   (CORPUS: ja.sjis or its folder;
// default $YOROZU_CORPUS)
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

// Times Windows-style 932 conversions and iconv over one shared slice of text. The slice is loaded
// once into g_sjis, and its decoded form is kept in g_wide. SameResults must succeed before any
// benchmark runs: it fills g_wide, which the encoding loops read and the count-then-convert loop
// checks against. Each benchmark allocates its output buffer before its loop, so allocation stays
// out of the timing.
constexpr size_t kSlice = 1 << 20;

std::string g_sjis;
std::basic_string<OLECHAR> g_wide;

bool LoadSlice(std::string path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) path += "/ja.sjis";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bench_codepage: cannot read %s\n", path.c_str());
    return false;
  }
  g_sjis.resize(kSlice);
  in.read(g_sjis.data(), static_cast<std::streamsize>(kSlice));
  g_sjis.resize(static_cast<size_t>(in.gcount()));
  // A Shift_JIS trail byte is never 0x0A, so cutting just after the last newline cannot split a
  // two-byte character. With the last newline at index 7 of 10 bytes, 8 bytes stay.
  const size_t end = g_sjis.rfind('\n');
  if (end == std::string::npos) {
    std::fprintf(stderr, "bench_codepage: %s has no line end in its first 1 MB\n", path.c_str());
    return false;
  }
  g_sjis.resize(end + 1);
  return true;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() { iconv_close(cd_); }
  // Returns the bytes written, found from how far iconv lowered ol, or 0 when the conversion
  // fails. cap is in bytes, not UTF-16 units.
  size_t Run(const void* in, size_t n, void* out, size_t cap) {
    // The descriptor is reused for every iteration; this call puts it back in its initial state so
    // that no run depends on the one before.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* ip = static_cast<char*>(const_cast<void*>(in));
    char* op = static_cast<char*>(out);
    size_t il = n, ol = cap;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return 0;
    return cap - ol;
  }

 private:
  iconv_t cd_;
};

void SetBytes(benchmark::State& state) {
  // Call this after the timing loop, when the iteration count is final.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(g_sjis.size()));
}

void BM_Ours_SjisToUtf16(benchmark::State& state) {
  // One unit per input byte is always enough, as one- and two-byte characters each give one unit:
  // 3 bytes holding one of each give 2 units.
  std::vector<OLECHAR> out(g_sjis.size());
  for (auto _ : state) {
    int n = MultiByteToWideChar(932, 0, g_sjis.data(), static_cast<int>(g_sjis.size()),
                                out.data(), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

// As a string result crosses the boundary: count first, then convert.
void BM_Ours_SjisToUtf16_CountThenConvert(benchmark::State& state) {
  std::vector<OLECHAR> out(g_sjis.size());
  for (auto _ : state) {
    // A null buffer of size 0 asks only for the length, so the text is scanned twice per
    // iteration.
    int need = MultiByteToWideChar(932, 0, g_sjis.data(), static_cast<int>(g_sjis.size()),
                                   nullptr, 0);
    int n = MultiByteToWideChar(932, 0, g_sjis.data(), static_cast<int>(g_sjis.size()),
                                out.data(), need);
    if (n != static_cast<int>(g_wide.size())) {
      state.SkipWithError("count and conversion disagree");
      break;
    }
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

void BM_Iconv_SjisToUtf16(benchmark::State& state) {
  Iconv cv("UTF-16LE", "CP932");
  std::vector<OLECHAR> out(g_sjis.size());
  for (auto _ : state) {
    size_t n = cv.Run(g_sjis.data(), g_sjis.size(), out.data(), out.size() * 2);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

void BM_Ours_Utf16ToSjis(benchmark::State& state) {
  // Large enough because SameResults has shown that g_wide encodes back to exactly this many
  // bytes.
  std::vector<char> out(g_sjis.size());
  for (auto _ : state) {
    int n = WideCharToMultiByte(932, 0, g_wide.data(), static_cast<int>(g_wide.size()),
                                out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

void BM_Iconv_Utf16ToSjis(benchmark::State& state) {
  Iconv cv("CP932", "UTF-16LE");
  std::vector<char> out(g_sjis.size());
  for (auto _ : state) {
    size_t n = cv.Run(g_wide.data(), g_wide.size() * 2, out.data(), out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

BENCHMARK(BM_Ours_SjisToUtf16);
BENCHMARK(BM_Iconv_SjisToUtf16);
BENCHMARK(BM_Ours_SjisToUtf16_CountThenConvert);
BENCHMARK(BM_Ours_Utf16ToSjis);
BENCHMARK(BM_Iconv_Utf16ToSjis);

// Both converters must agree on the slice, or the timings compare different work.
bool SameResults() {
  std::vector<OLECHAR> wide(g_sjis.size());
  // With this flag invalid input fails with 0 instead of being replaced.
  const int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, g_sjis.data(),
                                    static_cast<int>(g_sjis.size()), wide.data(),
                                    static_cast<int>(wide.size()));
  std::vector<OLECHAR> ref(g_sjis.size());
  const size_t refBytes =
      Iconv("UTF-16LE", "CP932").Run(g_sjis.data(), g_sjis.size(), ref.data(), ref.size() * 2);
  // The n <= 0 test comes first because Run also gives 0 on failure, so two failures would
  // otherwise pass as agreement. For n = 500 units, iconv must have written 1000 bytes.
  if (n <= 0 || refBytes != static_cast<size_t>(n) * 2 ||
      !std::equal(wide.begin(), wide.begin() + n, ref.begin())) {
    std::fprintf(stderr, "bench_codepage: decoding differs from iconv on this text\n");
    return false;
  }
  g_wide.assign(wide.data(), static_cast<size_t>(n));
  std::vector<char> back(g_sjis.size());
  const int m = WideCharToMultiByte(932, 0, g_wide.data(), n, back.data(),
                                    static_cast<int>(back.size()), nullptr, nullptr);
  // The length is compared first, so a failed call's m never reaches the string constructor.
  if (m != static_cast<int>(g_sjis.size()) || std::string(back.data(), m) != g_sjis) {
    std::fprintf(stderr, "bench_codepage: encoding does not give the text back\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the benchmark flags it recognises from argv, which leaves the corpus path
  // at argv[1].
  benchmark::Initialize(&argc, argv);
  const char* path = argc > 1 ? argv[1] : std::getenv("YOROZU_CORPUS");
  if (path == nullptr || *path == '\0') {
    std::fprintf(stderr,
                 "bench_codepage: give the corpus (ja.sjis or its folder) as the argument "
                 "or in YOROZU_CORPUS\n");
    return 2;
  }
  if (!LoadSlice(path) || !SameResults()) return 1;
  std::fprintf(stderr, "bench_codepage: %zu bytes of Shift_JIS, %zu UTF-16 units\n",
               g_sjis.size(), g_wide.size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
