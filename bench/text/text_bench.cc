// The MD5 digest and the mail library's Base64 coder on buffers in memory.
#include <benchmark/benchmark.h>

#include <string>

#include "libs/yzsmtp/yzsmtp.h"
#include "text/md5.h"

namespace {

// Times MD5 and both directions of Base64 on pseudo-random bytes from Data. Its generator starts
// from a fixed seed, so every run works on the same input. Buffers are prepared before the loops,
// and throughput counts raw bytes, even when decoding.
std::string Data(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 1;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  return s;
}

void BM_Md5(benchmark::State& state) {
  std::string data = Data(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // A new object for each digest, so the 64-byte figure includes setup and finishing.
    Md5 md5;
    md5.Update(data.data(), data.size());
    uint8_t digest[16];
    md5.Final(digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(64)->Arg(1024)->Arg(1 << 20);

void BM_Base64Encode(benchmark::State& state) {
  std::string data = Data(static_cast<size_t>(state.range(0)));
  // Base64 turns 3 bytes into 4 characters: 51 bytes need 68, and 110 are reserved.
  std::string out(data.size() * 2 + 8, '\0');
  for (auto _ : state)
    benchmark::DoNotOptimize(YzBase64(YZ_BASE64_ENCODE, data.data(), data.size(), out.data(), out.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(51)->Arg(1 << 20);

void BM_Base64Decode(benchmark::State& state) {
  std::string data = Data(static_cast<size_t>(state.range(0)));
  std::string code(data.size() * 2 + 8, '\0');
  // Cut to the returned length, so the decoder is not fed the unused zeros.
  code.resize(YzBase64(YZ_BASE64_ENCODE, data.data(), data.size(), code.data(), code.size()));
  std::string out(data.size() + 8, '\0');
  for (auto _ : state)
    benchmark::DoNotOptimize(YzBase64(YZ_BASE64_DECODE, code.data(), code.size(), out.data(), out.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(51)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
