// The MD5 digest and the MD5 method.
#include "text/md5.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "testing/script.h"
#include "testing/tempdir.h"

using namespace script;

namespace {

// Checks the digest class directly and then the MD5 method through a script object. Hex digests a
// string in a single Update and serves as the reference for the piecewise test and for the code
// page test. The RFC table supplies expected values to both the class and the method tests, and
// the file tests write their inputs into a temporary directory.
std::string Hex(const std::string& data) {
  Md5 md5;
  md5.Update(data.data(), data.size());
  uint8_t digest[16];
  md5.Final(digest);
  char hex[33];
  Md5Hex(digest, hex);
  return hex;
}

// The test suite of RFC 1321, appendix A.5.
const struct {
  const char* text;
  const char* digest;
} kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321Suite) {
  for (const auto& c : kRfc1321) EXPECT_EQ(Hex(c.text), c.digest) << c.text;
  // A million bytes are exactly 15625 blocks, so Final starts with an empty partial block and
  // digests one of padding alone.
  EXPECT_EQ(Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, PiecesGiveTheDigestOfTheWhole) {
  // Every length around the padding limits (55, 56, 63, 64 bytes and their multiples),
  // fed in random pieces, digests as in one piece.
  std::mt19937 rng(1321);
  std::string data(300, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  for (size_t len = 0; len <= data.size(); ++len) {
    std::string whole = Hex(data.substr(0, len));
    Md5 md5;
    for (size_t at = 0; at < len;) {
      // A piece may be 0 bytes, which must change nothing, or up to 69, which can fill a waiting
      // block and run past it.
      size_t piece = std::min<size_t>(len - at, rng() % 70);
      md5.Update(data.data() + at, piece);
      at += piece;
    }
    uint8_t digest[16];
    md5.Final(digest);
    char hex[33];
    Md5Hex(digest, hex);
    ASSERT_EQ(hex, whole) << len;
  }
}

// Gives each test its own temporary directory; the tests stop in SetUp if it could not be made.
class Md5Method : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
  }
  std::string Write(const std::string& name, const std::string& data) {
    std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
  }
  yztest::TempDir tmp_{"yz-md5"};
  std::string dir_;
};

TEST_F(Md5Method, TextsInTheObjectsCodePage) {
  Script yz("Yorozu");
  for (const auto& c : kRfc1321) {
    EXPECT_EQ(yz.Call("MD5", {Text(c.text)}).Text(), c.digest);
    EXPECT_EQ(yz.Call("MD5", {Text(c.text), Long(0)}).Text(), c.digest);
  }
  // The same character gives the digest of its bytes in each code page.
  yz.Put("CodePage", Long(932));
  // The expected bytes are spelled out, so the check does not depend on the conversion being
  // tested.
  EXPECT_EQ(yz.Call("MD5", {Text("ア")}).Text(), Hex("\x83\x41"));
  yz.Put("CodePage", Long(65001));
  EXPECT_EQ(yz.Call("MD5", {Text("ア")}).Text(), Hex("\xe3\x82\xa2"));
  // A null BSTR counts as an empty string and must give the digest of no bytes.
  Value nullText;
  nullText.v.vt = VT_BSTR;
  nullText.v.bstrVal = nullptr;
  EXPECT_EQ(yz.Call("MD5", {nullText}).Text(), kRfc1321[0].digest);
}

TEST_F(Md5Method, Files) {
  Script yz("Yorozu");
  std::string abc = Write("abc", "abc");
  EXPECT_EQ(yz.Call("MD5", {Text(abc), Long(1)}).Text(), yz.Call("MD5", {Text("abc")}).Text());
  // Any type other than 0 means a file, negative values included.
  EXPECT_EQ(yz.Call("MD5", {Text(abc), Long(-7)}).Text(), kRfc1321[2].digest);
  EXPECT_EQ(yz.Call("MD5", {Text(Write("empty", "")), Long(1)}).Text(), kRfc1321[0].digest);
  // A missing file, a directory and an empty path each give an empty string with S_OK, unlike an
  // empty file, which has a digest.
  for (const std::string& bad : {dir_ + "/missing", dir_, std::string()}) {
    Value r = yz.Call("MD5", {Text(bad), Long(1)});
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.vt(), VT_BSTR);
    EXPECT_EQ(r.Text(), "") << bad;
  }
}

}  // namespace
