// Execute and Execute2, called late bound, with real programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "testing/script.h"
#include "testing/tempdir.h"

using namespace script;

namespace {

struct Outcome {
  LONG value;
  Value out;
};

Outcome Execute(Script& yz, const std::string& cmd, LONG mode) {
  Ref out;
  out.target = Text("previous");  // replaced by every call
  Value r = yz.Call("Execute", {Text(cmd), Long(mode)}, {{2, &out}});
  EXPECT_EQ(r.hr, S_OK) << cmd;
  return {r.Long(), out.target};
}

TEST(Execute, Modes) {
  Script yz("Yorozu");
  Outcome o = Execute(yz, "echo ok", 1);
  EXPECT_EQ(o.value, 0);
  EXPECT_EQ(o.out.vt(), VT_BSTR);
  EXPECT_EQ(o.out.Text(), "ok\n");
  o = Execute(yz, "echo ok", 2);
  EXPECT_EQ(o.value, 0);
  EXPECT_EQ(o.out.vt(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(o.out.Bytes(), "ok\n");
  o = Execute(yz, "true", 0);  // returns at once, captures nothing
  EXPECT_EQ(o.value, 0);
  EXPECT_EQ(o.out.vt(), VT_BSTR);
  EXPECT_EQ(o.out.Text(), "");
  // Standard error is captured with standard output; arguments follow the Windows
  // rules and meet no shell.
  EXPECT_EQ(Execute(yz, "sh -c \"echo e >&2\"", 3001).out.Text(), "e\n");
  EXPECT_EQ(Execute(yz, "printf %s|%s \"a b\" c\\\"d", 1).out.Text(), "a b|c\"d");
  EXPECT_EQ(Execute(yz, "echo *;$(id)", 1).out.Text(), "*;$(id)\n");
  // A string stops at the first NUL; bytes keep everything. No output: the empty string.
  EXPECT_EQ(Execute(yz, "printf a\\0b", 1).out.Text(), "a");
  EXPECT_EQ(Execute(yz, "printf a\\0b", 2).out.Bytes(), std::string("a\0b", 3));
  o = Execute(yz, "true", 2);
  EXPECT_EQ(o.out.vt(), VT_BSTR);
  EXPECT_EQ(o.out.Text(), "");
  // Text arrives in the object's code page.
  EXPECT_EQ(Execute(yz, "printf \\x83\\x41", 1).out.Text(), "ア");
  // The command line is split by the lead bytes of the object's code page.
  yz.Put("CodePage", Long(65001));
  EXPECT_EQ(Execute(yz, "printf [%s]\\n \"あ\" x", 1).out.Text(), "[あ]\n[x]\n");
}

TEST(Execute, ProgramsThatCannotStart) {
  Script yz("Yorozu");
  for (const char* cmd : {"no-such-program-yz", "", "   ", "/etc/passwd", "\"\""}) {
    for (LONG mode : {0, 1, 2, 3000}) {
      Outcome o = Execute(yz, cmd, mode);
      EXPECT_EQ(o.value, -1) << cmd << " " << mode;
      EXPECT_EQ(o.out.Text(), "");
    }
  }
}

TEST(Execute, ANegativeModeStartsNothing) {
  Script yz("Yorozu");
  yztest::TempDir tmp("yz-exec");
  ASSERT_TRUE(tmp.ok());
  const std::string made = tmp / "made";
  for (LONG mode : {-1, -2, -3000, INT32_MIN}) {
    Outcome o = Execute(yz, "touch " + made, mode);
    EXPECT_EQ(o.value, -1) << mode;
    EXPECT_EQ(o.out.Text(), "");
  }
  EXPECT_NE(access(made.c_str(), F_OK), 0);
}

TEST(Execute, OutputPastTheCapIsReported) {
  Script yz("Yorozu");
  Outcome o = Execute(yz, "head -c 67108864 /dev/zero", 2);  // exactly 64 MiB: whole
  EXPECT_EQ(o.value, 0);
  EXPECT_EQ(o.out.Bytes().size(), 64u << 20);
  for (LONG mode : {1, 2, 60000}) {
    o = Execute(yz, "head -c 67108865 /dev/zero", mode);
    EXPECT_EQ(o.value, -3) << mode;
    EXPECT_EQ(o.out.vt(), VT_BSTR) << mode;
    EXPECT_EQ(o.out.Text(), "") << mode;
  }
}

TEST(Execute, TenMegabytesAreCapturedWhole) {
  Script yz("Yorozu");
  std::string expect;
  for (int i = 1; i <= 1500000; ++i) expect += std::to_string(i) + "\n";
  ASSERT_GT(expect.size(), 10u << 20);
  Outcome o = Execute(yz, "seq 1 1500000", 2);
  EXPECT_EQ(o.value, 0);
  EXPECT_TRUE(o.out.Bytes() == expect) << o.out.Bytes().size();
  EXPECT_EQ(Execute(yz, "seq 1 1500000", 1).out.Text().size(), expect.size());
}

TEST(Execute, TimeOutLeavesTheProgramRunning) {
  Script yz("Yorozu");
  yztest::TempDir tmp("yz-exec");
  ASSERT_TRUE(tmp.ok());
  std::string go = tmp / "go", done = tmp / "done";
  // The program waits for the test, so the time-out comes first on any machine; it
  // writes after the time-out too: a program left running must not die of that.
  Outcome o = Execute(yz, "sh -c \"echo early; while [ ! -e " + go + " ]; do sleep 0.05; done; echo late; echo finished > " +
                              done + "\"", 300);
  EXPECT_EQ(o.value, -2);
  EXPECT_EQ(o.out.Text(), "");
  EXPECT_NE(access(done.c_str(), F_OK), 0);  // the call returned while the program ran
  yztest::WriteFile(go, "");
  bool finished = false;
  for (int i = 0; i < 200 && !finished; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream f(done);
    std::string line;
    finished = std::getline(f, line) && line == "finished";
  }
  EXPECT_TRUE(finished);
}

TEST(Execute, Execute2SetsResult) {
  Script yz("Yorozu");
  Value r = yz.Call("Execute2", {Text("echo two"), Long(1)});
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.Text(), "two\n");
  EXPECT_EQ(yz.Call("Result").Long(), 0);
  r = yz.Call("Execute2", {Text("no-such-program-yz"), Long(2)});
  EXPECT_EQ(r.vt(), VT_BSTR);
  EXPECT_EQ(r.Text(), "");
  EXPECT_EQ(yz.Call("Result").Long(), -1);
  // Execute itself leaves Result alone.
  EXPECT_EQ(Execute(yz, "echo x", 1).value, 0);
  EXPECT_EQ(yz.Call("Result").Long(), -1);
  r = yz.Call("Execute2", {Text("echo x"), Long(2)});
  EXPECT_EQ(r.Bytes(), "x\n");
  EXPECT_EQ(yz.Call("Result").Long(), 0);
}

}  // namespace
