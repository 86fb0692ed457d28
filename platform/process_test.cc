// Processes: starting, waiting, draining, exit codes.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/fileapi.h"

namespace {

// Runs cmd with stdout and stderr on a pipe; returns the wait result and the output.
DWORD RunPiped(const char* cmd, DWORD ms, std::string* out, DWORD* exitCode = nullptr, size_t limit = 1 << 30) {
  HANDLE r, w;
  EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 655360));
  // Zeroed, so hStdInput stays null and the program reads /dev/null.
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = w;
  si.hStdError = w;
  PROCESS_INFORMATION pi;
  // CreateProcessA takes a mutable command line, so cmd is copied first.
  std::string line = cmd;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
    CloseHandle(r);
    CloseHandle(w);
    return WAIT_FAILED;
  }
  // With the caller's copy gone, only the program and its children hold the write end.
  CloseHandle(w);
  DWORD result = WaitForProcessDraining(pi.hProcess, ms, r, out, limit);
  // Read before the kill below, so after a timeout the code is STILL_ACTIVE.
  if (exitCode) GetExitCodeProcess(pi.hProcess, exitCode);
  // Closing the handle would leave the program running past the test. The signal goes to the
  // program alone, not to its children.
  if (result == WAIT_TIMEOUT) kill(static_cast<pid_t>(pi.dwProcessId), SIGKILL);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(r);
  return result;
}

TEST(Process, RunsWithoutShellAndCapturesBothStreams) {
  std::string out;
  DWORD code = 0;
  // Split into three arguments: sh, -c and the quoted script. Both streams share one pipe, so
  // their order is kept.
  EXPECT_EQ(RunPiped("sh -c \"echo out; echo err >&2; exit 3\"", INFINITE, &out, &code), WAIT_OBJECT_0);
  EXPECT_EQ(out, "out\nerr\n");
  EXPECT_EQ(code, 3u);
  out.clear();
  // No shell: the metacharacters reach the program as they are.
  EXPECT_EQ(RunPiped("echo $HOME;|*", INFINITE, &out), WAIT_OBJECT_0);
  EXPECT_EQ(out, "$HOME;|*\n");
  out.clear();
  // stdin is /dev/null, not the caller's.
  EXPECT_EQ(RunPiped("cat", INFINITE, &out), WAIT_OBJECT_0);
  EXPECT_EQ(out, "");
}

TEST(Process, DrainsLargeOutputAndHonoursTheLimit) {
  std::string out;
  // Far more than the 655360 bytes asked for the pipe, so head can end only if the wait reads
  // meanwhile.
  EXPECT_EQ(RunPiped("head -c 5000000 /dev/zero", INFINITE, &out), WAIT_OBJECT_0);
  EXPECT_EQ(out.size(), 5000000u);
  out.clear();
  // The first 1000 bytes are kept; the other 4999000 must still be read, or head would block.
  EXPECT_EQ(RunPiped("head -c 5000000 /dev/zero", INFINITE, &out, nullptr, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(out.size(), 1000u);
}

TEST(Process, TimesOutAndDoesNotWaitForWritersThatOutliveTheProgram) {
  std::string out;
  // The sleeper prints nothing, so out is still empty for the exact comparison below.
  EXPECT_EQ(RunPiped("sleep 5", 200, &out), WAIT_TIMEOUT);
  // The program ends at once; its background child keeps the pipe open.
  EXPECT_EQ(RunPiped("sh -c \"echo hi; sleep 5 &\"", 3000, &out), WAIT_OBJECT_0);
  // The child sleeps longer than the 3000 ms limit, so waiting for the end of the pipe would have
  // timed out.
  EXPECT_EQ(out, "hi\n");
}

TEST(Process, StartFailures) {
  PROCESS_INFORMATION pi;
  STARTUPINFOA si{};
  std::string line = "no-such-program-yz arg";
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  line = "";
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // This file exists but is not executable, which must be told apart from a missing program.
  line = "/etc/passwd";
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  line = "/tmp";
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // A null handle is a failure, not a timeout, even with a wait of 0 ms.
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST(Process, VersionIsOfTheNtFamily) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_GT(v.dwMajorVersion, 0u);
}

}  // namespace
