// Base64 against coreutils base64, in both directions: the library on random bytes of
// many lengths, the method on Shift_JIS texts, and the file modes on random files.
#include <gtest/gtest.h>

#include <random>

#include "libs/yzsmtp/yzsmtp.h"
#include "testing/script.h"
#include "testing/peer.h"

using namespace script;

namespace {

std::string Coreutils(const std::string& options, const std::string& path) {
  return yztest::Shell("base64 " + options + " < '" + path + "'");
}

std::string Library(int mode, const std::string& in) {
  std::string out(in.size() * 2 + 8, '\0');
  out.resize(YzBase64(mode, in.data(), in.size(), out.data(), out.size()));
  return out;
}

std::vector<size_t> Lengths() {
  std::vector<size_t> v;
  for (size_t n = 0; n <= 200; ++n) v.push_back(n);
  for (size_t n : {255u, 256u, 1000u, 4096u, 65535u, 100000u}) v.push_back(n);
  return v;
}

TEST(Base64Coreutils, LibraryOnRandomBytes) {
  yztest::TempDir dir;
  for (size_t n : Lengths()) {
    SCOPED_TRACE(n);
    std::string data = yztest::RandomBytes(n, n + 1);
    yztest::WriteFile(dir / "bin", data);
    std::string theirs = Coreutils("-w 0", dir / "bin");
    ASSERT_EQ(Library(YZ_BASE64_ENCODE, data), theirs);
    // Their wrapped output (76 characters and LF a line) decodes to the bytes.
    ASSERT_EQ(Library(YZ_BASE64_DECODE, Coreutils("", dir / "bin")), data);
  }
}

TEST(Base64Coreutils, MethodOnShiftJisTexts) {
  yztest::TempDir dir;
  Script yz("Yorozu");
  yz.Put("CodePage", Long(932));
  static const char* const kPieces[] = {"a", "Z", "0", " ", "+", "/", "=", "\\", "~", "ｱ", "ﾟ",
                                        "あ", "ア", "亜", "表", "能", "ソ", "　", "①", "髙"};
  std::mt19937 rng(64);
  for (size_t count = 0; count <= 120; ++count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += kPieces[rng() % 20];
    SCOPED_TRACE(text);
    yztest::WriteFile(dir / "t", yz.Call("ByteArray", {Text(text)}).Bytes());
    EXPECT_EQ(yz.Call("Base64", {Text(text), Long(0)}).Text(), Coreutils("-w 0", dir / "t"));
    EXPECT_EQ(yz.Call("Base64", {Text(Coreutils("", dir / "t")), Long(1)}).Text(), text);
  }
}

TEST(Base64Coreutils, FileModesOnRandomFiles) {
  yztest::TempDir dir;
  Script yz("Yorozu");
  auto run = [&](const std::string& in, const std::string& out, LONG mode) {
    return yz.Call("Base64", {Text(in + "\t" + out), Long(mode)}).Text();
  };
  for (size_t n : Lengths()) {
    if (n == 0) continue;  // an empty input is refused
    SCOPED_TRACE(n);
    std::string data = yztest::RandomBytes(n, 3 * n);
    yztest::WriteFile(dir / "bin", data);
    // Mode 6 writes what base64 writes at 68 characters a line, with CR LF.
    std::string expected = yztest::Shell("base64 -w 68 < '" + dir / "bin" + "' | sed 's/$/\\r/'");
    ASSERT_EQ(run(dir / "bin", dir / "ours", 6), std::to_string(expected.size()));
    ASSERT_EQ(yztest::ReadFile(dir / "ours"), expected);
    // Mode 7 reads their output at the usual width and as one long line.
    for (const char* options : {"", "-w 0"}) {
      yztest::WriteFile(dir / "theirs", Coreutils(options, dir / "bin"));
      ASSERT_EQ(run(dir / "theirs", dir / "back", 7), std::to_string(n)) << options;
      ASSERT_EQ(yztest::ReadFile(dir / "back"), data) << options;
    }
  }
}

}  // namespace
