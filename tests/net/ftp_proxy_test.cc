// The FTP object through proxies: Debian's ftp-proxy relaying to pyftpdlib (the
// user@host form; the proxy refuses EPSV, so PASV carries the data), and every proxy
// form against a recording proxy that shows the command sequence.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/script.h"
#include "tests/net/servers.h"

using namespace script;
using namespace nettest;

namespace {

// Holds a folder, a process holder for ftp-proxy and a Python peer that is the real server in one
// test and the recording proxy in the other. tmp_ stands before dir_, which is initialised from
// it, and before both process holders, so the folder outlives them.
class FtpProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty dir_ would turn dir_ + "/root" into a path at the root of the file system.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    proxy_.Stop();
    server_.Stop();
  }
  LONG Call(Script& ftp, const char* method, std::initializer_list<Value> args) {
    return ftp.Call(method, args).Long();
  }
  TestDir tmp_{"proxy"};
  std::string dir_ = tmp_.path();
  Peer proxy_;
  PythonPeer server_;
};

TEST_F(FtpProxy, UserAtHostThroughFtpProxyFallsBackToPasv) {
  REQUIRE_PROGRAM("/usr/sbin/ftp-proxy");
  std::string root = dir_ + "/root", logs = dir_ + "/logs";
  mkdir(root.c_str(), 0755);
  mkdir(logs.c_str(), 0777);
  // The umask cuts the mode given to mkdir, so this call is what opens the folder to ftp-proxy,
  // which runs as nobody when the test runs as root.
  chmod(logs.c_str(), 0777);
  std::string binary = BinaryBytes(200000);
  WriteFile(root + "/data.bin", binary);
  ASSERT_TRUE(server_.Start({Source("tests/net/ftp_peer.py"), "pyftpd", root}));
  int port = FreePort();
  std::string conf = dir_ + "/ftp-proxy.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // proxy reads it. Changing user needs root, hence the User and Group lines for uid 0 alone.
  std::ofstream(conf) << "[-Global-]\nListen 127.0.0.1\nPort " << port
                      << "\nServerType standalone\nAllowMagicUser yes\nDestinationTransferMode passive\n"
                         "LogDestination " << logs << "/proxy.log\nPidFile " << logs << "/proxy.pid\n"
                      << (getuid() == 0 ? "User nobody\nGroup nogroup\n" : "");
  ASSERT_TRUE(proxy_.Start({"/usr/sbin/ftp-proxy", "-d", "-n", "-f", conf}));
  ASSERT_TRUE(WaitListening(port));

  Script ftp("Yorozu.FTP");
  std::string log = dir_ + "/session.log";
  ASSERT_EQ(Call(ftp, "OpenLog", {Text(log)}), 0);
  std::string svr = "127.0.0.1:" + std::to_string(server_.port()) + " 127.0.0.1:" + std::to_string(port) + ":10";
  ASSERT_EQ(Call(ftp, "Connect", {Text(svr), Text("u"), Text("p")}), 0);
  EXPECT_EQ(Call(ftp, "GetFile", {Text("data.bin"), Text(dir_ + "/got.bin"), Long(1)}), 1);
  EXPECT_TRUE(ReadFile(dir_ + "/got.bin") == binary);
  EXPECT_EQ(Call(ftp, "PutFile", {Text(dir_ + "/got.bin"), Text(""), Long(1)}), 1);
  EXPECT_TRUE(ReadFile(root + "/got.bin") == binary);
  EXPECT_EQ(ftp.Call("GetDir", {Text(""), Long(0)}).Texts(), (std::vector<std::string>{"data.bin", "got.bin"}));
  EXPECT_EQ(Call(ftp, "Close", {}), 0);
  std::string text = ReadFile(log);
  EXPECT_NE(text.find("> USER u@127.0.0.1:" + std::to_string(server_.port()) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("> EPSV\n< 500"), std::string::npos) << text;
  EXPECT_NE(text.find("> PASV\n< 227"), std::string::npos) << text;
  // EPSV is asked once: after its refusal the session stays with PASV.
  EXPECT_EQ(text.find("> EPSV"), text.rfind("> EPSV")) << text;
}

TEST_F(FtpProxy, EveryFormGivesItsCommandSequence) {
  // In the last case a user of 300 bytes arrives as 255 bytes followed by the whole
  // "@target.test", so the cut applies to the user and not to the joined argument.
  struct Case {
    std::string extra;  // the server text after "target proxy:port:5"
    std::string user;
    std::vector<std::string> sequence;
  } cases[] = {
      {"", "me", {"USER me@target.test", "PASS pw"}},
      {" puser/ppass", "me", {"USER puser", "PASS ppass", "USER me@target.test", "PASS pw"}},
      {" puser/ppass SITE", "me", {"USER puser", "PASS ppass", "SITE target.test", "USER me", "PASS pw"}},
      {" OPEN", "me", {"OPEN target.test", "USER me", "PASS pw"}},
      {"", std::string(300, 'u'), {"USER " + std::string(255, 'u') + "@target.test", "PASS pw"}},
  };
  ASSERT_TRUE(server_.Start({Source("tests/net/ftp_peer.py"), "recorder"}));
  size_t seen = server_.Output("\n", 0).find('\n') + 1;  // after the port line
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    Script ftp("Yorozu.FTP");
    std::string svr = "target.test 127.0.0.1:" + std::to_string(server_.port()) + ":5" + c.extra;
    ASSERT_EQ(Call(ftp, "Connect", {Text(svr), Text(c.user), Text("pw")}), 0);
    // The numbered NOOP marks the end of this login, so the wait below cannot be satisfied by the
    // marker of an earlier session.
    std::string marker = "NOOP " + std::to_string(++n);
    EXPECT_EQ(Call(ftp, "command", {Text(marker)}), 2);
    EXPECT_EQ(Call(ftp, "Close", {}), 0);
    std::string all = server_.Output("CMD " + marker + "\n", 5000);
    std::string out = all.substr(seen);
    // Steps over the marker line: "NOOP 1" has 6 bytes, plus 4 for "CMD " and 1 for the line end,
    // so 11. Whatever follows, such as the QUIT of this session, is left for the next round.
    seen = all.find("CMD " + marker + "\n") + marker.size() + 5;
    if (out.rfind("CMD QUIT\n", 0) == 0) out = out.substr(9);  // the previous session's end
    std::string expected;
    for (const std::string& line : c.sequence) expected += "CMD " + line + "\n";
    EXPECT_EQ(out.substr(0, out.find("CMD " + marker)), expected);
  }
}

}  // namespace
