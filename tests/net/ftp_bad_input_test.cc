// The FTP object against bad input: refused server texts, servers that send replies of
// 10 MB, without a line end or without a code, passive replies with numbers above 255
// or another host, listings of garbage and of hostile names, transfers that stall or
// lose the server half-way, and local paths that do not exist. Each gives a clear value
// within the time-out and writes nothing outside local.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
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
  // pasvother names 127.0.0.2, where the server listens: reachable, and still refused.
  for (const char* mode : {"pasv256", "pasvforeign", "pasvother"}) {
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
  server_.Stop();

  // Former bug e8286d8: a name listed twice is fetched (and deleted) once; a name of 600
  // bytes is used whole, never as a piece of its line; one over 1024 bytes is never sent.
  PythonPeer listing;
  ASSERT_TRUE(listing.Start({Source("tests/net/ftp_peer.py"), "bad", "names"}));
  Script ftp("Yorozu.FTP");
  std::string namesLog = dir_ + "/names.log";
  ASSERT_EQ(ftp.Call("OpenLog", {Text(namesLog)}).Long(), 0);
  ASSERT_EQ(ftp.Call("Connect", {Text("127.0.0.1:" + std::to_string(listing.port()) + ":2"), Text("u"), Text("p")}).Long(), 0);
  // (no local file takes a name of 600 bytes: that one is asked for, and not counted)
  EXPECT_EQ(ftp.Call("GetFile", {Text("*"), Text(local_)}).Long(), 1);
  EXPECT_EQ(Names(local_), std::vector<std::string>{"twice.txt"});
  EXPECT_EQ(ftp.Call("DeleteFile", {Text("*")}).Long(), 2);
  text = ReadFile(namesLog);
  for (const char* verb : {"> RETR ", "> DELE "}) {
    SCOPED_TRACE(verb);
    std::string twice = std::string(verb) + "twice.txt\n", whole = std::string(verb) + std::string(600, 'm') + "\n";
    EXPECT_EQ(text.find(twice), text.rfind(twice));
    EXPECT_NE(text.find(whole), std::string::npos);
    size_t n = 0;
    for (size_t p = 0; (p = text.find(verb, p)) != std::string::npos; ++p) ++n;
    EXPECT_EQ(n, 2u) << text.substr(0, 2000);
  }
  EXPECT_EQ(text.find("LLLL"), std::string::npos);
  listing.Stop();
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

// Every step of a session is bounded by the time-out as a whole (the greeting with its
// 1xx replies, each reply, each TLS handshake, each block of data), however slowly the
// server sends: each call ends within its time-out plus a second. Dripping rows take
// 13 s or more where a time-out bounds each read only. Rows marked with a commit are
// former bugs.
TEST_F(FtpBadInput, EveryStepEndsWithinTheTimeOut) {
  REQUIRE_PROGRAM("/usr/bin/openssl");
  std::string cert = dir_ + "/cert.pem", both = dir_ + "/both.pem";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                         "subjectAltName=IP:127.0.0.1 -keyout " + dir_ + "/key.pem -out " + cert +
                         " >/dev/null 2>&1 && cat " + dir_ + "/key.pem " + cert + " > " + both)
                            .c_str()),
            0);
  const std::string block(262143, 'a'), big(32 * 1024 * 1024, 'b');
  WriteFile(dir_ + "/big.bin", big);
  WriteFile(dir_ + "/crlf.txt", std::string(262143, 'x') + "\r\nc\r\nd\n");  // a CR LF across the first block
  enum Call { kConnect, kNoop, kGet, kPut };
  struct Row {
    const char* mode;
    int timeout;
    bool tls;
    Call call;
    LONG expected;
    std::string content;  // kGet: the file received; kPut: the bytes the server stored
    const char* former;   // the commit that mended it
    double most = 0;      // the longest the call may take (0: the time-out plus a second)
  } rows[] = {
      {"greet-drip", 2, false, kConnect, YZ_SOCKET_TIMED_OUT, "", "b6e7e71"},
      {"greet-stall", 2, false, kConnect, YZ_SOCKET_TIMED_OUT, "", nullptr},
      {"greet-wait", 2, false, kConnect, YZ_SOCKET_TIMED_OUT, "", "b6e7e71"},
      {"greet-slow", 5, false, kConnect, 0, "", nullptr},  // a reply after 2 s within 5
      {"pass-drip", 2, false, kConnect, YZ_SOCKET_TIMED_OUT, "", "b6e7e71"},
      {"noop-drip", 2, false, kNoop, -YZ_SOCKET_TIMED_OUT, "", "b6e7e71"},
      {"pasv-drip", 2, false, kGet, -YZ_SOCKET_TIMED_OUT, "", "b6e7e71"},
      {"connect-stall", 2, false, kGet, YZ_SOCKET_PROTOCOL, "", nullptr},
      {"data-drip", 2, false, kGet, -YZ_SOCKET_TIMED_OUT, "", "b6e7e71"},
      {"data-stall", 2, false, kGet, -YZ_SOCKET_TIMED_OUT, "", nullptr},
      {"final-drip", 2, false, kGet, -YZ_SOCKET_TIMED_OUT, "", "b6e7e71"},
      {"final-stall", 2, false, kGet, -YZ_SOCKET_TIMED_OUT, "", nullptr},
      {"stor-stall", 2, false, kPut, -YZ_SOCKET_TIMED_OUT, "", nullptr},
      {"auth-drip", 2, true, kConnect, YZ_SOCKET_TIMED_OUT, "", "b6e7e71"},
      {"auth-refuse", 2, true, kConnect, YZ_SOCKET_TLS, "", nullptr, 1.0},  // at once, not after the time-out
      {"auth-inject", 2, true, kConnect, YZ_SOCKET_PROTOCOL, "", nullptr},    // never read as a reply
      {"tls-garbage", 2, true, kConnect, YZ_SOCKET_TLS, "", "b6e7e71"},     // clear text after TLS
      {"at-once", 2, false, kGet, 1, "at once\n", nullptr},               // 226 without 150
      {"split-cr", 2, false, kGet, 1, block + "\nline2\rx\nend\r", nullptr},
      {"stor-record", 2, false, kPut, 1, std::string(262143, 'x') + "\r\nc\r\nd\r\n", nullptr},
  };
  std::printf("%-14s %9s %8s %s\n", "server", "result", "seconds", "(time-out)");
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + (row.former ? std::string(", former bug ") + row.former : ""));
    PythonPeer server;
    ASSERT_TRUE(server.Start({Source("tests/net/ftp_peer.py"), "slow", row.mode, both, dir_}));
    Script ftp("Yorozu.FTP");
    std::string svr = "127.0.0.1:" + std::to_string(server.port()) + ":" + std::to_string(row.timeout) +
                      (row.tls ? " tls=1 cacert=" + cert : "");
    auto connect = [&] { return ftp.Call("Connect", {Text(svr), Text("u"), Text("p")}).Long(); };
    if (row.call != kConnect) {
      ASSERT_EQ(connect(), 0);
    }
    std::string got = local_ + "/got.txt", stored = dir_ + "/stored";
    unlink(got.c_str());
    unlink(stored.c_str());
    auto start = std::chrono::steady_clock::now();
    LONG r = row.call == kConnect ? connect()
             : row.call == kNoop  ? ftp.Call("command", {Text("NOOP")}).Long()
             : row.call == kGet   ? ftp.Call("GetFile", {Text("f.txt"), Text(got)}).Long()
                                  : ftp.Call("PutFile", {Text(dir_ + (row.content.empty() ? "/big.bin" : "/crlf.txt")),
                                                         Text(""), Long(row.content.empty() ? 1 : 0)})
                                        .Long();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-14s %9d %8.2f (%d)\n", row.mode, r, seconds, row.timeout);
    EXPECT_EQ(r, row.expected);
    EXPECT_LT(seconds, row.most ? row.most : row.timeout + 1.0);
    if (std::string(row.mode) == "greet-slow") {
      EXPECT_GE(seconds, 1.9);
    }
    if (!row.content.empty()) {
      EXPECT_TRUE(ReadFile(row.call == kGet ? got : stored) == row.content);
    }
    if (r == YZ_SOCKET_TIMED_OUT || r == -YZ_SOCKET_TIMED_OUT || (row.call == kConnect && r != 0)) {
      EXPECT_EQ(ftp.Call("command", {Text("NOOP")}).Long(), 0);  // the session was closed
    }
    server.Stop();
  }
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
