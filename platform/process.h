// Processes with the Win32 names: starting a program from a command line, anonymous
// pipes, waiting, exit codes, and the version of the system.
//
// A command line is split into arguments by the Windows rules (CommandLineToArgs
// below) and the program is started without a shell (posix_spawn), found through PATH
// when its name holds no '/'. Only the three standard handles reach the new program:
// those of STARTUPINFOA with STARTF_USESTDHANDLES (a null handle there is /dev/null),
// else /dev/null for a DETACHED_PROCESS and the caller's own otherwise. Every other
// descriptor of the caller stays closed to it, whatever bInheritHandles says. The
// program starts with default signal dispositions and an empty signal mask;
// DETACHED_PROCESS starts it in a new session.
//
// On Windows the Win32 functions and records are kernel32's own; CommandLineToArgs,
// CreateProcessInCodePage, WaitForProcessDraining and DrainAfterClose are the platform's
// on both sides.
#pragma once

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/handle.h"

#if !defined(_WIN32)

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;  // ignored
  BOOL bInheritHandle;         // ignored: see above
};

struct STARTUPINFOA {
  DWORD cb;
  char* lpReserved;
  char* lpDesktop;
  char* lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;  // a handle that only needs closing
  DWORD dwProcessId;
  DWORD dwThreadId;
};

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};

constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;
#endif  // !_WIN32

// The arguments of a command line, in codepage (CP_ACP: GetACP()): a lead byte and its
// trail byte go together, so a trail byte 0x5C is never a backslash. The program name (the
// first argument) ends at white space outside double quotes; quotes in it only group.
// In the later arguments: white space outside quotes separates; a '"' opens or closes
// a quoted part; "" inside a quoted part is one literal '"'; 2n backslashes before a
// '"' are n backslashes (the quote then groups), 2n+1 are n backslashes and a literal
// '"'; other backslashes are literal. Leading white space is skipped.
std::vector<std::string> CommandLineToArgs(const char* commandLine, UINT codepage = CP_ACP);

#if !defined(_WIN32)
// Starts a program. applicationName, when given, is the program file (no PATH search)
// and commandLine its arguments; else the first argument of commandLine names it.
// lpEnvironment must be null (the caller's environment); currentDirectory may be null.
// FALSE with ERROR_FILE_NOT_FOUND (no such program; an empty command line),
// ERROR_ACCESS_DENIED (not executable), ERROR_INVALID_PARAMETER, or the mapped errno.
// On success both handles in *info must be closed; closing the process handle of a
// program still running leaves it running (it is reaped in the background).
BOOL CreateProcessA(const char* applicationName, char* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, const char* currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* info);
#endif
// CreateProcessA for a command line in codepage (CP_ACP: GetACP(), as CreateProcessA
// reads it): the command line is split by that code page's lead bytes, and the program
// gets its arguments (and the system the program's and directory's names) in UTF-8. On
// Windows: CreateProcessA for the ANSI code page, else CreateProcessW of the text
// converted from codepage.
BOOL CreateProcessInCodePage(UINT codepage, const char* applicationName, char* commandLine,
                             SECURITY_ATTRIBUTES* processAttributes,
                             SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles,
                             DWORD creationFlags, void* environment, const char* currentDirectory,
                             STARTUPINFOA* startupInfo, PROCESS_INFORMATION* info);

#if !defined(_WIN32)
// An anonymous pipe; size is a hint for its buffer (raised as far as the system lets).
BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, SECURITY_ATTRIBUTES* attributes, DWORD size);

// The pseudo-handle of the calling process (only for DuplicateHandle).
HANDLE GetCurrentProcess();
// A second handle to the descriptor behind source (a pipe end or a file); process
// handles must be GetCurrentProcess(). access is ignored.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);
#endif

#if !defined(_WIN32)
// Waits for a process to end, at most milliseconds (INFINITE: without limit):
// WAIT_OBJECT_0 when it ended, WAIT_TIMEOUT, or WAIT_FAILED for a handle that is not
// a process.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
#endif
// Like WaitForSingleObject on a process, reading everything that arrives on pipe (a
// read end) meanwhile, so that a program that writes much never blocks. Bytes go to
// *out up to limit bytes in all; more are read and dropped. The time limit holds
// however fast the program writes. After WAIT_OBJECT_0 the bytes left in the pipe
// have been read too (without waiting for writers that outlive the process). Throws
// std::bad_alloc when *out cannot grow.
DWORD WaitForProcessDraining(HANDLE process, DWORD milliseconds, HANDLE pipe, std::string* out,
                             size_t limit);
// When the process handle is later closed while the program still runs, what arrives
// on pipe (a read end; the caller may close its own handle) is read and dropped until
// the program ends, so that a program left running is not stopped by a closed pipe.
BOOL DrainAfterClose(HANDLE process, HANDLE pipe);
#if !defined(_WIN32)
// STILL_ACTIVE while the process runs; then its exit status, or 128 + the signal that
// ended it. FALSE for a handle that is not a process.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

// Always the NT family (dwPlatformId 2), with the kernel's major and minor version.
BOOL GetVersionExA(OSVERSIONINFOA* info);
#endif  // !_WIN32
