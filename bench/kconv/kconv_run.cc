// Times ConvertCode or DetectCode on one file, in process.
//
//   kconv_run convert INTYPE OUTTYPE INFILE [OUTFILE] [REPEAT]
//   kconv_run detect FILE [REPEAT]
//
// The file is mapped; each run is timed alone and the median of REPEAT runs (default 5)
// is printed as "seconds MB/s" (MB = 10^6 bytes of input). convert writes the output
// of the last run to OUTFILE when one is given ("-" for none); detect prints the code
// first.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kconv/convert.h"
#include "kconv/detect.h"

namespace {

struct Mapped {
  const char* data = nullptr;
  size_t size = 0;
};

Mapped MapFile(const char* path) {
  Mapped m;
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(path);
    exit(2);
  }
  m.size = static_cast<size_t>(st.st_size);
  if (m.size) {
    void* p = mmap(nullptr, m.size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) {
      perror("mmap");
      exit(2);
    }
    m.data = static_cast<const char*>(p);
  }
  close(fd);
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && !strcmp(argv[1], "convert")) {
    const int in = atoi(argv[2]), out = atoi(argv[3]);
    const int repeat = argc > 6 ? std::max(1, atoi(argv[6])) : 5;
    Mapped m = MapFile(argv[4]);
    std::vector<double> times;
    std::unique_ptr<char[]> result;
    size_t length = 0;
    for (int r = 0; r < repeat; ++r) {
      result.reset();  // the previous output is freed outside the timing
      const double t0 = Now();
      result = ConvertCode(m.data, m.size, in, out, &length, 932);
      // Touch nothing more: the conversion allocates and fills its output once.
      times.push_back(Now() - t0);
      if (!result) {
        fprintf(stderr, "conversion failed\n");
        return 1;
      }
    }
    if (argc > 5 && strcmp(argv[5], "-")) {
      FILE* f = fopen(argv[5], "wb");
      if (!f || fwrite(result.get(), 1, length, f) != length || fclose(f)) {
        perror(argv[5]);
        return 2;
      }
    }
    result.reset();
    const double t = Median(times);
    printf("%.4f %.1f\n", t, m.size / t / 1e6);
    return 0;
  }
  if (argc >= 3 && !strcmp(argv[1], "detect")) {
    const int repeat = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    Mapped m = MapFile(argv[2]);
    std::vector<double> times;
    int code = 0;
    for (int r = 0; r < repeat; ++r) {
      const double t0 = Now();
      code = DetectCode(m.data, m.size);
      times.push_back(Now() - t0);
    }
    const double t = Median(times);
    printf("%d %.4f %.1f\n", code, t, m.size / t / 1e6);
    return 0;
  }
  fprintf(stderr, "usage: kconv_run convert INTYPE OUTTYPE INFILE [OUTFILE] [REPEAT]\n"
                  "       kconv_run detect FILE [REPEAT]\n");
  return 2;
}
