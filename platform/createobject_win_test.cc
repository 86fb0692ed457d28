// Creating objects by ProgID through ole32 and the system's registry.
#include <gtest/gtest.h>

#include "platform/createobject.h"
#include "platform/owned.h"

namespace {

TEST(CreateObjectWin, ByProgId) {
  // A class every Windows registers (the scripting runtime's dictionary).
  ComPtr<IDispatch> dict;
  ASSERT_EQ(CreateObject("Scripting.Dictionary", dict.out()), S_OK);
  ASSERT_TRUE(dict);
  UINT count = 9;
  EXPECT_EQ(dict->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(CreateObjectFailure("Scripting.Dictionary"), "");

  ComPtr<IDispatch> none;
  EXPECT_EQ(CreateObject("No.Such.Class.Yz", none.out()), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(none);
  EXPECT_NE(CreateObjectFailure("No.Such.Class.Yz").find("No.Such.Class.Yz"), std::string::npos);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgIDA(nullptr, &clsid), E_INVALIDARG);
}

}  // namespace
