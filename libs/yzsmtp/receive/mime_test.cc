// YzMIME, YzSortMail and YzFreeArray through the library's exported interface, on input
// that is not what a mail should be: each gives a defined result, and the strings stay
// within their limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "libs/yzsmtp/yzsmtp.h"
#include "platform/posixfile.h"
#include "testing/tempdir.h"

namespace fs = std::filesystem;

namespace {

class Mime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
  }

  // The strings of YzMIME (mode "get", UTF-8) of a mail of these bytes.
  std::vector<std::string> Decode(const std::string& bytes, int32_t* rc = nullptr, const char* mode = "get") {
    std::string path = dir_ + "/mail.eml";
    std::ofstream(path, std::ios::binary) << bytes;
    YzMailList list{};
    char message[YZ_MAIL_MESSAGE_SIZE];
    int32_t r = YzMIME(mode, path.c_str(), dir_.c_str(), &list, message, 65001);
    if (rc) *rc = r;
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) out.push_back(list.strings[i]);
    YzFreeArray(&list);
    EXPECT_EQ(list.count, 0);
    return out;
  }
  std::string Body(const std::vector<std::string>& strings) {
    for (const std::string& s : strings)
      if (s.rfind("body:", 0) == 0) return s.substr(5);
    return "<none>";
  }
  size_t Files(const std::vector<std::string>& strings) {
    size_t n = 0;
    for (const std::string& s : strings) n += s.rfind("file:", 0) == 0;
    return n;
  }

  yztest::TempDir tmp_{"yz-mime"};
  std::string dir_;
};

TEST_F(Mime, MalformedMailGivesWhatCanBeRead) {
  std::string nested = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
  const int depth = 100000;
  for (int i = 1; i < depth; ++i)
    nested += "--b" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n";
  nested += "--b" + std::to_string(depth - 1) + "\r\nContent-Type: text/plain\r\n\r\ndeep\r\n";
  for (int i = depth - 1; i >= 0; --i) nested += "--b" + std::to_string(i) + "--\r\n";
  struct Case {
    const char* name;
    std::string mail;
    std::string body;
    size_t files;
  } cases[] = {
      {"no boundary parameter", "Content-Type: multipart/mixed\r\n\r\nall the text\r\n", "all the text\r\n", 0},
      {"boundary never there", "Content-Type: multipart/mixed; boundary=q\r\n\r\ntext only\r\n", "text only\r\n", 0},
      {"boundary never ends",
       "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\nContent-Type: text/plain\r\n\r\nstill going\r\n", "still going\r\n", 0},
      {"nested beyond the walk", nested, "", 0},
      {"bad base64",
       "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\nContent-Type: text/plain\r\n\r\nt\r\n--q\r\n"
       "Content-Type: application/x; name=a\r\nContent-Transfer-Encoding: base64\r\n\r\n!!@@AAAA%%Q\r\n--q--\r\n", "t", 1},
      {"unknown charset and encoding",
       "Content-Type: text/plain; charset=x-none\r\nContent-Transfer-Encoding: x-what\r\n\r\n\xe6\x97\xa5\r\n", "日\r\n", 0},
      {"not a mail", std::string("\x00\x01\x02 binary\n", 11), std::string("\x00\x01\x02 binary\n", 11).substr(0, 0), 0},
      {"empty file", "", "", 0},
  };
  for (const Case& c : cases) {
    int32_t rc = 0;
    std::vector<std::string> strings = Decode(c.mail, &rc);
    EXPECT_GE(rc, 1) << c.name;
    if (std::string(c.name) != "not a mail") {
      EXPECT_EQ(Body(strings), c.body) << c.name;
    }
    EXPECT_EQ(Files(strings), c.files) << c.name;
  }
}

TEST_F(Mime, HeaderTextStaysWithinItsLimits) {
  // A 10 MB header line is cut at 64 KiB; an encoded word split inside a character is
  // joined with its other half; an unknown charset and a lone half leave a replacement.
  std::vector<std::string> s = Decode("Subject: " + std::string(10 << 20, 'x') + "\r\n\r\nb\r\n");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].size(), 9u + (64u << 10));
  EXPECT_EQ(Body(s), "b\r\n");
  s = Decode("Subject: =?UTF-8?B?5pe=?= =?utf-8?Q?=A5?= =?x-nonesuch?Q?ab?= =?UTF-8?Q?=E6=97?=\r\n\r\n");
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], "Subject: 日ab\xef\xbf\xbd");
  // A charset name holding a space is no encoded word; a language after '*' (RFC 2231)
  // is dropped; a decoded value over the limit is cut at a character, not inside one.
  std::string kanji;
  for (int i = 0; i < 30000; ++i) kanji += "日";
  std::string encoded(((kanji.size() + 2) / 3) * 4, '\0');
  encoded.resize(YzBase64(YZ_BASE64_ENCODE, kanji.data(), kanji.size(), encoded.data(), encoded.size()));
  struct Value {
    std::string raw, decoded;
  } values[] = {
      {"=?UTF 8?B?5pel?=", "=?UTF 8?B?5pel?="},
      {"=?UTF-8*ja?B?5pel?=", "日"},
      {"=?iso-8859-1*fr?Q?caf=E9?=", "café"},  // a charset only its name tells
      {"=?UTF-8?B?" + encoded + "?=", kanji.substr(0, (64u << 10) / 3 * 3)},
  };
  for (const Value& v : values) {
    s = Decode("Subject: " + v.raw + "\r\n\r\n");
    ASSERT_FALSE(s.empty()) << v.raw.substr(0, 40);
    EXPECT_EQ(s[0], "Subject: " + v.decoded) << v.raw.substr(0, 40);
  }
  // More fields than the list holds: the body and the files keep their places.
  std::string many;
  for (int i = 0; i < 400; ++i) many += "X-Field-" + std::to_string(i) + ": v\r\n";
  s = Decode(many + "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n\r\nbody\r\n--q\r\n"
                    "Content-Type: image/png; name=p.png\r\n\r\npng\r\n--q--\r\n");
  ASSERT_EQ(s.size(), static_cast<size_t>(YZ_MAIL_LIST_MAX));
  EXPECT_EQ(s[YZ_MAIL_LIST_MAX - 2], "body:body");
  EXPECT_EQ(s[YZ_MAIL_LIST_MAX - 1], "file:" + dir_ + kPathSeparator + "p.png");
  // quick1 reads the header only.
  s = Decode("Subject: q\r\nContent-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\n\r\nbody\r\n--q--\r\n", nullptr,
             "quick1");
  EXPECT_EQ(s, (std::vector<std::string>{"Subject: q", "Content-Type: multipart/mixed; boundary=q"}));
}

TEST_F(Mime, ArgumentsThatCannotWork) {
  YzMailList list{};
  char message[YZ_MAIL_MESSAGE_SIZE];
  EXPECT_EQ(YzMIME("get", dir_.c_str(), dir_.c_str(), &list, message, 65001), 0);  // a directory
  EXPECT_STREQ(message, "cannot open mail file");
  EXPECT_EQ(YzMIME("fetch", "/etc/hostname", dir_.c_str(), &list, message, 65001), 0);
  EXPECT_STREQ(message, "unknown mode");
  EXPECT_EQ(YzMIME("get", nullptr, nullptr, nullptr, nullptr, 65001), 0);
  EXPECT_EQ(YzPOP3(nullptr, nullptr, nullptr, nullptr, nullptr, &list, message), 0);
  EXPECT_EQ(YzPOP3("127.0.0.1:1 tls=none", "u", "p", "", dir_.c_str(), nullptr, message), 0);
  int32_t count = 7;
  EXPECT_EQ(YzSortMail(&count, dir_.c_str(), "Date", 0, "", 0, 65001), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(YzSortMail(&count, "/no/such/dir", "Date", 0, "", 0, 65001), nullptr);
  EXPECT_EQ(YzSortMail(nullptr, dir_.c_str(), "Date", 0, "", 0, 65001), nullptr);
  // A list whose count went stray frees what it holds, never beyond the record.
  list.count = 1000;
  YzFreeArray(&list);
  EXPECT_EQ(list.count, 0);
  YzFreeArray(nullptr);
}

// A mail of up to 1 MiB is read whole into memory (one part in Base64 decoded without
// GMime), a larger one from its file: the same mail padded past that size where the
// padding is no data (after the '=' that ends Base64 content, in a multipart's
// epilogue) must give the same strings and the same files.
TEST_F(Mime, MailsReadWholeGiveWhatMailsReadFromTheirFileGive) {
  const std::string pad(1200 * 1024, 'x');
  struct Case {
    const char* name;
    std::string mail, pad;
    std::string body;   // expected, "" to check only the agreement
    std::string file;   // the saved file's bytes, "" for none
  } cases[] = {
      {"text in Base64", "Subject: a\r\nContent-Type: text/plain; charset=utf-8\r\n"
                         "Content-Transfer-Encoding:  BaSe64 \r\n\r\n5pel5pys6Kqe\r\nDQo=\r\n",
       "=" + pad, "日本語\r\n", ""},
      {"a file in Base64, junk and a short last group",
       "Content-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "QU*JD\r\nRA\r\n",
       "=" + pad, "", "ABCD"},
      {"quoted-printable", "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\na=3Db\r\n",
       "", "a=b\r\n", ""},
      {"multipart", "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
                    "--q\r\nContent-Type: application/x\r\nContent-Disposition: attachment; filename*=UTF-8''%E6%97%A5.bin\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--q--\r\n",
       pad, "hi", std::string("\0\1\2", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got[2];
    std::string saved[2];
    for (int big = 0; big < 2; ++big) {
      if (big && c.pad.empty()) {
        got[1] = got[0], saved[1] = saved[0];
        continue;
      }
      const std::string sub = dir_ + (big ? "/big" : "/small");
      fs::create_directory(sub);
      const std::string path = sub + "/mail.eml";
      std::ofstream(path, std::ios::binary) << c.mail << (big ? c.pad : "");
      YzMailList list{};
      char message[YZ_MAIL_MESSAGE_SIZE];
      EXPECT_GT(YzMIME("get", path.c_str(), sub.c_str(), &list, message, 65001), 0) << message;
      for (int32_t i = 0; i < list.count; ++i) {
        std::string item = list.strings[i];
        if (item.rfind("file:", 0) == 0) {
          // The list is in code page 65001: the path is UTF-8 text, not the system's bytes.
          const std::string utf8 = item.substr(5);
          std::ifstream f(fs::path(std::u8string(utf8.begin(), utf8.end())), std::ios::binary);
          saved[big] = std::string(std::istreambuf_iterator<char>(f), {});
          item = "file:" + fs::path(item.substr(5)).filename().string();
        }
        got[big].push_back(item);
      }
      YzFreeArray(&list);
    }
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(saved[0], saved[1]);
    if (!c.body.empty()) {
      EXPECT_EQ(Body(got[0]), c.body);
    }
    EXPECT_EQ(saved[0], c.file);
  }
}

}  // namespace
