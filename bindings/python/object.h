// The Python types of a component object: yorozu.CDispatch holds one IDispatch and
// reaches its members by name (methods as callables, properties as attributes);
// yorozu.Method is one method bound to its object.
//
// Calls go through GetIDsOfNames and Invoke only, with the interpreter lock released
// while Invoke runs. Calls on one object are serialised by a lock of the object, since
// the component's objects serve one caller at a time; separate objects run in parallel.
#pragma once

#include <Python.h>

#include "platform/unknwn.h"

namespace pyyorozu {

extern PyTypeObject DispatchType;
extern PyTypeObject MethodType;

// A new CDispatch that takes over one reference to object; progid names it in
// messages and its repr. Null with a Python exception on failure (object released).
PyObject* NewDispatch(IDispatch* object, const char* progid);

}  // namespace pyyorozu
