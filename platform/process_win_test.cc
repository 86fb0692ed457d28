// The process helpers over kernel32: draining while waiting, bounded waits, a pipe left
// to drain after its handle is closed, command lines in another code page. The child
// programs are this test program itself, running one of its disabled tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/library.h"
#include "platform/process.h"

namespace {

// Starts this program running the child test `name` with extra (to its command line),
// its stdout and stderr on a new pipe whose read end is *pipe; in codepage when given.
bool StartChild(const std::string& name, const std::string& extra, PROCESS_INFORMATION* pi,
                HANDLE* pipe, UINT codepage = CP_ACP) {
  static int marker;
  std::string line = "\"" + ModulePathOf(&marker) + "\" --gtest_also_run_disabled_tests " +
                     "--gtest_filter=ProcessChild.DISABLED_" + name + " " + extra;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE w = nullptr;
  if (!CreatePipe(pipe, &w, &sa, 0)) return false;
  SetHandleInformation(*pipe, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = w;
  si.hStdError = w;
  BOOL ok = CreateProcessInCodePage(codepage, nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                    nullptr, nullptr, &si, pi);
  CloseHandle(w);
  if (!ok) CloseHandle(*pipe);
  return ok;
}

void Finish(PROCESS_INFORMATION& pi, HANDLE pipe) {
  TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  if (pipe) CloseHandle(pipe);
}

// The children. Each looks at its own command line.
TEST(ProcessChild, DISABLED_Write) {
  // Writes the count of bytes given after "count=", then exits with 7.
  const char* at = strstr(GetCommandLineA(), "count=");
  long n = at ? strtol(at + 6, nullptr, 10) : 0;
  std::string block(65536, 'x');
  for (long done = 0; done < n; done += static_cast<long>(block.size()))
    fwrite(block.data(), 1, static_cast<size_t>(n - done < 65536 ? n - done : 65536), stdout);
  fflush(stdout);
  _exit(7);
}
TEST(ProcessChild, DISABLED_Sleep) { Sleep(5000); }
TEST(ProcessChild, DISABLED_LeaveSleeper) {
  // Starts a sleeper that keeps the inherited stdout, and ends at once.
  static int marker;
  std::string line = "\"" + ModulePathOf(&marker) +
                     "\" --gtest_also_run_disabled_tests --gtest_filter=ProcessChild.DISABLED_Sleep";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    _exit(2);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  fputs("hi\n", stdout);
  fflush(stdout);
  _exit(0);
}
TEST(ProcessChild, DISABLED_HasKana) {
  // Exits with 0 when its command line holds "あ" (U+3042).
  _exit(wcsstr(GetCommandLineW(), L"\u3042") ? 0 : 1);
}

TEST(ProcessWin, DrainsLargeOutputAndHonoursTheLimit) {
  for (size_t limit : {size_t{1} << 30, size_t{1000}}) {
    PROCESS_INFORMATION pi;
    HANDLE pipe;
    ASSERT_TRUE(StartChild("Write", "count=5000000", &pi, &pipe));
    std::string out;
    EXPECT_EQ(WaitForProcessDraining(pi.hProcess, 60000, pipe, &out, limit), WAIT_OBJECT_0);
    if (limit == 1000) {
      EXPECT_EQ(out.size(), 1000u);
    } else {
      EXPECT_GE(out.size(), 5000000u);  // and what the test framework prints
    }
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 7u);
    Finish(pi, pipe);
  }
}

TEST(ProcessWin, TimesOutAndDoesNotWaitForWritersThatOutliveTheProgram) {
  PROCESS_INFORMATION pi;
  HANDLE pipe;
  ASSERT_TRUE(StartChild("Sleep", "", &pi, &pipe));
  std::string out;
  ULONGLONG t0 = GetTickCount64();
  EXPECT_EQ(WaitForProcessDraining(pi.hProcess, 300, pipe, &out, 1 << 20), WAIT_TIMEOUT);
  ULONGLONG spent = GetTickCount64() - t0;
  EXPECT_GE(spent, 250u);
  EXPECT_LT(spent, 2300u);  // the sleeper takes 5 s
  Finish(pi, pipe);

  ASSERT_TRUE(StartChild("LeaveSleeper", "", &pi, &pipe));
  out.clear();
  t0 = GetTickCount64();
  EXPECT_EQ(WaitForProcessDraining(pi.hProcess, 10000, pipe, &out, 1 << 20), WAIT_OBJECT_0);
  EXPECT_LT(GetTickCount64() - t0, 4000u);  // not the sleeper's 5 s
  EXPECT_NE(out.find("hi"), std::string::npos) << out;
  Finish(pi, pipe);
}

TEST(ProcessWin, ProgramLeftRunningIsNotStoppedByTheClosedPipe) {
  PROCESS_INFORMATION pi;
  HANDLE pipe;
  // More than any pipe buffer: without a reader the program would block, and with the
  // read end closed its writes would fail.
  ASSERT_TRUE(StartChild("Write", "count=3000000", &pi, &pipe));
  ASSERT_TRUE(DrainAfterClose(pi.hProcess, pipe));
  CloseHandle(pipe);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 7u);
  Finish(pi, nullptr);
}

TEST(ProcessWin, CommandLineInAnotherCodePage) {
  PROCESS_INFORMATION pi;
  HANDLE pipe;
  // "あ" in UTF-8, and in the ANSI code page (932: 0x82 0xA0).
  for (auto [cp, text] : {std::pair<UINT, const char*>{CP_UTF8, "\xE3\x81\x82"}, {932, "\x82\xA0"}}) {
    SCOPED_TRACE(cp);
    ASSERT_TRUE(StartChild("HasKana", text, &pi, &pipe, cp));
    std::string out;
    EXPECT_EQ(WaitForProcessDraining(pi.hProcess, 30000, pipe, &out, 1 << 20), WAIT_OBJECT_0);
    DWORD code = 9;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u) << out;
    Finish(pi, pipe);
  }
}

}  // namespace
