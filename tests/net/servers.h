// Test support for the FTP and socket tests: free loopback ports, private vsftpd and
// ftp-proxy instances, the Python peers of this folder, and small file helpers. Every
// server is started by the test and stopped by its PID when its holder goes.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/peer.h"
#include "testing/tempdir.h"

namespace nettest {

using yztest::Peer;
using yztest::ReadFile;
using yztest::WriteFile;

inline bool InCi() {
  const char* ci = getenv("CI");
  return ci && *ci && std::string(ci) != "false";
}

// A program the test needs: skipped when missing, a failure under CI.
#define REQUIRE_PROGRAM(path)                                                     \
  do {                                                                            \
    if (access(path, X_OK) != 0) {                                                \
      if (::nettest::InCi()) FAIL() << path << " is missing";                     \
      GTEST_SKIP() << path << " is missing";                                      \
    }                                                                             \
  } while (0)

inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Waits until something listens on 127.0.0.1:port (up to 5 s).
inline bool WaitListening(int port) {
  for (int i = 0; i < 100; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    usleep(50000);
  }
  return false;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
// The names in a directory, sorted.
inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Bytes 0..255 repeated: a binary file that a text transfer would change.
inline std::string BinaryBytes(size_t n) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  for (size_t i = 0; i + 1 < n; i += 97) b[i] = '\r', b[i + 1] = '\n';
  return b;
}

// A test's folder, removed when it goes; open to all, as the servers' sessions run as
// other users.
class TestDir {
 public:
  explicit TestDir(const char* tag) : dir_(std::string("yznet-") + tag) {
    if (dir_.ok()) chmod(dir_.path().c_str(), 0755);
  }
  const std::string& path() const { return dir_.path(); }

 private:
  yztest::TempDir dir_;
};

inline std::string Source(const std::string& rel) { return std::string(getenv("YOROZU_SOURCE")) + "/" + rel; }

// vsftpd, standalone on 127.0.0.1 with a private configuration; anonymous login into
// root (which must not be writable by the session); extra lines are appended.
class Vsftpd {
 public:
  bool Start(const std::string& dir, const std::string& root, const std::string& extra = "") {
    port_ = FreePort();
    std::string conf = dir + "/vsftpd.conf";
    std::ofstream(conf) << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port_
                        << "\nbackground=NO\nseccomp_sandbox=NO\nanonymous_enable=YES\nlocal_enable=NO\n"
                           "no_anon_password=NO\nanon_root=" << root
                        << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                           "anon_other_write_enable=YES\nanon_umask=022\npasv_address=127.0.0.1\n"
                           "log_ftp_protocol=YES\nxferlog_enable=YES\ndual_log_enable=NO\nvsftpd_log_file="
                        << dir << "/vsftpd.log\n" << (getuid() == 0 ? "" : "run_as_launching_user=YES\n") << extra;
    if (!peer_.Start({"/usr/sbin/vsftpd", conf})) return false;
    return WaitListening(port_);
  }
  int port() const { return port_; }
  void Stop() { peer_.Stop(); }

 private:
  Peer peer_;
  int port_ = 0;
};

// A Python peer of this folder that prints its port(s) on its first line.
class PythonPeer {
 public:
  bool Start(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/python3");
    if (!peer_.Start(args)) return false;
    std::string out = peer_.ReadUntil("\n", 10000);
    std::istringstream in(out.substr(0, out.find('\n')));
    int p;
    while (in >> p) ports_.push_back(p);
    return !ports_.empty() && ports_[0] > 0;
  }
  int port(size_t i = 0) const { return i < ports_.size() ? ports_[i] : 0; }
  // Everything printed so far, after waiting up to ms for text.
  std::string Output(const std::string& until, int ms) { return peer_.ReadUntil(until, ms); }
  void Stop() { peer_.Stop(); }

 private:
  Peer peer_;
  std::vector<int> ports_;
};

}  // namespace nettest
