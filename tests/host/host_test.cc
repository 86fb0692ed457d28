// The yorozu host end to end: registration, creation through the registry file from
// another process, the call forms, the JSON output and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "testing/peer.h"
#include "testing/tempdir.h"

namespace {

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    registry_ = dir_ + "/registry";
    host_ = std::string(getenv("YOROZU_OUT")) + "/yorozu";
  }
  // Runs the host with a shell-quoted argument string.
  // Runs the host with a shell-quoted argument string; with errors, standard error is
  // collected after standard output.
  yztest::CommandOutcome Yorozu(const std::string& args, bool errors = false) {
    return yztest::RunCommand(env_ + "YOROZU_REGISTRY='" + registry_ + "' '" + host_ + "' " + args +
                              (errors ? " 2>&1" : " 2>/dev/null"));
  }
  yztest::TempDir tmp_{"yz-host"};
  std::string dir_, registry_, host_;
  std::string env_;  // more variables for the host, as "NAME='value' "
};

TEST_F(Host, CodePageThroughTheRegistry) {
  EXPECT_EQ(Yorozu("call --json Yorozu CodePage").out,
            "{\"hresult\":-2147221164,\"result\":{\"vt\":0},\"byref\":[]}\n");  // not registered
  ASSERT_EQ(Yorozu("register").status, 0);
  yztest::CommandOutcome r = Yorozu("call --json Yorozu CodePage");
  EXPECT_EQ(r.out, "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":932},\"byref\":[]}\n");
  EXPECT_EQ(r.status, 0);
  r = Yorozu("call Yorozu CodePage i:65001 + CodePage + CodePage s:932 + CodePage + CodePage i:-1 + CodePage");
  EXPECT_EQ(r.out, "65001\n932\n932\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Yorozu("call Yorozu.1 Result").out, "0\n");
  ASSERT_EQ(Yorozu("unregister").status, 0);
  r = Yorozu("call --json Yorozu CodePage");
  EXPECT_EQ(r.out, "{\"hresult\":-2147221164,\"result\":{\"vt\":0},\"byref\":[]}\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Host, FailuresAreReportedAndLaterCallsGoOn) {
  ASSERT_EQ(Yorozu("register").status, 0);
  yztest::CommandOutcome r = Yorozu("call --json Yorozu NoSuchMethod + CodePage s:abc + CodePage i:1 i:2 + CodePage");
  EXPECT_EQ(r.out,
            "{\"hresult\":-2147352570,\"result\":{\"vt\":0},\"byref\":[]}\n"
            "{\"hresult\":-2147352571,\"result\":{\"vt\":0},\"byref\":[]}\n"
            "{\"hresult\":-2147352562,\"result\":{\"vt\":0},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":932},\"byref\":[]}\n");
  EXPECT_EQ(r.status, 1);
  // A by-reference argument's final value is reported.
  r = Yorozu("call --json Yorozu Translate 'tr/a/\"/' abc 'ref:s:xy'");
  EXPECT_EQ(r.out.substr(r.out.find("\"byref\"")), "\"byref\":[{\"vt\":8,\"str\":\"\\\"bc\"}]}\n");
  EXPECT_EQ(Yorozu("call --json Yorozu.NoSuch CodePage").status, 1);
}

TEST_F(Host, UsageErrors) {
  EXPECT_EQ(Yorozu("").status, 2);
  EXPECT_EQ(Yorozu("call").status, 2);
  EXPECT_EQ(Yorozu("call Yorozu").status, 2);
  EXPECT_EQ(Yorozu("call Yorozu CodePage x:123").status, 2);
  EXPECT_EQ(Yorozu("call Yorozu CodePage i:notanumber").status, 2);
  EXPECT_EQ(Yorozu("call Yorozu CodePage @/nonexistent/file").status, 2);
  EXPECT_EQ(Yorozu("call Yorozu CodePage +").status, 2);
  EXPECT_EQ(Yorozu("frobnicate").status, 2);
}

TEST_F(Host, DamagedOrEmptyRegistry) {
  std::ofstream(registry_) << "";
  EXPECT_EQ(Yorozu("call --json Yorozu CodePage").out.substr(0, 24), "{\"hresult\":-2147221164,\"");
  std::ofstream(registry_) << "[broken\n";
  EXPECT_EQ(Yorozu("call --json Yorozu CodePage").out.substr(0, 24), "{\"hresult\":-2147221168,\"");
  EXPECT_EQ(Yorozu("register").status, 1);  // a damaged file is never overwritten
  // The message names the file and the line, and says how to repair it.
  std::ofstream(registry_) << "; a comment\n[CLSID\\{x}]\n@=\"a\"\nnot a value\n";
  yztest::CommandOutcome r = Yorozu("call Yorozu CodePage", true);
  EXPECT_NE(r.out.find(registry_ + ": line 4 is damaged"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("register --force"), std::string::npos) << r.out;
  // --force keeps the damaged file aside and writes a fresh one.
  EXPECT_EQ(Yorozu("register --force").status, 0);
  EXPECT_EQ(Yorozu("call Yorozu CodePage").out, "932\n");
  std::ifstream aside(registry_ + ".damaged");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), "; a comment\n[CLSID\\{x}]\n@=\"a\"\nnot a value\n");
  EXPECT_EQ(Yorozu("register --force").status, 0);  // nothing damaged: registers as usual
}

TEST_F(Host, ConcurrentRegistrationsLeaveAWholeFile) {
  std::string many;
  for (int i = 0; i < 12; ++i) many += "'" + host_ + "' register >/dev/null & '" + host_ + "' unregister >/dev/null & ";
  std::system(("export YOROZU_REGISTRY='" + registry_ + "'; " + many + "wait").c_str());
  setenv("YOROZU_REGISTRY", registry_.c_str(), 1);
  Registry r;
  EXPECT_EQ(RegistryLoad(&r), S_OK);
  ASSERT_EQ(Yorozu("register").status, 0);
  EXPECT_EQ(Yorozu("call Yorozu CodePage").out, "932\n");
}

TEST_F(Host, MethodsListsTheTypeInformation) {
  ASSERT_EQ(Yorozu("register").status, 0);
  yztest::CommandOutcome r = Yorozu("methods Yorozu");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("1\tmethod\tSplit(BSTR regstr, BSTR target, [optional] long limit = 0) -> VARIANT\t"
                       "\xEF\xBE\x92\xEF\xBD\xBF\xEF\xBD\xAF\xEF\xBE\x84\xEF\xBE\x9E Split\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("48\tput\tCodePage(long value)\t"), std::string::npos);
  r = Yorozu("methods Yorozu.FTP");
  EXPECT_NE(r.out.find("10\tmethod\tcommand(BSTR cmd) -> long\t\xEF\xBE\x92\xEF\xBD\xBF\xEF\xBD\xAF\xEF\xBE\x84\xEF\xBE\x9E Command\n"),
            std::string::npos);
  r = Yorozu("methods Yorozu.Socket");
  EXPECT_NE(r.out.find("2\tmethod\tReadLine([out] VARIANT* data) -> long"), std::string::npos);
}

TEST_F(Host, FileArgumentsAsBytesAndAsText) {
  ASSERT_EQ(Yorozu("register").status, 0);
  std::ofstream(dir_ + "/u.txt") << "\xE6\x97\xA5\xEF\xBD\xB1 a\n";  // 日ｱ a
  // t@ gives the text (here as its UTF-16 storage), @ the bytes exactly.
  EXPECT_EQ(Yorozu("call --json Yorozu ByteArray t@" + dir_ + "/u.txt i:2").out,
            "{\"hresult\":0,\"result\":{\"vt\":8209,\"bytes\":\"e56571ff200061000a00\"},\"byref\":[]}\n");
  EXPECT_EQ(Yorozu("call --json Yorozu MidB @" + dir_ + "/u.txt i:0 i:3").out,
            "{\"hresult\":0,\"result\":{\"vt\":8209,\"bytes\":\"e697a5\"},\"byref\":[]}\n");
  EXPECT_EQ(Yorozu("call Yorozu StrConv t@- i:1 < " + dir_ + "/u.txt").out, "\xE6\x97\xA5\xEF\xBD\xB1 A\n\n");
  EXPECT_EQ(Yorozu("call Yorozu MidB @- i:0 i:3 < " + dir_ + "/u.txt").out, "\xE6\x97\xA5");

  // Files are read the same whatever their names and contents: names the ANSI code
  // page spells (ASCII, Japanese) or cannot (a character outside it), text of one to
  // four bytes a character, a four-byte character cut at the end (not UTF-8).
  const std::string text = "a\xE6\x97\xA5\xC3\xA9\xF0\x9F\x98\x80z\n";  // a日é😀z
  const std::string utf16 = "6100e565e900" "3dd800de" "7a000a00";
  for (const char* name : {"/plain.txt", "/\xE6\x97\xA5\xE6\x9C\xAC.txt", "/\xF0\x9F\x98\x80.txt"}) {
    const std::string path = dir_ + name;
    std::ofstream(path) << text;
    EXPECT_EQ(Yorozu("call --json Yorozu ByteArray 't@" + path + "' i:2").out,
              "{\"hresult\":0,\"result\":{\"vt\":8209,\"bytes\":\"" + utf16 + "\"},\"byref\":[]}\n")
        << name;
    EXPECT_EQ(Yorozu("call Yorozu MidB '@" + path + "' i:0 + MidB '@" + path + "' i:1 i:3").out,
              text + "\xE6\x97\xA5")
        << name;
    EXPECT_EQ(Yorozu("call Yorozu Kconv '@" + path + "' i:1 i:5").out, Yorozu("call Yorozu Kconv @- i:1 i:5 < '" + path + "'").out)
        << name;
    EXPECT_EQ(Yorozu("call Yorozu MatchB /z/ '@" + path + "'").out, "11\n") << name;
    std::ofstream(path) << text.substr(0, 9);
    EXPECT_EQ(Yorozu("call Yorozu StrConv 't@" + path + "' i:1", true).out, "yorozu: not UTF-8 text: " + path + " (see 'yorozu --help')\n")
        << name;
  }

  // Inputs that cannot be read: a usage error (2) with a message of one line, no hang.
  std::ofstream(dir_ + "/latin1.txt") << "caf\xE9\n";
  for (const std::string& word : std::vector<std::string>{"t@" + dir_ + "/latin1.txt", "t@" + dir_ + "/missing", "t@" + dir_, "t@/dev/zero",
                           std::string("@") + dir_, "@/dev/zero", "@" + dir_ + "/missing"}) {
    yztest::CommandOutcome r = Yorozu("call Yorozu StrConv " + word + " i:1", true);
    EXPECT_EQ(r.status, 2) << word;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << word << ": " << r.out;
  }
  // Each refusal says what is wrong.
  const std::pair<std::string, std::string> refusals[] = {
      {"@" + dir_, "a directory, not a file: " + dir_},
      {"@/dev/null", "a device, not a file: /dev/null"},
      {"x:abc", "odd number of hexadecimal digits: x:abc"},
      {"x:zz", "not hexadecimal: x:zz"},
      {"i:2147483648", "not a 32-bit integer: i:2147483648"},
      {"i:-2147483649", "not a 32-bit integer: i:-2147483649"},
      {"h:32768", "not a 16-bit integer: h:32768"},
  };
  for (const auto& [word, message] : refusals) {
    yztest::CommandOutcome r = Yorozu("call Yorozu StrConv " + word + " i:1", true);
    EXPECT_EQ(r.status, 2) << word;
    EXPECT_EQ(r.out.rfind("yorozu: " + message + " (see", 0), 0u) << word << ": " << r.out;
  }
  EXPECT_EQ(Yorozu("call --json Yorozu IsNum i:2147483647").out.substr(0, 12), "{\"hresult\":0");
  // Output that cannot be written is a failure.
  EXPECT_EQ(Yorozu("call Yorozu CodePage >/dev/full").status, 1);
  EXPECT_EQ(Yorozu("call -o /dev/full Yorozu MidB @" + dir_ + "/u.txt i:0 i:3").status, 1);
}

TEST_F(Host, ByteArraysInArraysAndByReference) {
  ASSERT_EQ(Yorozu("register").status, 0);
  // An array of byte arrays: one element a line.
  EXPECT_EQ(Yorozu("call Yorozu SplitB /,/ x:612c62632c").out, "a\nbc\n");
  // -o takes byte arrays given back by reference too.
  std::string out = dir_ + "/out.bin";
  EXPECT_EQ(Yorozu("call -o '" + out + "' Yorozu Execute 'printf AB' i:2 ref:").out, "0\n");
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "AB");
}

TEST_F(Host, ExplainsItself) {
  yztest::CommandOutcome r = Yorozu("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* form : {"s:TEXT", "i:N", "h:N", "f:X", "b:true", "@PATH", "t@PATH", "x:HEX", "[A,B,...]",
                           "empty", "null", "'~'", "ref:FORM", "--json", "-o FILE", "Exit status", "YOROZU_ACP"})
    EXPECT_NE(r.out.find(form), std::string::npos) << form;
  r = Yorozu("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("yorozu ", 0), 0u);

  ASSERT_EQ(Yorozu("register").status, 0);
  r = Yorozu("methods Yorozu kconv");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("30\tmethod\tKconv(VARIANT indata, long outtype, [optional] long intype = 0)"), std::string::npos);
  EXPECT_EQ(r.out.find("Split("), std::string::npos);  // that method alone
  for (const char* code : {"1 Shift_JIS", "2 EUC-JP", "3 JIS", "4 UTF-16LE", "5 UTF-8"})
    EXPECT_NE(r.out.find(code), std::string::npos) << code;
  // Each of these explains its codes in lines after the method's own.
  for (std::string method : {"StrConv", "Execute", "Execute2", "ReadDir", "Base64", "KconvFile"}) {
    std::string text = Yorozu("methods Yorozu " + method).out;
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 4) << method << ":\n" << text;
  }
  EXPECT_EQ(Yorozu("methods Yorozu NoSuchMethod").status, 1);
}

// The README's table of the main object's results and `yorozu methods` say the same:
// every method of the table has notes, and every negative result the table names for
// it is in them.
TEST_F(Host, MethodNotesMatchTheReadmesTableOfResults) {
  ASSERT_EQ(Yorozu("register").status, 0);
  std::ifstream in(std::string(getenv("YOROZU_SOURCE")) + "/README.md");
  std::string line;
  bool inTable = false;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.rfind("### ", 0) == 0) inTable = line == "### Results and codes of the main object's methods";
    if (!inTable || line.rfind("| `", 0) != 0) continue;
    ++rows;
    size_t bar = line.find(" | ", 2);
    std::string names = line.substr(2, bar - 2);
    std::vector<std::string> codes;  // "−N" of the row, as "-N"
    for (size_t at = 0; (at = line.find("\u2212", at)) != std::string::npos; at += 3) {
      size_t end = at + 3;
      while (end < line.size() && isdigit(static_cast<unsigned char>(line[end]))) ++end;
      codes.push_back("-" + line.substr(at + 3, end - at - 3));
    }
    for (size_t at = 0; (at = names.find('`', at)) != std::string::npos;) {
      size_t end = names.find_first_of("(`", at + 1);
      std::string method = names.substr(at + 1, end - at - 1);
      at = names.find('`', at + 1) + 1;
      std::string text = Yorozu("methods Yorozu " + method).out;
      size_t notes = text.find('\n', text.find('\n') + 1) + 1;  // after the header and the method's line
      ASSERT_LT(notes, text.size()) << method << " has no notes";
      for (const std::string& code : codes) EXPECT_NE(text.find(code, notes), std::string::npos) << method << " " << code;
    }
  }
  EXPECT_GE(rows, 20);
}

TEST_F(Host, MachineWideRegistryAfterTheUsersOwn) {
  // A machine-wide registry as a package installs it: beside the libraries, naming the
  // component by a path relative to itself.
  ASSERT_EQ(Yorozu("register").status, 0);
  std::ifstream in(registry_);
  std::string text(std::istreambuf_iterator<char>(in), {});
  const std::string out = std::string(getenv("YOROZU_OUT")) + "/";
  for (size_t at; (at = text.find(out)) != std::string::npos;) text.erase(at, out.size());
  ASSERT_NE(text.find("@=\"libyorozu.so\""), std::string::npos) << text;
  std::string sys = dir_ + "/sys";
  ASSERT_EQ(mkdir(sys.c_str(), 0755), 0);
  std::ofstream(sys + "/registry") << text;
  ASSERT_EQ(symlink((out + "libyorozu.so").c_str(), (sys + "/libyorozu.so").c_str()), 0);
  ASSERT_EQ(Yorozu("unregister").status, 0);
  EXPECT_EQ(Yorozu("call Yorozu CodePage").status, 1);  // in neither
  env_ = "YOROZU_SYSTEM_REGISTRY='" + sys + "/registry' ";
  EXPECT_EQ(Yorozu("call Yorozu CodePage").out, "932\n");
  EXPECT_EQ(Yorozu("call Yorozu.1 CodePage").out, "932\n");
  // A damaged machine-wide file is reported as the user's is.
  std::ofstream(sys + "/registry") << "[broken\n";
  EXPECT_EQ(Yorozu("call --json Yorozu CodePage").out.substr(0, 24), "{\"hresult\":-2147221168,\"");
}

TEST_F(Host, CreationFailuresNameWhatToLookAt) {
  // A class that is not registered is reported under its ProgID, with the files read.
  yztest::CommandOutcome r = Yorozu("call Nope.X Foo + Bar", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("yorozu: Foo:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("yorozu: Nope.X: 0x80040154"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Nope.X is not registered in " + registry_), std::string::npos) << r.out;
  // A registry left naming a library that is gone: the library, the file, the loader's
  // reason and what to do.
  ASSERT_EQ(Yorozu("register").status, 0);
  std::ifstream in(registry_);
  std::string text(std::istreambuf_iterator<char>(in), {});
  const std::string out = std::string(getenv("YOROZU_OUT")) + "/", gone = dir_ + "/gone/";
  for (size_t at; (at = text.find(out)) != std::string::npos;) text.replace(at, out.size(), gone);
  std::ofstream(registry_) << text;
  for (const char* command : {"call Yorozu CodePage", "methods Yorozu"}) {
    r = Yorozu(command, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("CO_E_DLLNOTFOUND"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the library " + gone + "libyorozu.so registered for Yorozu in " + registry_ +
                         " cannot be loaded: cannot open shared object file: No such file or directory"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("'yorozu register'"), std::string::npos) << r.out;
  }
}

TEST_F(Host, FindsTheBuildTreesComponentWithoutASetting) {
  // The registry the build writes beside the libraries is read after the user's.
  env_ = "env -u YOROZU_SYSTEM_REGISTRY ";
  EXPECT_EQ(Yorozu("call Yorozu CodePage").out, "932\n");
  EXPECT_EQ(Yorozu("call Yorozu.FTP GetReply").status, 0);
}

}  // namespace
