// In process: composing a mail with one large attachment (YzComposeMail, written to a
// file) against Base64-encoding the same bytes alone (YzBase64 into memory), the floor
// of any composition. Prints the median seconds and MB/s of RUNS runs of each,
// interleaved.
//   bench_mail_compose FILE OUTDIR [RUNS]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/yzsmtp/yzsmtp.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bench_mail_compose FILE OUTDIR [RUNS]\n");
    return 2;
  }
  std::string file = argv[1], outdir = argv[2];
  int runs = argc > 3 ? atoi(argv[3]) : 5;
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  std::string code(data.size() / 3 * 4 + 8, '\0');
  std::vector<double> compose, base64;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    YzBase64(YZ_BASE64_ENCODE, data.data(), data.size(), code.data(), code.size());
    base64.push_back(Seconds(t0));

    std::string out = outdir + "/composed.eml";
    unlink(out.c_str());
    YzMail mail{nullptr, "taro@example.jp", "sender@example.jp", "\xE5\xA0\xB1\xE5\x91\x8A", "body\n",
                file.c_str(), 65001};
    char msg[YZ_SENDMAIL_MSG_SIZE];
    t0 = std::chrono::steady_clock::now();
    if (!YzComposeMail(&mail, out.c_str(), msg, sizeof msg)) {
      fprintf(stderr, "compose failed: %s\n", msg);
      return 1;
    }
    compose.push_back(Seconds(t0));
    unlink(out.c_str());
  }
  double mb = static_cast<double>(data.size()) / 1e6;
  printf("compose (in process, to a file)   %8.3f s  %8.1f MB/s\n", Median(compose), mb / Median(compose));
  printf("YzBase64 alone (in process)       %8.3f s  %8.1f MB/s\n", Median(base64), mb / Median(base64));
  printf("ratio base64 time / compose time  %8.2f\n", Median(base64) / Median(compose));
  return 0;
}
