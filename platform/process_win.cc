// The platform's process helpers on Windows (process.h), over kernel32.
#include "platform/process.h"

#include <climits>
#include <thread>

namespace {

// Text of codepage as UTF-16 (empty for null); false when it does not convert.
bool Widen(UINT codepage, const char* text, std::wstring* out) {
  out->clear();
  if (!text || !*text) return true;
  int n = MultiByteToWideChar(codepage, 0, text, -1, nullptr, 0);
  if (n <= 0) return false;
  out->resize(static_cast<size_t>(n));
  if (MultiByteToWideChar(codepage, 0, text, -1, out->data(), n) != n) return false;
  out->resize(static_cast<size_t>(n - 1));
  return true;
}

// Reads what the pipe holds now, at most `most` bytes, into *out up to limit (more are
// read and dropped). False once the pipe is broken or closed.
bool ReadHeld(HANDLE pipe, std::string* out, size_t limit, size_t most) {
  static thread_local char buffer[65536];
  while (most > 0) {
    DWORD held = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &held, nullptr)) return false;
    if (held == 0) return true;
    DWORD want = held < sizeof buffer ? held : static_cast<DWORD>(sizeof buffer);
    if (want > most) want = static_cast<DWORD>(most);
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, want, &got, nullptr)) return false;
    size_t room = out->size() < limit ? limit - out->size() : 0;
    out->append(buffer, got < room ? got : room);
    most -= got;
  }
  return true;
}

}  // namespace

BOOL CreateProcessInCodePage(UINT codepage, const char* applicationName, char* commandLine,
                             SECURITY_ATTRIBUTES* processAttributes,
                             SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles,
                             DWORD creationFlags, void* environment, const char* currentDirectory,
                             STARTUPINFOA* startupInfo, PROCESS_INFORMATION* info) {
  if (codepage == CP_ACP || codepage == GetACP())
    return CreateProcessA(applicationName, commandLine, processAttributes, threadAttributes,
                          inheritHandles, creationFlags, environment, currentDirectory,
                          startupInfo, info);
  std::wstring app, line, dir;
  if (!Widen(codepage, applicationName, &app) || !Widen(codepage, commandLine, &line) ||
      !Widen(codepage, currentDirectory, &dir)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return FALSE;
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (startupInfo) {
    si.dwFlags = startupInfo->dwFlags;
    si.wShowWindow = startupInfo->wShowWindow;
    si.hStdInput = startupInfo->hStdInput;
    si.hStdOutput = startupInfo->hStdOutput;
    si.hStdError = startupInfo->hStdError;
  }
  return CreateProcessW(applicationName ? app.c_str() : nullptr,
                        commandLine ? line.data() : nullptr, processAttributes, threadAttributes,
                        inheritHandles, creationFlags, environment,
                        currentDirectory ? dir.c_str() : nullptr, &si, info);
}

DWORD WaitForProcessDraining(HANDLE process, DWORD milliseconds, HANDLE pipe, std::string* out,
                             size_t limit) {
  bool pipeOpen = pipe && pipe != INVALID_HANDLE_VALUE && out;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    // A round reads at most 1 MiB, so the process and the time are looked at between
    // rounds however fast the program writes.
    if (pipeOpen) pipeOpen = ReadHeld(pipe, out, limit, size_t{1} << 20);
    DWORD wait = 10;  // the pipe is looked at again this soon
    if (milliseconds != INFINITE) {
      ULONGLONG spent = GetTickCount64() - start;
      if (spent >= milliseconds) {
        DWORD r = WaitForSingleObject(process, 0);
        if (r != WAIT_OBJECT_0) return r == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_FAILED;
        wait = 0;
      } else if (milliseconds - spent < wait) {
        wait = static_cast<DWORD>(milliseconds - spent);
      }
    }
    if (!pipeOpen && milliseconds == INFINITE) wait = INFINITE;
    DWORD r = WaitForSingleObject(process, wait);
    if (r == WAIT_OBJECT_0) {
      // Only what is in the pipe now: a writer that outlives the process is not waited for.
      if (pipeOpen) ReadHeld(pipe, out, limit, SIZE_MAX);
      return WAIT_OBJECT_0;
    }
    if (r != WAIT_TIMEOUT) return WAIT_FAILED;
  }
}

BOOL DrainAfterClose(HANDLE process, HANDLE pipe) {
  HANDLE self = GetCurrentProcess();
  HANDLE p = nullptr, r = nullptr;
  if (!DuplicateHandle(self, process, self, &p, SYNCHRONIZE, FALSE, 0)) return FALSE;
  if (!DuplicateHandle(self, pipe, self, &r, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    CloseHandle(p);
    return FALSE;
  }
  try {
    // Reads until every writer has closed its end (the program and what it started).
    std::thread([p, r] {
      static thread_local char buffer[65536];
      DWORD got = 0;
      while (ReadFile(r, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      }
      CloseHandle(r);
      CloseHandle(p);
    }).detach();
  } catch (...) {
    CloseHandle(r);
    CloseHandle(p);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}
