// Names at the Linux border: files named in UTF-8 are found, listed and written under
// those names by the methods, under the system code page 932 and under 65001; programs
// get their arguments in UTF-8. Through the host, as a script calls the component.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "form/test_bodies.h"
#include "testing/peer.h"
#include "testing/tempdir.h"

namespace {

class Names : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    dir_ = temp_.path();
    host_ = std::string(getenv("YOROZU_OUT")) + "/yorozu";
    for (const auto& [name, text] : {std::pair<const char*, const char*>{"日本語.txt", "abc"},
                                     {"表示.csv", "x,y\n"}, {"ソ.txt", "so"}, {"\xF0\x9F\x98\x80.txt", "e"}})
      std::ofstream(dir_ + "/" + name) << text;
    ASSERT_EQ(Yorozu("register").status, 0);
  }
  yztest::CommandOutcome Yorozu(const std::string& args) {
    return yztest::RunCommand("YOROZU_ACP=" + std::string(GetParam()) + " YOROZU_REGISTRY='" + dir_ +
                              "/registry' '" + host_ + "' " + args + " 2>&1");
  }
  std::string Read(const std::string& name) { return yztest::ReadFile(temp_ / name); }
  bool Utf8System() const { return std::string(GetParam()) == "65001"; }
  yztest::TempDir temp_{"yz-names"};
  std::string dir_, host_;
};

TEST_P(Names, FilesAreFoundListedAndWrittenUnderTheirUtf8Names) {
  const std::string d = "'" + dir_ + "/";
  EXPECT_EQ(Yorozu("call Yorozu FileCheck " + d + "日本語.txt' + FileCheck " + d + "ソ.txt'").out, "3\n2\n");
  EXPECT_EQ(Yorozu("call Yorozu MD5 " + d + "表示.csv' i:1").out, "043212bb9834e334677e9c9659294bd4\n");
  EXPECT_EQ(Yorozu("call Yorozu BinaryRead " + d + "ソ.txt'").out, "so");
  // The emoji has no Shift_JIS form: 932 lists it as "?", as Windows does.
  const std::string emoji = Utf8System() ? "\xF0\x9F\x98\x80.txt" : "?.txt";
  const std::string listed = Yorozu("call Yorozu ReadDir " + d + "*.txt'").out;
  EXPECT_EQ(listed, Utf8System() ? "ソ.txt\n日本語.txt\n" + emoji + "\n" : emoji + "\nソ.txt\n日本語.txt\n");
  EXPECT_EQ(Yorozu("call Yorozu ReadDir " + d + "*.csv :TS'").out.substr(20), "表示.csv\n");
  EXPECT_EQ(Yorozu("call Yorozu ReadDir " + d + "日*'").out, "日本語.txt\n");

  // Written under UTF-8 names: a converted file and a counter.
  EXPECT_EQ(Yorozu("call Yorozu KconvFile " + d + "日本語.txt' " + d + "出力.txt' i:2").out, "3\n");
  EXPECT_EQ(Read("出力.txt"), "abc");
  EXPECT_EQ(Yorozu("call Yorozu Counter " + d + "数.txt' i:5").out, "5");
  EXPECT_EQ(Read("数.txt").substr(0, 1), "5");
}

TEST_P(Names, UploadsAreSavedUnderUtf8Names) {
  // The browser sends the file name in the page's code: Shift_JIS on a 932 system,
  // UTF-8 on a 65001 one. "*" saves it under the name Linux shows.
  const std::string name = Utf8System() ? "報告.txt" : "\x95\xf1\x8d\x90.txt";
  std::ofstream(dir_ + "/body", std::ios::binary)
      << test_bodies::DirectoryBody({{"C:\\tmp\\" + name, "hello"}, {"\x83\x5c.txt", "so"}});
  ASSERT_EQ(mkdir((dir_ + "/up").c_str(), 0755), 0);
  EXPECT_EQ(Yorozu("call Yorozu FormSaveAs @'" + dir_ + "/body' '*' '" + dir_ + "/up'").out, "2\n");
  EXPECT_EQ(Read("up/報告.txt"), "hello");
  // 0x83 0x5C is "ソ" under 932; under 65001 the bytes are no UTF-8 and stay as they are.
  EXPECT_EQ(Read(Utf8System() ? "up/\x83\x5c.txt" : "up/ソ.txt"), "so");
}

TEST_P(Names, ProgramsGetUtf8Arguments) {
  // Mode 2: the output as bytes, untouched.
  EXPECT_EQ(Yorozu("call Yorozu Execute 'printf [%s] ファイル' i:2 ref:").out, "0\n[ファイル]");
}

INSTANTIATE_TEST_SUITE_P(SystemCodePages, Names, ::testing::Values("932", "65001"));

}  // namespace
