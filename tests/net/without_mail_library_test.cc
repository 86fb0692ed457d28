// The socket and FTP objects beside a library that is not the mail library: every
// method takes its error path (-9, an error text, or the empty reply), nothing more.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/peer.h"

namespace {

// Builds a private copy of the component in a temporary folder, registers it in a registry file
// there, and drives one object of each kind through the host's command line. The JSON printed for
// each chain of calls is compared whole, so a changed type, number or line order fails the test.
TEST(WithoutMailLibrary, SocketAndFtpTakeTheirErrorPaths) {
  yztest::TempDir dir;
  std::string out = getenv("YOROZU_OUT");
  // The text library is copied under the name libyzsmtp.so, so a file of the expected name lies
  // beside the component but is a different library.
  ASSERT_EQ(std::system(("cp '" + out + "/libyorozu.so' '" + dir.path() + "/' && cp '" + out +
                         "/libyztext_nomail.so' '" + (dir / "libyzsmtp.so") + "'")
                            .c_str()),
            0);
  // Both the registration and the later calls start with this prefix, so they use the same
  // registry file in the temporary folder.
  std::string host = "YOROZU_REGISTRY='" + (dir / "registry") + "' '" + out + "/yorozu' ";
  ASSERT_EQ(std::system((host + "register '" + (dir / "libyorozu.so") + "' >/dev/null").c_str()), 0);
  std::string socket = yztest::Shell(host + "call --json Yorozu.Socket Connect 127.0.0.1 i:21 + Write abc + "
                                            "WriteHex 0D0A + Read2 + Result + ReadLine2 + Close");
  // One line per call in order: Connect, Write and WriteHex give -9, Read2 an empty variant, and
  // Result repeats the -9.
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
  // GetDir answers with text, so its failure is the message itself, while GetReply stays empty and
  // both closing calls return 0.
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
