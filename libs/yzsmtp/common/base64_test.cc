// YzBase64 through the library's exported interface.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "libs/yzsmtp/yzsmtp.h"

namespace {

// The output of one call, with the returned count checked against the NUL behind it.
std::string Code(int mode, const std::string& in, size_t outsize = 0) {
  if (!outsize) outsize = in.size() * 2 + 8;
  std::string out(outsize, '\x7f');
  size_t n = YzBase64(mode, in.data(), in.size(), out.data(), outsize);
  EXPECT_LE(n, outsize);
  if (n < outsize) {
    EXPECT_EQ(out[n], '\0');
  }
  return out.substr(0, n);
}

TEST(YzBase64, Rfc4648Vectors) {
  struct Case {
    const char* plain;
    const char* standard;
    const char* url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(Code(YZ_BASE64_ENCODE, c.plain), c.standard);
    EXPECT_EQ(Code(YZ_BASE64_DECODE, c.standard), c.plain);
    EXPECT_EQ(Code(YZ_BASE64_URL_ENCODE, c.plain), c.url);
    EXPECT_EQ(Code(YZ_BASE64_URL_DECODE, c.url), c.plain);
  }
}

TEST(YzBase64, DecodeSkipsWhiteSpaceAndStopsOutsideTheAlphabet) {
  struct Case {
    int mode;
    std::string in;
    std::string out;
  } cases[] = {
      {YZ_BASE64_DECODE, " Zm9v\r\nYmFy\r\n", "foobar"},
      {YZ_BASE64_DECODE, "Z m\t9\vv\fY", "foo"},   // white space inside groups; lone last char
      {YZ_BASE64_DECODE, "Zm9vYg", "foob"},        // padding is optional
      {YZ_BASE64_DECODE, "Zm9vYmE", "fooba"},
      {YZ_BASE64_DECODE, "Zg==Zm9v", "f"},         // '=' ends the data
      {YZ_BASE64_DECODE, "Zm9v*YmFy", "foo"},
      {YZ_BASE64_DECODE, "Zm9vY*mFy", "foo"},      // one character of a group: nothing
      {YZ_BASE64_DECODE, "Zm9vYm*Fy", "foob"},
      {YZ_BASE64_DECODE, std::string("Zm9v\0YmFy", 9), "foo"},
      {YZ_BASE64_DECODE, "-_-_", ""},               // the other alphabet stops at once
      {YZ_BASE64_URL_DECODE, "+/+/", ""},
      {YZ_BASE64_URL_DECODE, "Zm9vYg==", "foob"},   // padding accepted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Code(c.mode, c.in), c.out);
  }
}

TEST(YzBase64, NeverWritesBeyondTheOutputSize) {
  // Encoding stops before the group of four that does not fit; decoding before the
  // byte that does not fit. Bytes past the size stay untouched.
  struct Case {
    int mode;
    std::string in;
    size_t size;
    std::string out;
  } cases[] = {
      {YZ_BASE64_ENCODE, "foobar", 7, "Zm9v"},
      {YZ_BASE64_ENCODE, "foobar", 8, "Zm9vYmFy"},
      {YZ_BASE64_ENCODE, "foob", 7, "Zm9v"},   // the padded last group needs 4
      {YZ_BASE64_URL_ENCODE, "foob", 6, "Zm9vYg"},
      {YZ_BASE64_ENCODE, "f", 3, ""},
      {YZ_BASE64_DECODE, "Zm9vYmFy", 5, "fooba"},
      {YZ_BASE64_DECODE, "Zm9vYmE=", 4, "foob"},
      {YZ_BASE64_DECODE, "Zm9v YmFy", 1, "f"},
      {YZ_BASE64_DECODE, "Zm9vYmFy", 6, "foobar"},  // full: no room for the NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " " + std::to_string(c.size));
    std::string buf(c.size + 4, '#');
    size_t n = YzBase64(c.mode, c.in.data(), c.in.size(), buf.data(), c.size);
    EXPECT_EQ(buf.substr(0, n), c.out);
    EXPECT_EQ(buf.substr(c.size), "####");
    if (n < c.size) {
      EXPECT_EQ(buf[n], '\0');
    }
  }
  char b[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(YzBase64(YZ_BASE64_ENCODE, "abc", 3, b, 0), 0u);
  EXPECT_EQ(b[0], '#');
  EXPECT_EQ(YzBase64(YZ_BASE64_ENCODE, "abc", 3, nullptr, 4), 0u);
  EXPECT_EQ(YzBase64(YZ_BASE64_ENCODE, nullptr, 5, b, 4), 0u);
  EXPECT_EQ(b[0], '\0');
}

TEST(YzBase64, UnknownModesWriteNothing) {
  for (int mode : {-1, 4, 7, 99}) {
    char b[8] = "xxxxxxx";
    EXPECT_EQ(YzBase64(mode, "abc", 3, b, sizeof b), 0u);
    EXPECT_EQ(b[0], '\0');
  }
}

TEST(YzBase64, RoundTripsEveryLengthAndAlignment) {
  // Random bytes of many lengths, taken at every offset of a word so that the fast
  // paths meet every alignment and every tail.
  std::mt19937 rng(7);
  std::vector<uint8_t> data(1200 + 8);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t len = 0; len <= 1200; len += (len < 80 ? 1 : 37)) {
    for (size_t off = 0; off < 4; ++off) {
      std::string plain(reinterpret_cast<const char*>(data.data() + off), len);
      for (auto [enc, dec] : {std::pair{YZ_BASE64_ENCODE, YZ_BASE64_DECODE},
                              std::pair{YZ_BASE64_URL_ENCODE, YZ_BASE64_URL_DECODE}}) {
        std::string code = Code(enc, plain);
        ASSERT_EQ(code.size(), enc == YZ_BASE64_ENCODE ? (len + 2) / 3 * 4 : (len * 4 + 2) / 3);
        ASSERT_EQ(Code(dec, code), plain) << len << " " << off;
      }
    }
  }
}

TEST(YzsmtpVersion, IsTheLibrarysText) {
  ASSERT_NE(YzsmtpVersion(), nullptr);
  EXPECT_STREQ(YzsmtpVersion(), "YZSMTP.DLL = 1.0");
}

}  // namespace
