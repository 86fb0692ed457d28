// The component's module: its exports and its count of live objects and locks.
#pragma once

#include "platform/unknwn.h"

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

extern "C" {
HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}

// Live objects plus server locks; DllCanUnloadNow answers S_OK when it is 0.
LONG ModuleCount();

// Creates an object of one of the three classes directly, as its class factory does
// (for tests and the objects' own use); CLASS_E_CLASSNOTAVAILABLE for another class.
HRESULT CreateComponentObject(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv);

#pragma GCC visibility pop
