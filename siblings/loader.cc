// Loading the sibling libraries beside the component.
#include "siblings/loader.h"

#include "platform/library.h"

// Resolves functions by name in sibling libraries, looked up with the component's own directory,
// which is derived once from an address inside this module.
const std::string& ComponentDirectory() {
  static const std::string dir =
      DirectoryOf(ModulePathOf(reinterpret_cast<const void*>(&ComponentDirectory)));
  return dir;
}

void* SiblingFunction(const char* dll, const char* name) {
  HMODULE module = LoadSiblingLibrary(dll, ComponentDirectory());
  return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}
