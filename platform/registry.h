// The class registry: the part of HKEY_CLASSES_ROOT that registration writes.
//
// Both sides: RegistryUpdate hands a Registry to an edit (CreateKey, SetValue,
// DeleteTree; key paths below HKEY_CLASSES_ROOT, "" naming a key's default value), and
// RegisterTypeLibrary registers a type library (whose registration unregistering a
// server leaves in place).
//
// On Windows the Registry is the system's own, edited through advapi32 as the edit runs
// (RegCreateKeyExA, RegSetValueExA, RegDeleteTreeA); the first failure stops the edit's
// later steps and is RegistryUpdate's answer. The type library is registered by
// oleaut32 (RegisterTypeLib) from the module's resource TYPELIB 1.
//
// On Linux it is kept in one human-readable text file, `$YOROZU_REGISTRY`, or
// `yorozu/registry` under `$XDG_DATA_HOME` (default ~/.local/share).
//
// File format: one section per key, in the order of the keys' names:
//   [CLSID\{...}\InprocServer32]
//   @="/usr/lib/yorozu/libyorozu.so"      (the default value)
//   "ThreadingModel"="Both"               (a named value)
// Inside quotes, \" and \\ stand for " and \. Lines starting with ; are comments.
// Key and value names are compared without regard to case, as Windows does.
// Updates are atomic: under an exclusive lock (a lock file beside the registry) the file
// is read, edited, written under a new name and renamed over the old one, so concurrent
// registrations and readers never see a torn file.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/wintypes.h"

struct ITypeInfo;

// What registering a type library writes: the library and its interfaces.
struct TypeLibInterface {
  const char* name;
  const IID* iid;
};
struct TypeLibRegistration {
  const GUID* libid;
  const char* help;
  const TypeLibInterface* interfaces;
  int interfaceCount;
};

#if defined(_WIN32)

class Registry {
 public:
  // Creates the key and every key above it.
  void CreateKey(const std::string& path);
  void SetValue(const std::string& path, const std::string& name, const std::string& value);
  // Removes the key and everything below it; false when it did not exist.
  bool DeleteTree(const std::string& path);
  // S_OK, or the first failure (a later step does nothing).
  HRESULT Status() const { return status_; }

 private:
  HRESULT status_ = S_OK;
};

#else

struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct RegistryKey {
  std::map<std::string, std::string, NoCaseLess> values;  // "" names the default value
};

class Registry {
 public:
  // Parses the file text; false (and the line number in *badLine) when it is damaged.
  bool Parse(const std::string& text, int* badLine);
  std::string Serialize() const;

  // Creates the key and every key above it.
  void CreateKey(const std::string& path);
  void SetValue(const std::string& path, const std::string& name, const std::string& value);
  // Removes the key and everything below it; false when it did not exist.
  bool DeleteTree(const std::string& path);
  // The value, or null when the key or the value does not exist.
  const std::string* GetValue(const std::string& path, const std::string& name) const;
  bool KeyExists(const std::string& path) const;
  const std::map<std::string, RegistryKey, NoCaseLess>& Keys() const { return keys_; }

 private:
  std::map<std::string, RegistryKey, NoCaseLess> keys_;
};

// The registry file's path, as above: the user's registry, which registration writes.
std::string RegistryPath();

// The machine-wide registry that an installed package brings: `$YOROZU_SYSTEM_REGISTRY`,
// or `registry` beside libyzplatform.so (PREFIX/lib/yorozu/registry). It is only read;
// the user's registry comes first, as per-user classes do over machine-wide ones. A
// relative library path in it is taken from the file's own directory.
std::string SystemRegistryPath();

// Reads the registry file. A missing or empty file is an empty registry (S_OK); a
// damaged one gives REGDB_E_READREGDB.
HRESULT RegistryLoad(Registry* out);
// Reads the machine-wide registry file, by the same rules.
HRESULT RegistryLoadSystem(Registry* out);

// Why the registry file cannot be read, naming the file and the damaged line
// ("PATH: line 7 is damaged", "PATH: Permission denied"); empty when it can be read.
std::string RegistryDamage();

// Moves a damaged registry file aside, to PATH.damaged (or .damaged.2, ...: an earlier
// one is never replaced), under the lock, so that the next update starts afresh.
// S_OK with the new name in *movedTo; S_FALSE when the file is not damaged;
// REGDB_E_WRITEREGDB when it cannot be moved.
HRESULT RegistrySetAsideDamaged(std::string* movedTo);

#endif  // _WIN32

// Linux: applies edit to the current registry under the lock and writes the result
// atomically when edit succeeds. A damaged file is left as it is (REGDB_E_READREGDB); a
// file that cannot be written gives REGDB_E_WRITEREGDB. Windows: runs edit on the
// system registry, answering the first failure. Either way edit's failure comes back
// unchanged.
HRESULT RegistryUpdate(const std::function<HRESULT(Registry&)>& edit);

// Registers the type library of the module at path (the library's own file; help
// folder: its folder). Windows: RegisterTypeLib of the module's TYPELIB 1. Linux: its
// keys in reg (TypeLib\{LIBID}\1.0 with the path, Interface\{IID} per interface).
HRESULT RegisterTypeLibrary(Registry& reg, const std::string& path, const TypeLibRegistration& lib);
// The ITypeInfo of an interface (a dual one: its dispatch side) from the registered type
// library libid 1.0 of locale lcid, for IDispatch::GetTypeInfo. Windows: LoadRegTypeLib.
// Linux: TYPE_E_LIBNOTREGISTERED always, the tables describing the interfaces there.
HRESULT RegisteredTypeInfo(const GUID& libid, LCID lcid, const IID& iid, ITypeInfo** out);

