// Every pattern method, and StrConv, takes its error path when the pattern library
// cannot be loaded: the component, its platform layer and the host are copied into a
// folder of their own (without libyzregexp.so), registered from there and run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/tempdir.h"

namespace {

const char kMissing[] = "pattern library Yzregexp.dll (libyzregexp.so) not found";
const char kFail[] = "-2147467259";  // E_FAIL

class MissingLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    out_ = getenv("YOROZU_OUT");
    // The host comes along: libraries and programs look beside themselves ($ORIGIN),
    // and the platform layer that loads siblings must be the copy's own.
    for (const char* lib : {"libyorozu.so", "libyzplatform.so", "yorozu"})
      ASSERT_EQ(Run("cp '" + out_ + "/" + lib + "' '" + dir_ + "/'"), 0);
    std::ofstream(dir_ + "/log.txt") << "alpha\nbeta\n";
  }

  static int Run(const std::string& cmd) {
    int s = std::system(cmd.c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  }
  // Registers library in the registry file and runs one call line; its JSON lines.
  std::vector<std::string> Calls(const std::string& folder, const std::string& registry,
                                 const std::string& calls) {
    const std::string library = folder + "/libyorozu.so";
    const std::string env = "YOROZU_REGISTRY='" + registry + "' '" + folder + "/yorozu' ";
    EXPECT_EQ(Run(env + "register '" + library + "' >/dev/null"), 0);
    FILE* p = popen((env + "call --json Yorozu " + calls + " 2>/dev/null").c_str(), "r");
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  yztest::TempDir tmp_{"yz-nolib"};
  std::string dir_, out_;
};

TEST_F(MissingLibrary, EveryPatternMethodTakesItsErrorPath) {
  // (dlopen here would search beside this test too, through its RUNPATH.)
  if (Run("ldconfig -p | grep -q libyzregexp.so") == 0)
    GTEST_SKIP() << "libyzregexp.so is installed in the standard search path";
  const std::string log = dir_ + "/log.txt";
  const std::string calls =
      "Split /,/ a,b + Match /a/ a + Replace s/a/b/ a + Translate tr/a/b/ a ref: + "
      "MatchEx /a/ a + MatchEx /a/ a i:1 + SplitB /,/ x:612c62 + MatchB /a/ x:61 + "
      "FGrep '" + log + "' /a/ i:10 + StrConv abc i:1 + StrConv ｱ i:4 + StrConv ア i:8 + "
      // Work that needs no pattern library still gets done.
      "StrConv ひら i:16 + HAN2ZEN ｱ + FGrep '" + log + "' '' i:1 + MatchB /a/ x:";
  const std::string text = "{\"vt\":8,\"str\":\"" + std::string(kMissing) + "\"}";
  const std::vector<std::string> want = {
      "{\"hresult\":0,\"result\":" + text + ",\"byref\":[]}",                    // Split
      "{\"hresult\":0,\"result\":" + text + ",\"byref\":[]}",                    // Match
      "{\"hresult\":0,\"result\":" + text + ",\"byref\":[]}",                    // Replace
      "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-1},\"byref\":[" + text + "]}",  // Translate
      "{\"hresult\":0,\"result\":" + text + ",\"byref\":[]}",                    // MatchEx
      "{\"hresult\":0,\"result\":" + text + ",\"byref\":[]}",
      "{\"hresult\":0,\"result\":" + text + ",\"byref\":[]}",                    // SplitB
      "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-1},\"byref\":[]}",           // MatchB
      "{\"hresult\":0,\"result\":" + text + ",\"byref\":[]}",                    // FGrep
      "{\"hresult\":" + std::string(kFail) + ",\"result\":{\"vt\":0},\"byref\":[]}",  // StrConv
      "{\"hresult\":" + std::string(kFail) + ",\"result\":{\"vt\":0},\"byref\":[]}",
      "{\"hresult\":" + std::string(kFail) + ",\"result\":{\"vt\":0},\"byref\":[]}",
      "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"ヒラ\"},\"byref\":[]}",
      "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"ア\"},\"byref\":[]}",
      "{\"hresult\":0,\"result\":{\"vt\":8204,\"array\":[{\"vt\":8,\"str\":\"alpha\"}]},\"byref\":[]}",
      "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":0},\"byref\":[]}",            // no data
  };
  EXPECT_EQ(Calls(dir_, dir_ + "/registry", calls), want);

  // The same calls on the component beside the library succeed.
  const std::vector<std::string> with = Calls(out_, dir_ + "/registry2", calls);
  ASSERT_EQ(with.size(), want.size());
  EXPECT_EQ(with[1], "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"1\"},\"byref\":[]}");
  EXPECT_EQ(with[9], "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"ABC\"},\"byref\":[]}");
  for (size_t i = 0; i < with.size(); ++i) EXPECT_EQ(with[i].find(kMissing), std::string::npos) << i;
}

}  // namespace
