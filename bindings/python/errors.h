// Failed calls as Python exceptions: yorozu.com_error(hresult, strerror, excepinfo,
// argerror), as pywin32 raises them.
#pragma once

#include <Python.h>

#include "platform/unknwn.h"

namespace pyyorozu {

// The class yorozu.com_error, set once by the package when it is imported (borrowed).
extern PyObject* g_com_error;

// Raises com_error for hr: where is the method or ProgID named in the message,
// argerror the 0-based index of the failing argument in the call's order, or -1.
// excep, when it holds a description, becomes the excepinfo tuple. Returns null.
PyObject* RaiseComError(HRESULT hr, const char* where, int argerror, const EXCEPINFO* excep);

}  // namespace pyyorozu
