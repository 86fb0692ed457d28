// Benchmark driver of libyzregexp, called by run.sh.
//   yzregexp_bench subst EXPR FILE REPS     time YzSubst over the whole file
//   yzregexp_bench split EXPR FILE REPS     time YzSplit (limit 0) over the whole file
//   yzregexp_bench trans EXPR FILE REPS     time YzTrans over the whole file
//   yzregexp_bench lines EXPR FILE          one YzMatch per line, the handle reused
// The first three print "<median seconds> <result>"; lines prints the number of
// matching lines (timed from outside, like the peers).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/yzregexp/yzregexp.h"

namespace {

int Lines(const char* expr, const char* path) {
  const int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return std::perror(path), 2;
  const size_t size = size_t(st.st_size);
  char* p = static_cast<char*>(size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0) : nullptr);
  if (size && p == MAP_FAILED) return std::perror("mmap"), 2;
  madvise(p, size, MADV_SEQUENTIAL);
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  long hits = 0;
  char* end = p + size;
  for (char* line = p; line < end;) {
    char* nl = static_cast<char*>(std::memchr(line, '\n', size_t(end - line)));
    char* stop = nl ? nl : end;
    char* cr = static_cast<char*>(std::memchr(line, '\r', size_t(stop - line)));
    char* text_end = cr ? cr : stop;
    if (text_end > line) {
      const int rc = YzMatch(expr, line, text_end, &h, msg);
      if (rc < 0) return std::fprintf(stderr, "%s\n", msg), 2;
      hits += rc > 0;
    }
    line = nl ? nl + 1 : end;
  }
  YzRegfree(h);
  std::printf("%ld\n", hits);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s subst|split|trans|lines EXPR FILE [REPS]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "lines") return Lines(argv[2], argv[3]);
  std::ifstream in(argv[3], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  const int reps = argc > 4 ? std::atoi(argv[4]) : 5;
  YzRegexp* h = nullptr;
  char msg[YZ_MSG_SIZE];
  std::vector<double> times;
  long result = 0;
  for (int r = 0; r < reps; ++r) {
    char* s = data.data();
    char* e = s + data.size();
    const auto t0 = std::chrono::steady_clock::now();
    int rc;
    if (mode == "subst") rc = YzSubst(argv[2], s, e, &h, msg);
    else if (mode == "split") rc = YzSplit(argv[2], s, e, 0, &h, msg);
    else rc = YzTrans(argv[2], s, e, &h, msg);
    const auto t1 = std::chrono::steady_clock::now();
    if (rc < 0) return std::fprintf(stderr, "%s\n", msg), 2;
    result = rc;
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  YzRegfree(h);
  std::sort(times.begin(), times.end());
  std::printf("%.6f %ld\n", times[times.size() / 2], result);
  return 0;
}
