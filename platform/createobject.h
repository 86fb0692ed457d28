// Creating objects through the class registry, as a script's CreateObject does:
// ProgID -> CurVer -> CLSID -> InprocServer32, the library loaded once per process,
// its DllGetClassObject asked for the class factory, the factory for the object. Each
// lookup asks the user's registry first, then the machine-wide one (platform/registry.h).
// On Windows CoGetClassObject and CoCreateInstance are ole32's own (with their class
// context argument); CLSIDFromProgIDA, CreateObject and CreateObjectFailure go through
// ole32 and the system's registry there.
#pragma once

#include <string>

#include "platform/unknwn.h"

// The class identifier registered for progid (following CurVer). REGDB_E_CLASSNOTREG
// when it is not registered (or the registry file is missing or empty),
// REGDB_E_READREGDB when the registry file is damaged, CO_E_CLASSSTRING for a bad id.
HRESULT CLSIDFromProgIDA(const char* progid, CLSID* clsid);

#if !defined(_WIN32)
// The class factory (or another interface of the class object) of a registered class.
// CO_E_DLLNOTFOUND when its library cannot be loaded, CO_E_ERRORINDLL when it has no
// DllGetClassObject.
HRESULT CoGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// A new object of a registered class (outer: the aggregating object, or null).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv);
#endif

// CreateObject(progid) of a script: the new object's IDispatch.
HRESULT CreateObject(const char* progid, IDispatch** out);

// Why CreateObject(progid) fails, in one line that names what to look at: for a class
// that is not registered, the ProgID and the registry files looked in; for a library
// that cannot be loaded, its path, the registry file that names it and the loader's
// reason; for a library without DllGetClassObject, its path and that file. Empty when
// there is nothing more to say (another failure, or none).
std::string CreateObjectFailure(const char* progid);
