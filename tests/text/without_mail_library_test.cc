// The component beside a library that is not the mail library: every method that needs
// it takes its error path (also the socket and FTP objects), the others work as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/peer.h"

namespace {

// The component in a folder of its own beside the stand-in, registered there; host is
// the command line of the yorozu host that calls into it.
class WithoutMailLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out = getenv("YOROZU_OUT");
    ASSERT_EQ(std::system(("cp '" + out + "/libyorozu.so' '" + dir.path() + "/' && cp '" + out +
                           "/libyztext_nomail.so' '" + (dir / "libyzsmtp.so") + "'")
                              .c_str()),
              0);
    host = "YOROZU_REGISTRY='" + (dir / "registry") + "' '" + out + "/yorozu' ";
    ASSERT_EQ(std::system((host + "register '" + (dir / "libyorozu.so") + "' >/dev/null").c_str()), 0);
  }
  yztest::TempDir dir;
  std::string host;
};

TEST_F(WithoutMailLibrary, MethodsTakeTheirErrorPaths) {
  yztest::WriteFile(dir / "in", "hello");
  std::string files = "'" + (dir / "in") + "\t" + (dir / "out") + "'";
  std::string r = yztest::Shell(host + "call --json Yorozu Version + Base64 abc i:0 + Base64 YWJj i:1 + Base64 " +
                              files + " i:6 + Base64 " + files + " i:7 + Base64 'a b' i:4 + MD5 abc");
  EXPECT_EQ(r,
            "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"YOROZU.DLL = Sep 11 2001   \"},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"\"},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"\"},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"-3\"},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"-3\"},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"a%20b\"},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"900150983cd24fb0d6963f7d28e17f72\"},\"byref\":[]}\n");
  EXPECT_NE(access((dir / "out").c_str(), F_OK), 0);  // no output made
}

// The socket and FTP objects: -9, an error text, or the empty reply.
TEST_F(WithoutMailLibrary, SocketAndFtpTakeTheirErrorPaths) {
  std::string socket = yztest::Shell(host + "call --json Yorozu.Socket Connect 127.0.0.1 i:21 + Write abc + "
                                            "WriteHex 0D0A + Read2 + Result + ReadLine2 + Close");
  EXPECT_EQ(socket,
            "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-9},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-9},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-9},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":0},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-9},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"\"},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":0},\"byref\":[]}\n");
  std::string ftp = yztest::Shell(host + "call --json Yorozu.FTP Connect 127.0.0.1 u p + GetFile a " + dir.path() +
                                         " + GetDir '' + GetReply + command NOOP + Close + CloseLog");
  EXPECT_EQ(ftp,
            "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-9},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-9},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"mail and socket library Yzsmtp.dll (libyzsmtp.so) "
            "not found\"},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":8,\"str\":\"\"},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":-9},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":0},\"byref\":[]}\n"
            "{\"hresult\":0,\"result\":{\"vt\":3,\"int\":0},\"byref\":[]}\n");
}

}  // namespace
