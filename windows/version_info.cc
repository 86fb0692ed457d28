// version_info FILE...: prints each module's version resource as Windows reads it
// (GetFileVersionInfoA, VerQueryValueA): "FILE: DESCRIPTION, version V (dll|exe),
// ORIGINAL NAME", and the string resource 100 when the module has one. Exit 1 when a
// file has no version resource.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Text(std::vector<char>& block, const char* name) {
  std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
  char* value = nullptr;
  UINT len = 0;
  if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &len) || !value) return "?";
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[i], &ignored);
    std::vector<char> block(size ? size : 1);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (!size || !GetFileVersionInfoA(argv[i], 0, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &len) || !fixed) {
      std::printf("%s: no version resource\n", argv[i]);
      status = 1;
      continue;
    }
    std::printf("%s: %s, version %lu.%lu (%s), %s", argv[i], Text(block, "FileDescription").c_str(),
                static_cast<unsigned long>(fixed->dwFileVersionMS >> 16),
                static_cast<unsigned long>(fixed->dwFileVersionMS & 0xFFFF),
                fixed->dwFileType == VFT_DLL ? "dll" : fixed->dwFileType == VFT_APP ? "exe" : "?",
                Text(block, "OriginalFilename").c_str());
    if (HMODULE m = LoadLibraryExA(argv[i], nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
      char text[128];
      if (LoadStringA(m, 100, text, sizeof text) > 0) std::printf(", string 100 \"%s\"", text);
      FreeLibrary(m);
    }
    std::printf("\n");
  }
  return status;
}
