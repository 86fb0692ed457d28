// The FTP object against bad input: refused server texts, servers that send replies of
// 10 MB, without a line end or without a code, passive replies with numbers above 255
// or another host, listings of garbage and of hostile names, transfers that stall or
// lose the server half-way, and local paths that do not exist. Each gives a clear value
// within the time-out and writes nothing outside local.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "libs/yzsmtp/yzsmtp.h"
#include "testing/script.h"
#include "tests/net/servers.h"

using namespace script;
using namespace nettest;

namespace {

class FtpBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PROGRAM("/usr/bin/python3");
    ASSERT_FALSE(dir_.empty());
    local_ = dir_ + "/local";
    mkdir(local_.c_str(), 0755);
  }
  void TearDown() override {
    server_.Stop();
  }
  // Starts the misbehaving server of mode; its server text with a time-out of 2 s.
  std::string Bad(const char* mode) {
    EXPECT_TRUE(server_.Start({Source("tests/net/ftp_peer.py"), "bad", mode}));
    return "127.0.0.1:" + std::to_string(server_.port()) + ":2";
  }
  LONG Connect(const std::string& svr) { return ftp_.Call("Connect", {Text(svr), Text("u"), Text("p")}).Long(); }
  LONG Call(const char* method, std::initializer_list<Value> args) { return ftp_.Call(method, args).Long(); }

  Script ftp_{"Yorozu.FTP"};
  PythonPeer server_;
  TestDir tmp_{"bad"};
  std::string dir_ = tmp_.path(), local_;
};

TEST_F(FtpBadInput, ServerTextsRefusedBeforeAnyConnect) {
  int port = FreePort();  // nothing listens there: a refused text never gets that far
  std::string p = std::to_string(port);
  for (const std::string& svr : std::vector<std::string>{"127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:" + p + ":0",
                                 "127.0.0.1:" + p + ":-5", "127.0.0.1:x", "[::1"})
    EXPECT_EQ(Connect(svr), YZ_SOCKET_BAD_ARGUMENT) << svr;
  EXPECT_EQ(Connect("127.0.0.1:" + p + ":2"), YZ_SOCKET_REFUSED);
  // Over 1024 bytes: cut to 512, a name that cannot be found.
  EXPECT_EQ(Connect(std::string(2000, 'x')), YZ_SOCKET_HOST_NOT_FOUND);
  // A user or password with a line end would smuggle commands: refused.
  EXPECT_EQ(ftp_.Call("Connect", {Text(Bad("plain")), Text("u\r\nDELE x"), Text("p")}).Long(), YZ_SOCKET_BAD_ARGUMENT);
  // Not connected: every operation says so and nothing is written.
  Script idle("Yorozu.FTP");
  EXPECT_EQ(idle.Call("GetFile", {Text("a.txt"), Text(local_)}).Long(), 0);
  EXPECT_EQ(idle.Call("command", {Text("NOOP")}).Long(), 0);
  EXPECT_EQ(idle.Call("DeleteFile", {Text("a.txt")}).Long(), 0);
  EXPECT_EQ(idle.Call("GetReply", {}).Text(), "");
  EXPECT_EQ(idle.Call("Close", {}).Long(), 0);
  EXPECT_EQ(idle.Call("CloseLog", {}).Long(), 0);
  EXPECT_TRUE(Names(local_).empty());
}

TEST_F(FtpBadInput, RepliesThatAreNoReplies) {
  struct Case {
    const char* mode;
    LONG expected;
  } cases[] = {
      {"longline", YZ_SOCKET_PROTOCOL},   // 10 MB in one line: read up to a bound, then refused
      {"nocrlf", YZ_SOCKET_TIMED_OUT},    // the line never ends
      {"notdigits", YZ_SOCKET_PROTOCOL},  // "abc hello"
  };
  for (const Case& c : cases) {
    PythonPeer server;
    ASSERT_TRUE(server.Start({Source("tests/net/ftp_peer.py"), "bad", c.mode}));
    Script ftp("Yorozu.FTP");
    EXPECT_EQ(ftp.Call("Connect", {Text("127.0.0.1:" + std::to_string(server.port()) + ":2"), Text("u"), Text("p")})
                  .Long(),
              c.expected)
        << c.mode;
    EXPECT_EQ(ftp.Call("command", {Text("NOOP")}).Long(), 0) << c.mode;  // the connection was closed
    server.Stop();
  }
}

TEST_F(FtpBadInput, PassiveRepliesOutOfRangeOrForeign) {
  for (const char* mode : {"pasv256", "pasvforeign"}) {
    SCOPED_TRACE(mode);
    PythonPeer server;
    ASSERT_TRUE(server.Start({Source("tests/net/ftp_peer.py"), "bad", mode}));
    Script ftp("Yorozu.FTP");
    ASSERT_EQ(ftp.Call("Connect", {Text("127.0.0.1:" + std::to_string(server.port()) + ":2"), Text("u"), Text("p")})
                  .Long(),
              0);
    EXPECT_EQ(ftp.Call("GetFile", {Text("a.txt"), Text(local_)}).Long(), YZ_SOCKET_PROTOCOL);
    EXPECT_EQ(ftp.Call("GetFile", {Text("*.txt"), Text(local_)}).Long(), -2);
    EXPECT_EQ(ftp.Call("GetDir", {Text(""), Long(0)}).Text().substr(0, 4), "227 ");
    WriteFile(dir_ + "/up.txt", "x\n");
    EXPECT_EQ(ftp.Call("PutFile", {Text(dir_ + "/up.txt"), Text("")}).Long(), YZ_SOCKET_PROTOCOL);
    EXPECT_TRUE(Names(local_).empty());
    server.Stop();
  }
}

TEST_F(FtpBadInput, GarbageAndHostileListings) {
  ASSERT_EQ(Connect(Bad("garbage")), 0);
  // File lines are those that begin with '-', a digit or 'f'; the names are what the
  // rules give, whatever the bytes.
  std::vector<std::string> names = ftp_.Call("GetDir", {Text(""), Long(0)}).Texts();
  EXPECT_EQ(names, (std::vector<std::string>{"-", "---", "1", "../escape.txt", "/tmp/absolute.txt",
                                             "..\\dos-escape.txt", ".."}));
  // Whole lines come whole, however long: the line of 5000 bytes is one line, every
  // byte kept.
  std::vector<std::string> lines = ftp_.Call("GetDir", {Text(""), Long(2)}).Texts();
  size_t zs = 0, zLines = 0;
  for (const std::string& l : lines) {
    if (!l.empty() && l.find_first_not_of('z') == std::string::npos) zs += l.size(), ++zLines;
  }
  EXPECT_EQ(zs, 5000u);
  EXPECT_EQ(zLines, 1u);
  // A wildcard fetch uses only plain names: nothing is written outside local.
  std::string log = dir_ + "/session.log";
  ASSERT_EQ(Call("OpenLog", {Text(log)}), 0);
  EXPECT_EQ(Call("GetFile", {Text("*"), Text(local_)}), 0);
  std::string text = ReadFile(log);
  EXPECT_NE(text.find("> RETR -\n"), std::string::npos) << text;
  EXPECT_NE(text.find("> RETR 1\n"), std::string::npos) << text;
  for (const char* hostile : {"escape", "absolute", "RETR ..\n"}) EXPECT_EQ(text.find(hostile), std::string::npos) << hostile;
  EXPECT_FALSE(Exists(dir_ + "/escape.txt"));
  EXPECT_TRUE(Names(local_).empty());
}

TEST_F(FtpBadInput, TransfersThatFailHalfWayLeaveNothing) {
  // The server stops sending: the time-out ends the transfer.
  ASSERT_EQ(Connect(Bad("stall")), 0);
  EXPECT_EQ(Call("GetFile", {Text("big.bin"), Text(local_), Long(1)}), -YZ_SOCKET_TIMED_OUT);
  EXPECT_TRUE(Names(local_).empty());
  server_.Stop();
  // The server goes away half-way: the connection is reset; a wildcard fetch reconnects
  // once, fails again and stops.
  PythonPeer drop;
  ASSERT_TRUE(drop.Start({Source("tests/net/ftp_peer.py"), "bad", "drop"}));
  Script ftp("Yorozu.FTP");
  std::string svr = "127.0.0.1:" + std::to_string(drop.port()) + ":2";
  ASSERT_EQ(ftp.Call("Connect", {Text(svr), Text("u"), Text("p")}).Long(), 0);
  WriteFile(local_ + "/big.bin", "the earlier file");
  EXPECT_EQ(ftp.Call("GetFile", {Text("big.bin"), Text(local_), Long(1)}).Long(), -YZ_SOCKET_RESET);
  EXPECT_EQ(ReadFile(local_ + "/big.bin"), "the earlier file");  // left as it was
  EXPECT_EQ(Names(local_), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(ftp.Call("command", {Text("NOOP")}).Long(), 0);
  drop.Stop();
}

TEST_F(FtpBadInput, LocalPathsThatDoNotExist) {
  ASSERT_EQ(Connect(Bad("plain")), 0);
  EXPECT_EQ(Call("GetFile", {Text("a.txt"), Text(dir_ + "/none/a.txt")}), YZ_SOCKET_LOCAL_FILE);
  EXPECT_EQ(Call("GetFile", {Text("*.txt"), Text(dir_ + "/none")}), -1);
  EXPECT_EQ(Call("PutFile", {Text(dir_ + "/none/a.txt"), Text("")}), 0);
  EXPECT_EQ(Call("PutFile", {Text(dir_ + "/none/*.txt"), Text("")}), 0);
  EXPECT_EQ(Call("PutToday", {Text(dir_ + "/none/*.txt"), Text("")}), 0);
  EXPECT_EQ(Call("OpenLog", {Text(dir_ + "/none/log.txt")}), YZ_SOCKET_LOCAL_FILE);
  EXPECT_FALSE(Exists(dir_ + "/none"));
}

}  // namespace
