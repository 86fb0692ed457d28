// ReadMail, RcvMail and SortMail through the component, as a script calls them: the
// methods' own messages and choices of strings, and attached files whose names come from
// a hostile sender. (Against real servers and Python's email: tests/mail/.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/script.h"
#include "testing/tempdir.h"

using namespace script;
namespace fs = std::filesystem;

namespace {

using yztest::ReadFile;

class MailMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  Value Read(const Value& mail, const std::string& para, const std::string& work = "") {
    return yz_.Call("ReadMail", {mail, Text(para), Text(work)});
  }

  Script yz_{"Yorozu"};
  yztest::TempDir tmp_{"yz-mail"};
  std::string dir_;
};

const char kMail[] =
    "From: a@example.test\r\nTo: b@example.test\r\nCc: c@example.test\r\nsubject: hello\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=XX\r\n\r\n"
    "--XX\r\nContent-Type: text/plain\r\n\r\nthe body\r\n"
    "--XX\r\nContent-Type: application/octet-stream; name=a.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "AAEC\r\n--XX--\r\n";

TEST_F(MailMethods, ReadMailChoosesTheStringsParaAsksFor) {
  std::string mail = Write("m.eml", kMail);
  std::string work = dir_ + "/work";
  fs::create_directory(work);
  struct Case {
    std::string para;
    std::vector<std::string> want;
  } cases[] = {
      {"", {"From: a@example.test", "To: b@example.test", "Cc: c@example.test", "subject: hello", "MIME-Version: 1.0",
            "Content-Type: multipart/mixed; boundary=XX", "body:the body", "file:" + work + "/a.bin"}},
      // Fields in para's order, without regard to case; a missing one adds its own text
      // (a leading 's' made 'S'); then the body and the files.
      {"TO:from:Date:", {"To: b@example.test", "From: a@example.test", "Date:", "body:the body", "file:" + work + "/a-1.bin"}},
      {"subject:", {"subject: hello", "body:the body", "file:" + work + "/a-2.bin"}},
      {"sender:", {"Sender:", "body:the body", "file:" + work + "/a-3.bin"}},
      // nofile: decodes without saving files (its own text added as a field); nobody:
      // only the header, with no placeholder.
      {"nofile:From:", {"nofile:", "From: a@example.test", "body:the body"}},
      {"nobody:From:", {"From: a@example.test"}},
      {"From:nobody:nofile:", {"From: a@example.test", "nofile:"}},
  };
  for (const Case& c : cases) {
    Value r = Read(Text(mail), c.para, work);
    std::vector<std::string> got = r.Texts();
    for (std::string& s : got)
      if (s.rfind("file:", 0) == 0) {
        EXPECT_EQ(ReadFile(s.substr(5)), std::string("\x00\x01\x02", 3)) << s;
      }
    EXPECT_EQ(got, c.want) << "para " << c.para;
  }
  // The same mail as bytes, the files into the temporary directory (a private one, so
  // that tests running beside this one cannot change its count): its own temporary copy
  // is gone afterwards.
  std::string tmp = dir_ + "/tmp";
  fs::create_directory(tmp);
  std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  Value r = Read(Bytes(kMail), "From:nofile:");
  if (saved.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", saved.c_str(), 1);
  EXPECT_EQ(r.Texts(), (std::vector<std::string>{"From: a@example.test", "nofile:", "body:the body"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 0);
}

TEST_F(MailMethods, MessagesOfTheMethods) {
  fs::create_directory(dir_ + "/empty");
  std::string file = Write("plain.txt", "just text\n");
  struct Case {
    const char* name;
    Value got;
    std::string want;
  } cases[] = {
      {"empty bytes", Read(Bytes(""), ""), "not byte array"},
      {"no argument", Read(Value(), ""), "not byte array"},
      {"missing file", Read(Text(dir_ + "/none.eml"), ""), "invalid file name"},
      {"a directory", Read(Text(dir_), ""), "invalid file name"},
      {"work dir is a file", Read(Text(Write("m.eml", kMail)), "", file), "cannot write into " + file},
      {"sort a file", yz_.Call("SortMail", {Text(file), Text("Date")}), "error not directory"},
      {"sort a missing dir", yz_.Call("SortMail", {Text(dir_ + "/none"), Text("Date")}), "error not directory"},
      {"sort an empty dir", yz_.Call("SortMail", {Text(dir_ + "/empty"), Text("Date")}), "no entry"},
      {"pop3 bad server", yz_.Call("RcvMail", {Text(""), Text("u"), Text("p"), Text(""), Text(dir_)}), "bad server text"},
      {"pop3 no dir", yz_.Call("RcvMail", {Text("127.0.0.1:1 tls=none"), Text("u"), Text("p"), Text(""), Text(file)}),
       "not a directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.hr, S_OK) << c.name;
    EXPECT_EQ(c.got.vt(), VT_BSTR) << c.name;
    EXPECT_EQ(c.got.Text(), c.want) << c.name;
  }
  // Not a mail: no header, the text is the body.
  EXPECT_EQ(Read(Text(file), "").Texts(), std::vector<std::string>{"body:just text\n"});
}

TEST_F(MailMethods, AttachedFilesStayInsideTheDirectory) {
  const std::string names[] = {
      "name=\"../../x\"",
      "name=\"/etc/passwd\"",
      "name=\"C:\\\\..\\\\x\"",
      "name*=utf-8''%E8%A1%A8%5C..",     // 表\.. : under 932 the '\' after 表's trail byte
      "name*=utf-8''%E8%A1%A8",          // 表 alone (its trail byte is 0x5C): kept whole
      "name*=utf-8''a%00b",              // a NUL
      "name=\"" + std::string(300, 'n') + "\"",
      "name=\"planted\"",
      "name=\"..\"",
      "name=\"\"",
      "name*0=piece0; name*2=piece2",    // a continuation without piece 1: piece 0 only
  };
  std::string mail = "Content-Type: multipart/mixed; boundary=B\r\n\r\n";
  for (size_t i = 0; i < std::size(names); ++i)
    mail += "--B\r\nContent-Type: application/octet-stream; " + names[i] + "\r\n\r\npart" + std::to_string(i) + "\r\n";
  mail += "--B--\r\n";
  const std::string outside = dir_ + "/outside";
  fs::create_directories(outside);
  for (LONG cp : {932, 65001}) {
    // A symbolic link planted in the directory, and a file that is there already.
    const std::string work = dir_ + "/work" + std::to_string(cp);
    fs::create_directories(work);
    fs::create_symlink(outside + "/planted", work + "/planted");
    std::ofstream(work + "/passwd") << "keep me";
    ASSERT_EQ(yz_.Put("CodePage", Long(cp)).hr, S_OK);
    Value r = Read(Text(Write("hostile.eml", mail)), "", work);
    std::vector<std::string> files;
    for (const std::string& s : r.Texts())
      if (s.rfind("file:", 0) == 0) files.push_back(s.substr(5));
    ASSERT_EQ(files.size(), std::size(names)) << cp;
    for (size_t i = 0; i < files.size(); ++i) {
      fs::path p(files[i]);
      EXPECT_EQ(p.parent_path().string(), work) << files[i];
      EXPECT_FALSE(fs::is_symlink(p)) << files[i];
      EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << files[i];
      EXPECT_EQ(ReadFile(files[i]), "part" + std::to_string(i)) << files[i];
    }
    EXPECT_EQ(fs::path(files[0]).filename(), "x");
    EXPECT_EQ(fs::path(files[1]).filename(), "passwd-1");  // taken: a unique name
    EXPECT_EQ(fs::path(files[2]).filename(), "x-1");
    EXPECT_EQ(fs::path(files[7]).filename(), "planted-1");
    EXPECT_EQ(fs::path(files[4]).filename(), "表");  // on disk in UTF-8 whatever the code page
    EXPECT_EQ(fs::path(files[10]).filename(), "piece0");
    for (size_t i : {3, 5, 6, 8, 9}) {
      EXPECT_EQ(fs::path(files[i]).filename().string().rfind("attach", 0), 0u) << files[i];
    }
    EXPECT_EQ(ReadFile(work + "/passwd"), "keep me");
  }
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(dir_ + "/x"));
}

}  // namespace
