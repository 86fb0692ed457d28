// Loads module.dll as a host loads an in-process server and calls its check.
#include <windows.h>

#include <cstdio>

int main() {
  HMODULE module = LoadLibraryA("module.dll");
  if (!module) return std::printf("FAIL runtime: module.dll not loaded (%lu)\n", GetLastError()), 1;
  auto check = reinterpret_cast<int (*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, "YzRuntimeCheck")));
  if (!check) return std::printf("FAIL runtime: no YzRuntimeCheck\n"), 1;
  int done = check();
  if (done != 63) return std::printf("FAIL runtime: checks 0x%x of 0x3f\n", done), 1;
  std::printf("ok runtime: a C++ DLL (threads, exceptions, static runtime) over every library\n");
  return 0;
}
