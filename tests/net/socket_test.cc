// The socket object against loopback peers: an HTTP exchange with Python's http.server
// (IPv4 and IPv6), an echo server, and servers that send two bytes, close mid-line, or
// never answer; a refused port and the arguments refused before any connect.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "libs/yzsmtp/yzsmtp.h"
#include "testing/script.h"
#include "tests/net/servers.h"

using namespace script;
using namespace nettest;

namespace {

class SocketPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PROGRAM("/usr/bin/python3");
    ASSERT_TRUE(peers_.Start({Source("tests/net/tcp_peer.py")}));
  }
  void TearDown() override { peers_.Stop(); }
  LONG Connect(Script& s, const std::string& host, int port, LONG timeout = 10) {
    return s.Call("Connect", {Text(host), Long(port), Long(timeout)}).Long();
  }
  // Sends a GET and reads the status line and the headers; the status line.
  std::string Get(Script& s) {
    EXPECT_EQ(s.Call("Write", {Text("GET / HTTP/1.0\r\nHost: x\r\n\r\n")}).Long(), 0);
    Value status = s.Call("ReadLine2", {});
    EXPECT_EQ(s.Call("Result", {}).Long(), 0);
    for (int i = 0; i < 20; ++i) {
      Ref line;
      EXPECT_EQ(s.Call("ReadLine", {}, {{0, &line}}).Long(), 0);
      if (line.target.Text().empty()) break;
    }
    return status.Text();
  }
  PythonPeer peers_;  // ports: HTTP, HTTP over IPv6, SILENT, CLOSER, BYTES, ECHO, DRIP, BULK
};

const char kBody[] = "hello from the peer\r\nsecond line\r\n";

TEST_F(SocketPeers, HttpExchangeInEveryReadMode) {
  struct Case {
    LONG mode;
    std::string expected;
    VARTYPE vt;
  } cases[] = {
      {16, kBody, VT_BSTR},
      {17, kBody, VT_ARRAY | VT_UI1},
      {18, "68656C6C6F2066726F6D2074686520706565720D0A7365636F6E64206C696E650D0A", VT_BSTR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Script s("Yorozu.Socket");
    ASSERT_EQ(Connect(s, "127.0.0.1", peers_.port(0)), 0);
    EXPECT_EQ(Get(s), "HTTP/1.0 200 OK");
    Value v = s.Call("Read2", {Long(c.mode)});
    EXPECT_EQ(s.Call("Result", {}).Long(), 0);
    ASSERT_EQ(v.vt(), c.vt);
    EXPECT_EQ(c.vt == VT_BSTR ? v.Text() : v.Bytes(), c.expected);
    // The server has closed: a further read says so and gives no data (an [out]
    // argument arrives empty).
    Ref data;
    data.target = Text("before");
    EXPECT_EQ(s.Call("Read", {}, {{0, &data}}).Long(), YZ_SOCKET_CLOSED);
    EXPECT_EQ(data.target.vt(), VT_EMPTY);
    EXPECT_EQ(s.Call("ReadLine2", {}).Text(), "");
    EXPECT_EQ(s.Call("Result", {}).Long(), YZ_SOCKET_CLOSED);
    EXPECT_EQ(s.Call("Close", {}).Long(), 0);
  }
}

TEST_F(SocketPeers, Ipv6Loopback) {
  if (!peers_.port(1)) GTEST_SKIP() << "no IPv6 loopback on this machine";
  for (const char* host : {"::1", "[::1]"}) {
    Script s("Yorozu.Socket");
    ASSERT_EQ(Connect(s, host, peers_.port(1)), 0) << host;
    EXPECT_EQ(Get(s), "HTTP/1.0 200 OK");
    EXPECT_EQ(s.Call("Read2", {Long(16)}).Text(), kBody);
  }
}

TEST_F(SocketPeers, WritesAndBlocksThroughAnEchoServer) {
  Script s("Yorozu.Socket");
  ASSERT_EQ(Connect(s, "127.0.0.1", peers_.port(5)), 0);
  EXPECT_EQ(s.Call("WriteHex", {Text("0D0a00ff")}).Long(), 0);
  EXPECT_EQ(s.Call("Read2", {Long(1)}).Bytes(), std::string("\r\n\0\xff", 4));
  EXPECT_EQ(s.Call("Write", {Bytes(std::string("ab\0cd", 5))}).Long(), 0);
  EXPECT_EQ(s.Call("Read2", {Long(0)}).Text(), "ab");  // a string stops at the NUL
  // Write of a variant by reference, as scripts pass them.
  Ref byref;
  byref.target = Text("line one\r\nline two\r\n");
  EXPECT_EQ(s.Call("Write", {}, {{0, &byref}}).Long(), 0);
  EXPECT_EQ(s.Call("ReadLine2", {}).Text(), "line one");
  EXPECT_EQ(s.Call("ReadLine2", {}).Text(), "line two");
  // Nothing to send: -2, and nothing was sent.
  for (const Value& nothing : {Text(""), Value(), Long(5), Bytes("")})
    EXPECT_EQ(s.Call("Write", {nothing}).Long(), -2);
  for (const char* odd : {"", "A", "ABC"}) EXPECT_EQ(s.Call("WriteHex", {Text(odd)}).Long(), -2) << odd;
  // A line longer than the buffer comes in pieces; nothing is lost.
  EXPECT_EQ(s.Call("Write", {Text(std::string(20000, 'a') + "\r\nnext\n")}).Long(), 0);
  std::string joined;
  for (int i = 0; i < 3; ++i) joined += s.Call("ReadLine2", {}).Text();
  EXPECT_EQ(joined, std::string(20000, 'a'));
  EXPECT_EQ(s.Call("ReadLine2", {}).Text(), "next");
  EXPECT_EQ(s.Call("Write", {Text("end\n")}).Long(), 0);
  EXPECT_EQ(s.Call("ReadLine2", {}).Text(), "end");
}

TEST_F(SocketPeers, TwoBytesAsHexAndACloseMidLine) {
  Script s("Yorozu.Socket");
  ASSERT_EQ(Connect(s, "127.0.0.1", peers_.port(4)), 0);
  EXPECT_EQ(s.Call("Read2", {Long(18)}).Text(), "00FF");
  Script c("Yorozu.Socket");
  ASSERT_EQ(Connect(c, "127.0.0.1", peers_.port(3)), 0);
  EXPECT_EQ(c.Call("ReadLine2", {}).Text(), "partial line");  // what came before the close
  EXPECT_EQ(c.Call("Result", {}).Long(), 0);
  EXPECT_EQ(c.Call("ReadLine2", {}).Text(), "");
  EXPECT_EQ(c.Call("Result", {}).Long(), YZ_SOCKET_CLOSED);
}

TEST_F(SocketPeers, TimeOutRefusedAndBadArguments) {
  Script s("Yorozu.Socket");
  ASSERT_EQ(Connect(s, "127.0.0.1", peers_.port(2), 1), 0);
  EXPECT_EQ(s.Call("ReadLine2", {}).Text(), "");
  EXPECT_EQ(s.Call("Result", {}).Long(), YZ_SOCKET_TIMED_OUT);
  Ref data;
  EXPECT_EQ(s.Call("Read", {Long(0)}, {{0, &data}}).Long(), YZ_SOCKET_TIMED_OUT);
  EXPECT_EQ(s.Call("Read", {Long(16)}, {{0, &data}}).Long(), YZ_SOCKET_TIMED_OUT);
  EXPECT_EQ(data.target.vt(), VT_EMPTY);

  Script r("Yorozu.Socket");
  EXPECT_EQ(Connect(r, "127.0.0.1", FreePort()), YZ_SOCKET_REFUSED);
  EXPECT_EQ(r.Call("Write", {Text("x")}).Long(), YZ_SOCKET_NOT_CONNECTED);
  EXPECT_EQ(r.Call("Read2", {Long(0)}).vt(), VT_EMPTY);
  EXPECT_EQ(r.Call("Result", {}).Long(), YZ_SOCKET_NOT_CONNECTED);
  EXPECT_EQ(r.Call("Close", {}).Long(), 0);
  EXPECT_EQ(r.Call("Close", {}).Long(), 0);
  int port = peers_.port(0);
  EXPECT_EQ(Connect(r, std::string(1025, 'a'), port), YZ_SOCKET_BAD_ARGUMENT);
  EXPECT_EQ(Connect(r, "", port), YZ_SOCKET_BAD_ARGUMENT);
  for (LONG bad : {0, 65536, -1}) EXPECT_EQ(Connect(r, "127.0.0.1", bad), YZ_SOCKET_BAD_ARGUMENT) << bad;
  for (LONG bad : {0, -1}) EXPECT_EQ(Connect(r, "127.0.0.1", port, bad), YZ_SOCKET_BAD_ARGUMENT) << bad;
  // The default time-out when the script leaves it out.
  EXPECT_EQ(r.Call("Connect", {Text("127.0.0.1"), Long(port)}).Long(), 0);
}

// A read of everything as bytes fills its array as the bytes come (grown many times over
// 20 MiB); one that times out keeps what arrived for the next read.
TEST_F(SocketPeers, ReadOfEverythingAsBytes) {
  Script s("Yorozu.Socket");
  ASSERT_EQ(Connect(s, "127.0.0.1", peers_.port(7)), 0);
  std::string bytes = s.Call("Read2", {Long(17)}).Bytes();
  EXPECT_EQ(s.Call("Result", {}).Long(), 0);
  ASSERT_EQ(bytes.size(), 20u << 20);
  size_t wrong = 0;
  for (size_t i = 0; i < bytes.size(); ++i) wrong += static_cast<unsigned char>(bytes[i]) != i % 251 * 7 % 251;
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(s.Call("Read2", {Long(17)}).Bytes(), "");  // the peer has closed: nothing more
  EXPECT_EQ(s.Call("Result", {}).Long(), 0);

  Script d("Yorozu.Socket");
  ASSERT_EQ(Connect(d, "127.0.0.1", peers_.port(6), 1), 0);
  d.Call("Read2", {Long(17)});
  EXPECT_EQ(d.Call("Result", {}).Long(), YZ_SOCKET_TIMED_OUT);
  std::string kept = d.Call("Read2", {Long(1)}).Bytes();  // at once: what the first read received
  EXPECT_GE(kept.size(), 3u) << kept;
  EXPECT_EQ(kept, std::string(kept.size(), 'x'));
}

// A line, and a read until the peer closes, must come within the time-out as a whole
// (a read until the close: each MB of it), however the peer trickles; the dripping peer
// held them 20 s where the time-out bounded each read only.
TEST_F(SocketPeers, EveryWaitEndsWithinTheTimeOut) {
  struct Row {
    int peer;
    const char* call;  // ReadLine2 or Read2 with mode
    LONG mode;
    LONG expected;
    const char* former;
  } rows[] = {
      {2, "ReadLine2", 0, YZ_SOCKET_TIMED_OUT, nullptr},
      {2, "Read2", 0, YZ_SOCKET_TIMED_OUT, nullptr},
      {2, "Read2", 16, YZ_SOCKET_TIMED_OUT, nullptr},
      {6, "ReadLine2", 0, YZ_SOCKET_TIMED_OUT, "b6e7e71"},
      {6, "Read2", 17, YZ_SOCKET_TIMED_OUT, "b6e7e71"},
      {6, "Read2", 0, 0, nullptr},  // what has arrived, at once
  };
  const LONG timeout = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " " + std::to_string(row.mode) + " of peer " + std::to_string(row.peer) +
                 (row.former ? std::string(", former bug ") + row.former : ""));
    Script s("Yorozu.Socket");
    ASSERT_EQ(Connect(s, "127.0.0.1", peers_.port(row.peer), timeout), 0);
    auto start = std::chrono::steady_clock::now();
    if (std::string(row.call) == "ReadLine2") s.Call("ReadLine2", {});
    else s.Call("Read2", {Long(row.mode)});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    LONG r = s.Call("Result", {}).Long();
    std::printf("peer %d %-9s %2d: %6d in %.2f s\n", row.peer, row.call, row.mode, r, seconds);
    EXPECT_EQ(r, row.expected);
    EXPECT_LT(seconds, timeout + 1.0);
  }
}

}  // namespace
