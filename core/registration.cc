// DllRegisterServer and DllUnregisterServer: the classes' entries and the type
// library's registration in the class registry.
#include <string>

#include "core/module.h"
#include "core/typelib.h"
#include "platform/library.h"
#include "platform/registry.h"

namespace {

struct ClassRegistration {
  const CLSID* clsid;
  const char* progid;  // version independent
  const char* description;
  bool hasTypeLib;
};

// In the order of registration: main, socket, FTP.
const ClassRegistration kClasses[] = {
    {&CLSID_Yorozu, "Yorozu", "Yorozu Class", false},
    {&CLSID_Socket, "Yorozu.Socket", "Socket Class", true},
    {&CLSID_FTP, "Yorozu.FTP", "FTP Class", true},
};

const TypeLibInterface kInterfaces[] = {
    {"IYorozu", &IID_IYorozu},
    {"ISocket", &IID_ISocket},
    {"IFTP", &IID_IFTP},
};
const TypeLibRegistration kTypeLib = {&LIBID_YOROZULib, kTypeLibHelp, kInterfaces,
                                      static_cast<int>(sizeof kInterfaces / sizeof kInterfaces[0])};

std::string GuidText(const GUID& g) {
  char text[39];
  GuidToString(g, text);
  return text;
}

std::string LibraryPath() { return ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)); }

void WriteClass(Registry& reg, const ClassRegistration& c, const std::string& path) {
  const std::string clsid = GuidText(*c.clsid);
  const std::string versioned = std::string(c.progid) + ".1";
  reg.SetValue(versioned, "", c.description);
  reg.SetValue(versioned + "\\CLSID", "", clsid);
  reg.SetValue(c.progid, "", c.description);
  reg.SetValue(std::string(c.progid) + "\\CLSID", "", clsid);
  reg.SetValue(std::string(c.progid) + "\\CurVer", "", versioned);
  // The class's own key is replaced whole.
  const std::string key = "CLSID\\" + clsid;
  reg.DeleteTree(key);
  reg.SetValue(key, "", c.description);
  reg.SetValue(key + "\\ProgID", "", versioned);
  reg.SetValue(key + "\\VersionIndependentProgID", "", c.progid);
  reg.CreateKey(key + "\\Programmable");
  reg.SetValue(key + "\\InprocServer32", "", path);
  reg.SetValue(key + "\\InprocServer32", "ThreadingModel", "Both");
  if (c.hasTypeLib) reg.SetValue(key + "\\TypeLib", "", GuidText(LIBID_YOROZULib));
}

void RemoveClass(Registry& reg, const ClassRegistration& c) {
  reg.DeleteTree(std::string(c.progid) + ".1");
  reg.DeleteTree(c.progid);
  reg.DeleteTree("CLSID\\" + GuidText(*c.clsid));
}

}  // namespace

extern "C" HRESULT DllRegisterServer() {
  const std::string path = LibraryPath();
  if (path.empty()) return E_UNEXPECTED;
  // One update: a registration is never seen half written.
  return RegistryUpdate([&](Registry& reg) {
    for (const ClassRegistration& c : kClasses) WriteClass(reg, c, path);
    return RegisterTypeLibrary(reg, path, kTypeLib);
  });
}

extern "C" HRESULT DllUnregisterServer() {
  // The classes' entries go; the type library's registration stays, for other clients
  // of the same library may rely on it. Failures are not reported.
  RegistryUpdate([&](Registry& reg) {
    for (const ClassRegistration& c : kClasses) RemoveClass(reg, c);
    return S_OK;
  });
  return S_OK;
}
