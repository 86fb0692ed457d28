// The spool folder on Windows: the user's temporary folder, or YOROZU_SPOOL made with
// every missing folder; what is made there is the user's alone; a folder that cannot be
// had is reported with the system's text for the error.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/spool_folder.h"

namespace {

void SetSpool(const std::string& value) { _putenv_s("YOROZU_SPOOL", value.c_str()); }

std::string TempFolder() {
  char buf[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof buf, buf);
  return std::string(buf, n);
}

// Wine keeps no access list of a file; it answers one made from the Unix owner and mode
// (SYSTEM and the user), so there only "nobody else" can be checked.
bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// The access list of path: protected, with one entry that gives the process's user
// all access (under Wine: entries for the user and SYSTEM only).
void ExpectOwnerOnly(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path;
  ASSERT_NE(dacl, nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char user[256];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  CloseHandle(token);
  const PSID self = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  char systemSid[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof systemSid;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize));
  int forSelf = 0, forOthers = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
    if (EqualSid(sid, self)) ++forSelf;
    else if (!(UnderWine() && EqualSid(sid, systemSid))) ++forOthers;
  }
  EXPECT_EQ(forSelf, 1) << path;
  EXPECT_EQ(forOthers, 0) << path;
  if (!UnderWine()) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << path;
    EXPECT_EQ(dacl->AceCount, 1) << path;
  }
  LocalFree(sd);
}

TEST(SpoolFolderWin, TheTemporaryFolderOrYorozuSpool) {
  SetSpool("");
  std::string why;
  EXPECT_EQ(SpoolFolder(&why), TempFolder());
  EXPECT_EQ(why, "");

  const std::string top = TempFolder() + "yz-spool-" + std::to_string(GetCurrentProcessId());
  const std::string folder = top + "\\a\\b";
  const std::string file = folder + "\\20270102-010203" "00.txt";
  auto clean = [&] {
    DeleteFileA(file.c_str());
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA((top + "\\a").c_str());
    RemoveDirectoryA(top.c_str());
  };
  clean();  // what an earlier run left
  SetSpool(folder);
  ASSERT_EQ(SpoolFolder(&why), folder) << why;
  ExpectOwnerOnly(top);
  ExpectOwnerOnly(folder);
  EXPECT_EQ(SpoolFolder(&why), folder);  // there already

  HANDLE h = CreateSpoolFile(file.c_str());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "mail", 4, &written, nullptr));
  CloseHandle(h);
  ExpectOwnerOnly(file);
  EXPECT_EQ(CreateSpoolFile(file.c_str()), INVALID_HANDLE_VALUE);  // never over a file that is there
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

  // Under a file no folder can be made: the reason is the system's text, not the C
  // runtime's errno ("No error").
  SetSpool(file + "\\spool");
  EXPECT_EQ(SpoolFolder(&why), "");
  EXPECT_EQ(why.rfind("spool folder " + file + "\\spool (YOROZU_SPOOL): ", 0), 0u) << why;
  EXPECT_EQ(why.find("No error"), std::string::npos) << why;
  EXPECT_GT(why.size(), file.size() + 40) << why;

  SetSpool("");
  clean();
}

}  // namespace
