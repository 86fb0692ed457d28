// The entry point of yorozu.dll. The component keeps no per-thread state, so thread
// notifications are turned off at process attach; its library path comes from
// ModulePathOf (GetModuleFileNameA of the module holding the entry points), and the
// class objects cached by DllGetClassObject go with the module's static objects at
// process detach.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
