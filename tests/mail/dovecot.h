// A private Dovecot POP3 server on 127.0.0.1 for the tests: its own configuration,
// a passwd-file user and a maildir, started on a free port and stopped with the holder
// (SIGTERM to its process group, then SIGKILL).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/peer.h"
#include "testing/tempdir.h"

namespace mailtest {

// A port on 127.0.0.1 that nothing listens on (at the time of the call).
inline int FreePort() {
  // A zeroed address leaves sin_port at 0, which asks the kernel for any free port; getsockname
  // then reads back the one it chose. When bind or getsockname fails the result is 0.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// Probes with a full TCP connect. On the loopback a port without a listener refuses at once, so
// Start can poll this cheaply.
inline bool Answers(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// The constructor only writes files and picks ports; no server runs until Start. AddMessage works
// on the maildir directly and never talks to the server.
class Dovecot {
 public:
  static bool Installed() { return access("/usr/sbin/dovecot", X_OK) == 0; }

  // dir: an empty directory of the test. user/password: the one account.
  Dovecot(const std::string& dir, const std::string& user, const std::string& password)
      : dir_(dir), user_(user) {
    mkdir(dir.c_str(), 0755);
    chmod(dir.c_str(), 0755);  // the mail processes run as another user
    for (const char* d : {"/base", "/state", "/home"}) mkdir((dir + d).c_str(), 0755);
    // Must agree with the configuration below: home is dir/home/%u and mail_location is ~/Maildir,
    // so user "mailuser" reads dir/home/mailuser/Maildir.
    maildir_ = dir + "/home/" + user + "/Maildir";
    mkdir((dir + "/home/" + user).c_str(), 0755);
    mkdir(maildir_.c_str(), 0755);
    for (const char* d : {"/new", "/cur", "/tmp"}) mkdir((maildir_ + d).c_str(), 0755);
    // The fields after the password stay empty because the static userdb supplies uid, gid and
    // home. A colon in the user name or password would shift the fields.
    yztest::WriteFile(dir + "/passwd", user + ":{PLAIN}" + password + "::::::\n");
    cert_ = dir + "/cert.pem";
    std::string key = dir + "/key.pem";
    // Has to run before the configuration is built, which turns TLS on only if openssl succeeded.
    // The certificate is self-signed, so clients can pass it as their own CA file, and it names
    // the IP address because they connect by address.
    tls_ = std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                        "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert_ +
                        " >/dev/null 2>&1").c_str()) == 0;
    port_ = FreePort();
    tlsPort_ = FreePort();
    // Root hands the mail to uid 65534, since Dovecot does not serve mail as root; any other user
    // cannot switch and keeps its own uid.
    uid_ = getuid() == 0 ? 65534 : static_cast<int>(getuid());
    std::string conf =
        "base_dir = " + dir + "/base\nstate_dir = " + dir + "/state\nlog_path = " + dir + "/dovecot.log\n"
        "protocols = pop3\nlisten = 127.0.0.1\n" +
        (tls_ ? "ssl = yes\nssl_cert = <" + cert_ + "\nssl_key = <" + key + "\n" : std::string("ssl = no\n")) +
        "disable_plaintext_auth = no\nauth_mechanisms = plain login\n"
        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + dir + "/passwd\n}\n"
        "userdb {\n  driver = static\n  args = uid=" + std::to_string(uid_) + " gid=" + std::to_string(uid_) +
        " home=" + dir + "/home/%u\n}\n"
        "mail_location = maildir:~/Maildir\nfirst_valid_uid = 1\n";
    // Without root Dovecot cannot change to its internal accounts, so both become the current
    // user. The empty chroot settings below are there for the same reason.
    if (getuid() != 0) {
      std::string me = getenv("USER") ? getenv("USER") : "nobody";
      conf += "default_internal_user = " + me + "\ndefault_login_user = " + me + "\n";
    }
    conf += "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    port = " + std::to_string(port_) + "\n  }\n";
    if (tls_) conf += "  inet_listener pop3s {\n    port = " + std::to_string(tlsPort_) + "\n    ssl = yes\n  }\n";
    conf += "}\nservice anvil {\n  chroot =\n}\n";
    yztest::WriteFile(dir + "/dovecot.conf", conf);
  }

  // Puts a message into the maildir (before Start, or between sessions).
  void AddMessage(const std::string& name, const std::string& bytes) {
    std::string path = maildir_ + "/new/" + name;
    yztest::WriteFile(path, bytes);
    // Start hands over only what exists by then; a message added later needs its own chown, or the
    // mail process could not move or delete it.
    if (getuid() == 0) chown(path.c_str(), static_cast<uid_t>(uid_), static_cast<gid_t>(uid_));
  }

  bool Start() {
    if (getuid() == 0) std::system(("chown -R 65534:65534 '" + dir_ + "/home'").c_str());
    // -F keeps Dovecot in the foreground, so the child held here is the server's master process
    // and not a launcher that exits.
    child_ = std::make_unique<yztest::Child>(
        std::vector<std::string>{"/usr/sbin/dovecot", "-F", "-c", dir_ + "/dovecot.conf"}, dir_ + "/stderr.log");
    // Up to 100 probes 50 ms apart, about five seconds. After a false return child_ is still set,
    // so the process is stopped with the object.
    for (int i = 0; i < 100; ++i) {
      if (Answers(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  int port() const { return port_; }
  // The port of implicit TLS (when tls()).
  int tlsPort() const { return tlsPort_; }
  bool tls() const { return tls_; }
  const std::string& cert() const { return cert_; }

 private:
  std::string dir_, user_, maildir_, cert_;
  int port_ = 0, tlsPort_ = 0, uid_ = 0;
  bool tls_ = false;
  std::unique_ptr<yztest::Child> child_;
};

}  // namespace mailtest
