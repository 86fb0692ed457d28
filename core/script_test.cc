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
  // The numbers of the system's code pages: OEM and thread stand for the ANSI one, and
  // strings still convert; Macintosh has no converter and is refused.
  for (LONG alias : {1, 3}) {
    yz.Put("CodePage", Long(65001));
    EXPECT_EQ(yz.Put("CodePage", Long(alias)).hr, S_OK) << alias;
    EXPECT_EQ(yz.Call("CodePage").Long(), static_cast<LONG>(GetACP())) << alias;
    EXPECT_EQ(yz.Call("sprintf", {Text("%s"), Text("abc")}).Text(), "abc") << alias;
  }
  yz.Put("CodePage", Long(65001));
  EXPECT_EQ(yz.Put("CodePage", Long(2)).hr, E_INVALIDARG);
  EXPECT_EQ(yz.Call("CodePage").Long(), 65001);
}
