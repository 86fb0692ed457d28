// Counter through the component: the library is found beside it and its text comes
// back as bytes; and W3get's results without a server. (W3get with real servers:
// tests/files/w3get_test.cc.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testing/script.h"
#include "testing/tempdir.h"

using namespace script;

namespace {

TEST(Siblings, CounterAndW3getShapes) {
  yztest::TempDir tmp("yz-siblings");
  ASSERT_TRUE(tmp.ok());
  std::string file = tmp / "count";
  Script yz("Yorozu");
  Value r = yz.Call("Counter", {Text(file), Long(5)});
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.vt(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(r.v.parray->rgsabound[0].lLbound, 0);
  EXPECT_EQ(r.Bytes(), "5");
  EXPECT_EQ(yz.Call("Counter", {Text(file + " :4"), Long(0)}).Bytes(), "0005");
  // A failure of the library is an empty array.
  r = yz.Call("Counter", {Text(tmp.path()), Long(1)});
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.vt(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(r.Bytes(), "");
  EXPECT_EQ(yz.Call("W3get", {Text("")}).Long(), -1);
  EXPECT_EQ(yz.Call("W3get", {Text("ftp://127.0.0.1/x /tmp/x")}).Long(), -1);
}

}  // namespace
