// The registry file: format, damaged files, and concurrent updates.
#include "platform/registry.h"
#include "testing/tempdir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Checks the registry's text format in memory and its file handling on disk. The plain tests
// round-trip a Registry through Serialize and Parse and feed Parse malformed text. The fixture
// points YOROZU_REGISTRY at a path in a temporary directory, so RegistryLoad and RegistryUpdate
// work on that file. Nothing in the fixture creates the "sub" directory until Write is called, so
// a test starts with no registry file.
class RegistryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    path_ = dir_ + "/sub/registry";
    setenv("YOROZU_REGISTRY", path_.c_str(), 1);
  }
  void Write(const std::string& text) {
    // An ofstream does not create directories, so the parent must exist before the text is
    // written.
    std::system(("mkdir -p " + dir_ + "/sub").c_str());
    std::ofstream(path_) << text;
  }
  yztest::TempDir tmp_{"yz-registry"};
  std::string dir_, path_;
};

TEST(Registry, RoundTripsValuesQuotesAndCase) {
  Registry r;
  r.SetValue("A\\B", "", "default \"quoted\" \\ back");
  // "a\b" must reach the key made as "A\B", so both values end up under one key.
  r.SetValue("a\\b", "Name", "v");
  r.CreateKey("A\\B\\Empty");
  Registry back;
  int bad = 0;
  ASSERT_TRUE(back.Parse(r.Serialize(), &bad));
  // A fatal check, because the next line dereferences the pointer.
  ASSERT_NE(back.GetValue("a\\B", ""), nullptr);
  EXPECT_EQ(*back.GetValue("a\\B", ""), "default \"quoted\" \\ back");
  EXPECT_EQ(*back.GetValue("A\\B", "NAME"), "v");
  EXPECT_TRUE(back.KeyExists("A"));
  EXPECT_TRUE(back.KeyExists("A\\B\\Empty"));
  // Deleting a key takes its subkeys along but leaves the parent, and a second delete reports
  // false because the key is gone.
  EXPECT_TRUE(back.DeleteTree("a\\b"));
  EXPECT_FALSE(back.KeyExists("A\\B\\Empty"));
  EXPECT_TRUE(back.KeyExists("A"));
  EXPECT_FALSE(back.DeleteTree("A\\B"));
}

TEST(Registry, DamagedTextIsRefused) {
  const char* damaged[] = {
      "@=\"value before any key\"\n",
      "[Key]\n@=\"unterminated\n",
      "[Key]\nname=\"unquoted name\"\n",
      "[Key\n",
      "[]\n",
      "[Key]\n@=\"v\" trailing\n",
      "[Key]\n\"\"=\"empty name\"\n",
  };
  for (const char* text : damaged) {
    Registry r;
    int bad = 0;
    EXPECT_FALSE(r.Parse(text, &bad)) << text;
    EXPECT_GT(bad, 0);
  }
  Registry r;
  // Comments and blank lines are valid outside any key, and the error position may be null.
  EXPECT_TRUE(r.Parse("; comment only\n\n", nullptr));
}

TEST_F(RegistryFile, MissingEmptyAndDamagedFiles) {
  Registry r;
  EXPECT_EQ(RegistryLoad(&r), S_OK);  // missing: empty
  Write("");
  EXPECT_EQ(RegistryLoad(&r), S_OK);
  Write("garbage\n");
  EXPECT_EQ(RegistryLoad(&r), REGDB_E_READREGDB);
  // An update never overwrites a damaged file.
  EXPECT_EQ(RegistryUpdate([](Registry& reg) {
              reg.SetValue("K", "", "v");
              return S_OK;
            }),
            REGDB_E_READREGDB);
  // Reads the raw bytes back, since RegistryLoad would refuse this file.
  std::ifstream in(path_);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "garbage\n");
}

// Eight processes each add 25 distinct keys, so all 200 must be present at the end. Two updates
// that read the same old file would drop one key, which the final loop would show.
TEST_F(RegistryFile, ConcurrentUpdatesLoseNothing) {
  constexpr int kProcesses = 8, kKeys = 25;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 0; k < kKeys; ++k) {
        HRESULT hr = RegistryUpdate([&](Registry& reg) {
          reg.SetValue("P" + std::to_string(p) + "\\K" + std::to_string(k), "", "x");
          return S_OK;
        });
        // _exit ends the child without running the parent's test teardown or static destructors a
        // second time.
        if (FAILED(hr)) _exit(1);
      }
      _exit(0);
    }
  }
  for (int p = 0; p < kProcesses; ++p) {
    int status = 0;
    // Children may finish in any order; one wait per fork collects them all before the file is
    // read.
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Registry r;
  ASSERT_EQ(RegistryLoad(&r), S_OK);
  for (int p = 0; p < kProcesses; ++p)
    for (int k = 0; k < kKeys; ++k)
      EXPECT_TRUE(r.GetValue("P" + std::to_string(p) + "\\K" + std::to_string(k), "")) << p << " " << k;
}

}  // namespace
