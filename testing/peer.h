// Test support for peers: programs the tests run and servers they talk to, all on
// loopback and all bounded in size and time, and always stopped when the test ends.
//   Peer          a program with its standard output on a pipe, read with time limits
//   Child         a program in a process group of its own, output to a log, waited for
//   CaptureServer an HTTP server on 127.0.0.1 that serves one page and captures a POST
//   HaveProgram   whether a program is in PATH; RunCommand a shell command's output and
//                 status, Shell its output alone
//   YZ_PEER_MISSING(why)  skips a test whose peer is missing, but fails it under CI=true
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/tempdir.h"

// A missing peer skips the test on a developer's machine; in CI (CI=true), where every
// peer is installed by the project's scripts, it is a failure.
#define YZ_PEER_MISSING(why)                                        \
  do {                                                              \
    const char* ci_ = getenv("CI");                                 \
    if (ci_ && std::string(ci_) == "true") FAIL() << (why);         \
    GTEST_SKIP() << (why);                                          \
  } while (0)

extern char** environ;

namespace yztest {

// A peer program: started with its standard output on a pipe, read with time limits,
// and always stopped (SIGTERM, then SIGKILL) when the object goes.
class Peer {
 public:
  // argv[0] is searched in PATH. Extra environment entries "NAME=value" are added.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(fds[1], 1);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
    return true;
  }
  // Reads until text holds `until` or the time is up; returns everything read so far.
  std::string ReadUntil(const std::string& until, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (output_.find(until) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<size_t>(n));
    }
    return output_;
  }
  // Stops the peer; its exit status (or -1).
  int Stop(int signal = SIGTERM) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = -1;
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (i == 49) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      usleep(100000);
    }
    pid_ = -1;
    return status;
  }
  ~Peer() {
    Stop();
    if (fd_ >= 0) close(fd_);
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
};


class CaptureServer {
 public:
  static constexpr size_t kMaxHeader = 64 * 1024;
  static constexpr size_t kMaxBody = 64 * 1024 * 1024;
  static constexpr size_t kMaxConnections = 32;

  // page: what a GET of "/" answers (as contentType); other GETs get 404.
  explicit CaptureServer(std::string page = "", std::string pageType = "text/html")
      : page_(std::move(page)), pageType_(std::move(pageType)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listen_, 16) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      if (listen_ >= 0) close(listen_);
      listen_ = -1;
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }

  ~CaptureServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (Conn& c : conns_) close(c.fd);
    if (listen_ >= 0) close(listen_);
  }

  CaptureServer(const CaptureServer&) = delete;
  CaptureServer& operator=(const CaptureServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Waits up to timeout for the first POST: true with its body and Content-Type.
  bool WaitForPost(std::chrono::milliseconds timeout, std::string* body, std::string* contentType) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return captured_; })) return false;
    *body = body_;
    *contentType = contentType_;
    return true;
  }

 private:
  struct Conn {
    int fd;
    std::string in;
    bool continued = false;  // "100 Continue" sent for the request being read
  };

  void Run() {
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (Conn& c : conns_) fds.push_back({c.fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      if ((fds[0].revents & POLLIN) && conns_.size() < kMaxConnections) {
        int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) conns_.push_back({fd, {}, false});
      }
      for (size_t i = fds.size() - 1; i >= 1; --i) {
        if (!fds[i].revents) continue;
        Conn& c = conns_[i - 1];
        if (!Read(c)) {
          close(c.fd);
          conns_.erase(conns_.begin() + static_cast<long>(i - 1));
        }
      }
    }
  }

  // Reads what arrived and answers every complete request; false to drop the connection.
  bool Read(Conn& c) {
    char buf[65536];
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    c.in.append(buf, static_cast<size_t>(n));
    for (;;) {
      size_t end = c.in.find("\r\n\r\n");
      if (end == std::string::npos) return c.in.size() <= kMaxHeader;
      std::string head = c.in.substr(0, end + 2);
      std::string lower = head;
      for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      size_t length = 0;
      size_t cl = lower.find("\r\ncontent-length:");
      if (cl != std::string::npos) length = strtoul(head.c_str() + cl + 17, nullptr, 10);
      if (lower.find("\r\ntransfer-encoding:") != std::string::npos || length > kMaxBody) return false;
      if (c.in.size() < end + 4 + length) {
        if (lower.find("\r\nexpect: 100-continue") != std::string::npos && !c.continued) {
          Send(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        c.continued = true;
        return true;
      }
      std::string body = c.in.substr(end + 4, length);
      c.in.erase(0, end + 4 + length);
      c.continued = false;
      if (head.rfind("POST ", 0) == 0) {
        std::string type;
        size_t ct = lower.find("\r\ncontent-type:");
        if (ct != std::string::npos) {
          size_t e = head.find("\r\n", ct + 2);
          type = head.substr(ct + 15, e - ct - 15);
          while (!type.empty() && type[0] == ' ') type.erase(0, 1);
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (!captured_) {
            body_ = body;
            contentType_ = type;
            captured_ = true;
          }
        }
        cv_.notify_all();
        Answer(c.fd, "200 OK", "text/html", "<html><body>ok</body></html>");
      } else if (head.rfind("GET / ", 0) == 0) {
        Answer(c.fd, "200 OK", pageType_, page_);
      } else {
        Answer(c.fd, "404 Not Found", "text/plain", "");
      }
    }
  }

  static void Send(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  static void Answer(int fd, const std::string& status, const std::string& type, const std::string& body) {
    Send(fd, "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nCache-Control: no-store\r\n\r\n" + body);
  }

  std::string page_, pageType_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<Conn> conns_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool captured_ = false;
  std::string body_, contentType_;
};

// A child process in a process group of its own, output to log (or /dev/null).
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& log = "/dev/null") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&at, 0);
    if (posix_spawnp(&pid_, args[0], &fa, &at, args.data(), environ) != 0) pid_ = -1;
    group_ = pid_;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }

  // Waits up to timeout for the exit: its status (as from waitpid), or -1 on time-out
  // (the group is then killed).
  int Wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        KillGroup(SIGKILL);  // whatever it left behind
        return status;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return -1;
  }

  // Ends the group: SIGTERM, then SIGKILL after a short grace.
  void Stop() {
    if (pid_ <= 0) return;
    KillGroup(SIGTERM);
    for (int i = 0; i < 150; ++i) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    KillGroup(SIGKILL);
    if (pid_ > 0) {
      int status;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  void KillGroup(int sig) {
    if (group_ > 0) kill(-group_, sig);
  }
  pid_t pid_ = -1;
  pid_t group_ = -1;  // the child's process group, which outlives the child
};

// Whether a program is found in PATH.
inline bool HaveProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The standard output of a shell command (its exit status is not checked).
// What a shell command printed on its standard output, and its exit status (-1 when
// it did not exit normally).
struct CommandOutcome {
  std::string out;
  int status;
};
inline CommandOutcome RunCommand(const std::string& command) {
  CommandOutcome r{"", -1};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int s = pclose(p);
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return r;
}

inline std::string Shell(const std::string& command) { return RunCommand(command).out; }

}  // namespace yztest
