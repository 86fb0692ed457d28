// Sibling libraries: names, and a missing library or function.
#include "siblings/loader.h"

#include <gtest/gtest.h>

#include "platform/library.h"

TEST(Siblings, LinuxNamesOfWindowsNames) {
  EXPECT_EQ(SiblingFileName("Yzregexp.dll"), "libyzregexp.so");
  EXPECT_EQ(SiblingFileName("YzCount.DLL"), "libyzcount.so");
  EXPECT_EQ(SiblingFileName("Yzsendm.exe"), "yzsendm");
}

TEST(Siblings, MissingLibraryOrFunctionIsNull) {
  EXPECT_FALSE(ComponentDirectory().empty());
  EXPECT_EQ(ComponentDirectory().back(), '/');
  EXPECT_EQ(SiblingFunction("Yznosuchlibrary.dll", "YzMatch"), nullptr);
  // A library that exists (the platform layer, beside us) without the function.
  EXPECT_EQ(SiblingFunction("Yzplatform.dll", "NoSuchFunction"), nullptr);

}
