// The yorozu host end to end: registration, creation through the registry file from
// another process, the call forms, the JSON output and the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "testing/tempdir.h"

namespace {

struct Outcome {
  std::string out;
  int status;
};

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    registry_ = dir_ + "/registry";
    host_ = std::string(getenv("YOROZU_OUT")) + "/yorozu";
  }
  // Runs the host with a shell-quoted argument string.
  Outcome Yorozu(const std::string& args) {
    std::string cmd = "YOROZU_REGISTRY='" + registry_ + "' '" + host_ + "' " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    Outcome r{"", -1};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int s = pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return r;
  }
  yztest::TempDir tmp_{"yz-host"};
  std::string dir_, registry_, host_;
};

TEST_F(Host, CodePageThroughTheRegistry) {
  EXPECT_EQ(Yorozu("call --json Yorozu CodePage").out,
            "{\"hresult\":-2147221164,\"result\":{\"vt\":0},\"byref\":[]}\n");  // not registered
  ASSERT_EQ(Yorozu("register").status, 0);
  Outcome r = Yorozu("call --json Yorozu CodePage");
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
  Outcome r = Yorozu("call --json Yorozu NoSuchMethod + CodePage s:abc + CodePage i:1 i:2 + CodePage");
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
  Outcome r = Yorozu("methods Yorozu");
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

}  // namespace
