// Processes over posix_spawn, pidfds and poll.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "platform/border.h"
#include "platform/codepage.h"

// Gives Linux processes and pipes the Win32 calls: a start puts the child's state behind a handle,
// and waits, exit codes and draining go through that one object. CreateProcessInCodePage turns the
// command line into UTF-8 arguments, finds the program, spawns it and opens a pidfd.
// WaitForProcessDraining polls the pidfd together with the output pipe, so that a child does not
// hang on a full pipe while it is waited for. TryReap collects the status once and keeps it. If
// the object goes away first, a detached thread takes over the reaping, and the pipe too when
// DrainAfterClose was called before.
extern char** environ;

namespace {

#ifndef SYS_pidfd_open
constexpr long SYS_pidfd_open = 434;
#endif

// Owns fd: deleting the object closes it, so a descriptor handed to one must not be closed
// elsewhere.
struct DescriptorObject final : KernelObject {
  explicit DescriptorObject(int descriptor) : fd(descriptor) {}
  ~DescriptorObject() override { close(fd); }
  int Descriptor() const override { return fd; }
  int fd;
};

// Gives hThread an object of its own, to be closed apart from the process. ProcessOf finds no
// process in it, so a wait on it fails with ERROR_INVALID_HANDLE.
struct ThreadObject final : KernelObject {};

struct ProcessObject final : KernelObject {
  ~ProcessObject() override;
  bool TryReap(bool block);
  pid_t pid = -1;
  int pidfd = -1;
  int drainFd = -1;  // read and dropped in the background after the handle is closed
  bool reaped = false;
  DWORD exitCode = STILL_ACTIVE;
};

// True once the child has ended. The status can be collected from the system only once, and the
// pid may be reused after that, so reaped guards against a second waitid.
bool ProcessObject::TryReap(bool block) {
  if (reaped) return true;
  siginfo_t si;
  // With WNOHANG a child that still runs also gives 0; the zeroed si_pid is what tells that case
  // apart below.
  memset(&si, 0, sizeof si);
  int r;
  do {
    r = waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | (block ? 0 : WNOHANG));
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    // Reaped by someone else (SIGCHLD ignored): it has ended, its status is lost.
    if (errno == ECHILD) {
      reaped = true;
      exitCode = 0;
    }
    return reaped;
  }
  if (si.si_pid == 0) return false;  // still running
  reaped = true;
  // A normal exit keeps its status; a death by signal becomes 128 plus the signal number, as
  // shells report it: SIGKILL (9) gives 137.
  exitCode = si.si_code == CLD_EXITED ? static_cast<DWORD>(si.si_status) : 128u + static_cast<DWORD>(si.si_status);
  return true;
}

// Reads and drops what arrives on fd until the process behind pidfd ends (pidfd -1:
// until the pipe closes), then reaps it.
void ReapInBackground(pid_t pid, int pidfd, int fd) {
  static thread_local char sink[16384];
  while (fd >= 0) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
    int r = poll(fds, pidfd >= 0 ? 2 : 1, -1);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if (fds[0].revents) {
      ssize_t n = read(fd, sink, sizeof sink);
      // EAGAIN is no end: the descriptor is a duplicate and shares the non-blocking flag that
      // WaitForProcessDraining may have set on the pipe.
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    if (pidfd >= 0 && fds[1].revents) break;
  }
  if (fd >= 0) close(fd);
  if (pidfd >= 0) close(pidfd);
  siginfo_t si;
  // Blocks when the pipe closed before the process ended, so the child is reaped in either order.
  while (waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED) < 0 && errno == EINTR) {
  }
}

ProcessObject::~ProcessObject() {
  if (pid > 0 && !TryReap(false)) {
    // Still running: it keeps running, and a small thread reaps it when it ends (and
    // drains its output pipe meanwhile, if asked), so that it never lingers as a
    // zombie nor dies of a closed pipe.
    try {
      std::thread(ReapInBackground, pid, pidfd, drainFd).detach();
      // The thread now owns both descriptors and closes them itself; going on to the closes below
      // would pull them from under it.
      return;
    } catch (...) {
    }
  }
  if (pidfd >= 0) close(pidfd);
  if (drainFd >= 0) close(drainFd);
}

ProcessObject* ProcessOf(HANDLE h) { return dynamic_cast<ProcessObject*>(ObjectOf(h)); }

int DescriptorOf(HANDLE h) {
  KernelObject* o = ObjectOf(h);
  return o ? o->Descriptor() : -1;
}

// Milliseconds on the monotonic clock, so that setting the system time does not move a deadline.
int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The executable that name denotes: itself when it holds a '/', else the first match in
// PATH. Empty with *error set when there is none.
std::string FindProgram(const std::string& name, DWORD* error) {
  auto usable = [](const std::string& path, DWORD* err) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      *err = ERROR_FILE_NOT_FOUND;
      return false;
    }
    // The file type is checked as well because a directory usually has execute bits and would pass
    // access().
    if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
      *err = ERROR_ACCESS_DENIED;
      return false;
    }
    return true;
  };
  *error = ERROR_FILE_NOT_FOUND;
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return usable(name, error) ? name : std::string();
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  DWORD firstError = ERROR_FILE_NOT_FOUND;
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry in PATH means the current directory: "/bin::/usr/bin" tries "./name" second.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    DWORD err;
    if (usable(candidate, &err)) return candidate;
    // A match that may not be run does not stop the search, but it is remembered: if nothing
    // better follows, the caller hears "access denied" instead of "not found".
    if (err == ERROR_ACCESS_DENIED) firstError = err;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  *error = firstError;
  return {};
}

// The flag belongs to the open file description, so duplicates of fd become non-blocking too. A
// pipe's write end has a description of its own, and the child's writes still block.
bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

BOOL CreateProcessA(const char* applicationName, char* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, const char* currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* info) {
  return CreateProcessInCodePage(CP_ACP, applicationName, commandLine, processAttributes,
                                 threadAttributes, inheritHandles, creationFlags, environment,
                                 currentDirectory, startupInfo, info);
}

// The security attributes and the inherit flag are ignored: the child gets its standard streams
// through the file actions below, and other descriptors reach it unless they are close-on-exec.
// Both handles in info are the caller's to close.
BOOL CreateProcessInCodePage(UINT codepage, const char* applicationName, char* commandLine,
                             SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL, DWORD creationFlags,
                             void* environment, const char* currentDirectory,
                             STARTUPINFOA* startupInfo, PROCESS_INFORMATION* info) {
  // A caller's own environment block is refused rather than ignored; the child gets this process's
  // environ.
  if (!info || environment) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memset(info, 0, sizeof *info);
  std::vector<std::string> args = CommandLineToArgs(commandLine, codepage);
  // The program gets its arguments, and the system its name, in UTF-8.
  for (std::string& a : args) a = ToSystemText(a.data(), a.size(), codepage);
  std::string program = applicationName ? ToSystemText(applicationName, strlen(applicationName), codepage)
                        : args.empty()  ? std::string()
                                        : args[0];
  // With no command line the program's name serves as argv[0], so argv is not empty.
  if (args.empty()) args.push_back(program);
  DWORD error;
  std::string path = FindProgram(program, &error);
  if (path.empty()) {
    SetLastError(error);
    return FALSE;
  }
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change or grow until the spawn is
  // done.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  bool useStd = startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES);
  bool detached = creationFlags & DETACHED_PROCESS;
  if (useStd || detached) {
    HANDLE std[3] = {nullptr, nullptr, nullptr};
    if (useStd) {
      std[0] = startupInfo->hStdInput;
      std[1] = startupInfo->hStdOutput;
      std[2] = startupInfo->hStdError;
    }
    for (int target = 0; target < 3; ++target) {
      int fd = DescriptorOf(std[target]);
      // dup2 gives the child a copy without close-on-exec, which is how a pipe end from CreatePipe
      // survives the exec. A stream without a descriptor gets /dev/null instead of this process's
      // own.
      if (fd >= 0) posix_spawn_file_actions_adddup2(&actions, fd, target);
      else posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  const std::string directory = currentDirectory ? ToSystemText(currentDirectory, strlen(currentDirectory), codepage) : "";
  if (currentDirectory) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  sigset_t mask, defaults;
  sigemptyset(&mask);
  // Blocked and ignored signals outlive an exec, so the child is given an empty mask and default
  // handling for the whole set.
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (detached) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  // Both objects are made before the spawn: once a child runs, no failed allocation can leave it
  // without a handle.
  auto* process = new (std::nothrow) ProcessObject;
  auto* thread = new (std::nothrow) ThreadObject;
  pid_t pid = -1;
  int rc = (process && thread) ? posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ) : ENOMEM;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    delete process;
    delete thread;
    SetLastError(rc == ENOENT ? ERROR_FILE_NOT_FOUND : rc == EACCES ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(rc));
    return FALSE;
  }
  process->pid = pid;
  // A kernel without pidfd_open gives -1 here; the start still succeeds, and waits then ask at
  // short intervals instead.
  process->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process->pidfd >= 0) fcntl(process->pidfd, F_SETFD, FD_CLOEXEC);
  info->hProcess = HandleOf(process);
  info->hThread = HandleOf(thread);
  info->dwProcessId = static_cast<DWORD>(pid);
  info->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CreatePipe(HANDLE* readPipe, HANDLE* writePipe, SECURITY_ATTRIBUTES*, DWORD size) {
  if (!readPipe || !writePipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int fds[2];
  // Close-on-exec keeps a stray copy of the write end out of children; with one there, the reader
  // would not see the end of the pipe.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  // The size is a wish: the result is not checked, and the value is capped because fcntl takes an
  // int.
  if (size > 0) fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
  auto* r = new (std::nothrow) DescriptorObject(fds[0]);
  auto* w = new (std::nothrow) DescriptorObject(fds[1]);
  if (!r || !w) {
    // An object that was made closes its end when deleted; an end without an object is closed by
    // hand, so each is closed exactly once.
    if (r) delete r;
    else close(fds[0]);
    if (w) delete w;
    else close(fds[1]);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *readPipe = HandleOf(r);
  *writePipe = HandleOf(w);
  return TRUE;
}

// A pseudo handle with no object behind it, which DuplicateHandle compares by value.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD, BOOL,
                     DWORD) {
  int fd = DescriptorOf(source);
  if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess() || fd < 0 || !target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  auto* o = new (std::nothrow) DescriptorObject(copy);
  if (!o) {
    close(copy);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *target = HandleOf(o);
  return TRUE;
}

DWORD WaitForProcessDraining(HANDLE process, DWORD milliseconds, HANDLE pipe, std::string* out, size_t limit) {
  ProcessObject* p = ProcessOf(process);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  int rfd = DescriptorOf(pipe);
  // The pipe must not block, or the read in drain would hang on an empty pipe and miss both the
  // process's end and the deadline.
  bool pipeOpen = rfd >= 0 && out && SetNonBlocking(rfd);
  static thread_local char buffer[65536];
  const int64_t deadline = milliseconds == INFINITE ? -1 : NowMs() + milliseconds;
  // Reads what the pipe holds, at most `most` bytes (so that the process and the
  // deadline are looked at between rounds however fast a program writes); with
  // bounded, a writer that never pauses is left at the deadline.
  auto drain = [&](size_t most, bool bounded) {
    while (most > 0) {
      if (bounded && deadline >= 0 && NowMs() >= deadline) return;
      ssize_t n = read(rfd, buffer, most < sizeof buffer ? most : sizeof buffer);
      if (n > 0) {
        // Output beyond limit is read and dropped, so the program can keep writing: with limit 10,
        // 8 bytes held and 5 read, 2 are appended and 3 are lost.
        size_t room = out->size() < limit ? limit - out->size() : 0;
        out->append(buffer, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
        most -= static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // At the end of the pipe it leaves the poll set; a hung-up pipe is always ready and would
      // make the loop spin.
      if (n == 0 || errno != EAGAIN) pipeOpen = false;
      return;
    }
  };
  for (;;) {
    if (p->reaped || (p->pidfd < 0 && p->TryReap(false))) {
      // Only what is in the pipe now: a writer that outlives the process is not waited for.
      int held = 0;
      // Not bounded by the deadline: the count is fixed beforehand, so this ends even if another
      // process goes on writing.
      if (pipeOpen && ioctl(rfd, FIONREAD, &held) == 0 && held > 0) drain(static_cast<size_t>(held), false);
      return WAIT_OBJECT_0;
    }
    int timeout = -1;
    if (deadline >= 0) {
      int64_t left = deadline - NowMs();
      if (left <= 0) return WAIT_TIMEOUT;
      // poll takes an int; a longer wait is cut to about 24.8 days and the loop goes round again.
      timeout = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
    }
    if (p->pidfd < 0 && (timeout < 0 || timeout > 10)) timeout = 10;  // no pidfd: look again soon
    struct pollfd fds[2];
    nfds_t n = 0;
    // The pidfd takes slot 0 whenever there is one; the check of fds[0] after the poll relies on
    // it.
    if (p->pidfd >= 0) fds[n++] = {p->pidfd, POLLIN, 0};
    int pipeSlot = -1;
    if (pipeOpen) {
      pipeSlot = static_cast<int>(n);
      fds[n++] = {rfd, POLLIN, 0};
    }
    int r = poll(fds, n, timeout);
    if (r < 0 && errno != EINTR) {
      SetLastError(Win32ErrorFromErrno(errno));
      return WAIT_FAILED;
    }
    if (r <= 0) continue;
    if (pipeSlot >= 0 && fds[pipeSlot].revents) drain(size_t{1} << 20, true);
    // A readable pidfd means the process has ended, so the blocking call returns at once. The next
    // round then collects the last output and returns.
    if (p->pidfd >= 0 && fds[0].revents) p->TryReap(true);
  }
}

BOOL DrainAfterClose(HANDLE process, HANDLE pipe) {
  ProcessObject* p = ProcessOf(process);
  int fd = DescriptorOf(pipe);
  if (!p || fd < 0 || p->drainFd >= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A duplicate, so the caller may close its own pipe handle. The process object owns it until its
  // destructor closes it or passes it to the thread.
  p->drainFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (p->drainFd < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForProcessDraining(handle, milliseconds, nullptr, nullptr, 0);
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  ProcessObject* p = ProcessOf(process);
  if (!p || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Asks without blocking; while the child runs, exitCode keeps its initial STILL_ACTIVE.
  p->TryReap(false);
  *exitCode = p->exitCode;
  return TRUE;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = info->dwOSVersionInfoSize;
  memset(info, 0, sizeof *info);
  info->dwOSVersionInfoSize = size;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  struct utsname u;
  if (uname(&u) == 0) {
    unsigned major = 0, minor = 0;
    // A release such as "5.15.0-91" gives 5 and 15; one with a major number alone is accepted with
    // minor 0.
    if (sscanf(u.release, "%u.%u", &major, &minor) >= 1) {
      info->dwMajorVersion = major;
      info->dwMinorVersion = minor;
    }
  }
  return TRUE;
}
