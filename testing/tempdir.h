// Test support: a temporary folder for one test, made under $TMPDIR (or /tmp) and
// removed with everything in it when the object goes.
//
//   yztest::TempDir dir("yz-fgrep");          // $TMPDIR/yz-fgrep-XXXXXX
//   ASSERT_TRUE(dir.ok());
//   yztest::WriteFile(dir / "a.txt", "abc");
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace yztest {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "yz-test") {
    const char* env = getenv("TMPDIR");
    std::error_code ec;
    std::string base = env && *env ? env : std::filesystem::temp_directory_path(ec).generic_string();
    if (base.empty()) base = "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // A new folder (never one that is there), for its owner only, as mkdtemp makes it.
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::string name = base + "/" + prefix + "-";
      for (int i = 0; i < 6; ++i) name.push_back(kAlphabet[random() % (sizeof kAlphabet - 1)]);
      if (std::filesystem::create_directory(name, ec)) {
        std::filesystem::permissions(name, std::filesystem::perms::owner_all, ec);
        path_ = name;
      } else if (ec) {
        break;
      }
    }
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  // The folder's path, without a trailing slash ("" when it could not be made).
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The bytes of a file ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Bytes of a fast generator, so that large files cost little to make.
inline std::string RandomBytes(size_t n, uint64_t seed) {
  std::string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (size_t k = 0; k < 8 && i + k < n; ++k) s[i + k] = static_cast<char>(x >> (8 * k));
  }
  return s;
}

}  // namespace yztest
