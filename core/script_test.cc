// Script-level tests: the main object reached late bound, as a page script does.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "testing/script.h"

using namespace script;

TEST(Script, CodePageAndResult) {
  Script yz("Yorozu");
  ASSERT_NE(yz.get(), nullptr);
  Value cp = yz.Call("CodePage");
  EXPECT_EQ(cp.hr, S_OK);
  EXPECT_EQ(cp.Long(), static_cast<LONG>(GetACP()));
  EXPECT_EQ(yz.Call("Result").Long(), 0);
  EXPECT_EQ(yz.Put("CodePage", Text("932")).hr, S_OK);  // coerced from a string
  EXPECT_EQ(yz.Call("codepage").Long(), 932);
  EXPECT_EQ(yz.Put("CodePage", Long(12345)).hr, S_OK);  // stored unchecked
  EXPECT_EQ(yz.Call("CODEPAGE").Long(), 12345);
  EXPECT_EQ(yz.Put("CodePage", Long(-1)).hr, S_OK);
  EXPECT_EQ(yz.Call("CodePage").Long(), static_cast<LONG>(GetACP()));
}
