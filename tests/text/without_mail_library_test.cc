// The component beside a library that is not the mail library: every method that needs
// it takes its error path, the others work as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/peer.h"

namespace {

TEST(WithoutMailLibrary, MethodsTakeTheirErrorPaths) {
  yztest::TempDir dir;
  std::string out = getenv("YOROZU_OUT");
  ASSERT_EQ(std::system(("cp '" + out + "/libyorozu.so' '" + dir.path() + "/' && cp '" + out +
                         "/libyztext_nomail.so' '" + (dir / "libyzsmtp.so") + "'")
                            .c_str()),
            0);
  std::string host = "YOROZU_REGISTRY='" + (dir / "registry") + "' '" + out + "/yorozu' ";
  ASSERT_EQ(std::system((host + "register '" + (dir / "libyorozu.so") + "' >/dev/null").c_str()), 0);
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

}  // namespace
