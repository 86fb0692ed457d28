// ReadMail through the component against Python's email package as the oracle: real
// messages (CPython's and enmime's test mail), Japanese mails made by Python and by
// hand as Windows mailers write them; hostile attachment names; the method's own cases.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "libs/yzsmtp/yzsmtp.h"
#include "testing/script.h"
#include "testing/tempdir.h"
#include "tests/mail/oracle.h"

using namespace script;
namespace fs = std::filesystem;

namespace {

// The tests differ in where their mails come from: installed packages, the oracle's own generator,
// or the mail library. Each ends by passing its paths to CompareWithPython, which relies on the
// directory, code page and script path that SetUp prepares.
class ReadMail : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    // 65001 is UTF-8. The mails hold characters such as 😀 that Shift_JIS has no form for, so a
    // code page of 932 could not carry them.
    EXPECT_EQ(yz_.Put("CodePage", Long(65001)).hr, S_OK);
    // YOROZU_SOURCE must be set, because a std::string cannot be built from the null pointer
    // getenv returns otherwise.
    oracle_ = std::string(getenv("YOROZU_SOURCE")) + "/tests/mail/email_oracle.py";
  }

  Value Read(const Value& mail, const std::string& para, const std::string& work) {
    return yz_.Call("ReadMail", {mail, Text(para), Text(work)});
  }

  // Decodes each mail into a folder of its own and has the oracle compare; its report.
  void CompareWithPython(const std::vector<std::string>& mails) {
    std::string manifest = dir_ + "/manifest";
    std::ofstream list(manifest);
    int i = 0;
    for (const std::string& mail : mails) {
      // The first mail gets the folder work1 and the result file work1.out. The result lies beside
      // the folder, so it never mixes with files saved from the mail.
      std::string work = dir_ + "/work" + std::to_string(++i);
      fs::create_directory(work);
      Value r = Read(Text(mail), "", work);
      // ASSERT leaves only this helper, so one mail that yields no array ends the comparison
      // before Python runs.
      ASSERT_EQ(r.vt(), VT_ARRAY | VT_VARIANT) << mail << ": " << r.Text();
      std::string result = work + ".out";
      std::ofstream out(result, std::ios::binary);
      // Values can contain line breaks and tabs, so a NUL ends each one.
      for (const std::string& s : r.Texts()) out << s << '\0';
      list << mail << '\t' << result << '\n';
    }
    // Closing flushes the manifest, which the Python process is about to open by name.
    list.close();
    std::string report;
    int status = mailtest::ShellStatus("/usr/bin/python3 " + oracle_ + " compare " + manifest + " 2>&1", &report);
    EXPECT_EQ(status, 0) << report;
  }

  std::vector<std::string> Corpus(const std::string& dir, const std::string& prefix, const std::string& suffix) {
    std::vector<std::string> mails;
    // directory_iterator would throw on a missing directory; an empty list lets the caller choose
    // between skipping and failing.
    if (!fs::is_directory(dir)) return mails;
    for (auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      // The size test comes first so that the subtraction cannot wrap below zero. A name that is
      // only the suffix, such as ".eml", is left out.
      if (name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        mails.push_back(e.path().string());
    }
    // Directory order is unspecified; sorting gives a mail the same work number on every run.
    std::sort(mails.begin(), mails.end());
    return mails;
  }

  yztest::TempDir tmp_{"yz-readmail"};
  Script yz_{"Yorozu"};
  std::string dir_, oracle_;
};

TEST_F(ReadMail, RealMessagesDecodeAsPythonDecodesThem) {
  std::vector<std::string> cpython = Corpus("/usr/lib/python3.11/test/test_email/data", "msg_", ".txt");
  std::vector<std::string> enmime;
  for (const char* sub : {"mail", "parts", "low-quality"}) {
    std::vector<std::string> more =
        Corpus(std::string("/usr/share/gocode/src/github.com/jhillyerd/enmime/testdata/") + sub, "", ".raw");
    enmime.insert(enmime.end(), more.begin(), more.end());
  }
  if (cpython.empty() || enmime.empty()) {
    if (getenv("CI")) FAIL() << "libpython3.11-testsuite or golang-github-jhillyerd-enmime-dev is missing";
    GTEST_SKIP() << "the test mail packages are not installed";
  }
  // These counts use EXPECT, so a changed package is reported and its mails are still compared.
  EXPECT_EQ(cpython.size(), 47u);
  EXPECT_EQ(enmime.size(), 79u);
  cpython.insert(cpython.end(), enmime.begin(), enmime.end());
  CompareWithPython(cpython);
}

TEST_F(ReadMail, JapaneseMailsKeepEveryCharacter) {
  std::string made = dir_ + "/jp";
  std::string out;
  ASSERT_EQ(mailtest::ShellStatus("/usr/bin/python3 " + oracle_ + " make " + made + " 2>&1", &out), 0) << out;
  CompareWithPython(Corpus(made, "jp-", ".eml"));
}

TEST_F(ReadMail, HostileMailsDecodeAsPythonDecodesThem) {
  // Control characters decoded or raw never cut a value; names never hide a file.
  std::string made = dir_ + "/made";
  std::string out;
  ASSERT_EQ(mailtest::ShellStatus("/usr/bin/python3 " + oracle_ + " make " + made + " 2>&1", &out), 0) << out;
  std::vector<std::string> mails = Corpus(made, "hostile-", ".eml");
  // The exact count keeps a renamed or missing mail from shrinking the comparison unnoticed.
  ASSERT_EQ(mails.size(), 2u);
  CompareWithPython(mails);
}

TEST_F(ReadMail, MailsComposedBySendMailComeBackWhole) {
  // The mail library composes exactly what SendMail sends (YzComposeMail).
  void* lib = dlopen((std::string(getenv("YOROZU_OUT")) + "/libyzsmtp.so").c_str(), RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  // dlsym returns an untyped address, so this signature must match the library's function exactly;
  // the compiler cannot check it.
  auto compose = reinterpret_cast<int (*)(const YzMail*, const char*, char*, size_t)>(dlsym(lib, "YzComposeMail"));
  ASSERT_NE(compose, nullptr);
  const std::string file = dir_ + "/報告書.pdf";
  yztest::WriteFile(file, yztest::RandomBytes(70000, 3));
  // 1200 characters exceed the 998 that the mail standard allows in one line, so the composer
  // cannot send this body line as it stands.
  const std::string longLine(1200, 'x');
  struct Sent {
    const char* to;
    const char* from;
    const char* subject;
    std::string body;
    std::string files;
  } mails[] = {
      {"宛先 <to@example.test>, cc:cc@example.test", "差出人 <from@example.test>", "①㈱ｶﾀｶﾅ 表示の件",
       "本文です。\r\n.始まりの点\r\n", ""},
      {"to@example.test", "from@example.test", "髙﨑 and 😀 outside Shift_JIS", "😀 " + longLine + "\r\n", file},
      {"to@example.test", "from@example.test", "", "", file + "\t" + file},
  };
  std::vector<std::string> paths;
  int i = 0;
  for (const Sent& m : mails) {
    // The YzMail borrows pointers from m, which outlives the call. The third mail has no subject
    // or body and names the same file twice, separated by a tab.
    YzMail mail{nullptr, m.to, m.from, m.subject, m.body.c_str(), m.files.c_str(), 65001};
    std::string path = dir_ + "/sent-" + std::to_string(++i) + ".eml";
    char msg[256] = "";
    ASSERT_EQ(compose(&mail, path.c_str(), msg, sizeof msg), 1) << msg;
    paths.push_back(path);
  }
  CompareWithPython(paths);
  dlclose(lib);
}

}  // namespace
