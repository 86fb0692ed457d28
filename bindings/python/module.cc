// The extension module yorozu._yorozu: Dispatch(progid) and the types of its objects.
// The package (yorozu/__init__.py) hands it com_error, Missing and VARIANT at import.
#include <Python.h>

#include "bindings/python/call_lock.h"
#include "bindings/python/convert.h"
#include "bindings/python/errors.h"
#include "bindings/python/object.h"
#include <string>

#include "platform/createobject.h"
#include "platform/owned.h"
#include "platform/registry.h"

namespace pyyorozu {
namespace {

// Dispatch(progid): a new object of the class registered for progid, created through
// the registry as a script's CreateObject does. A CDispatch is returned as it is.
PyObject* Dispatch(PyObject*, PyObject* arg) {
  if (PyObject_TypeCheck(arg, &DispatchType)) {
    Py_INCREF(arg);
    return arg;
  }
  if (!PyUnicode_Check(arg))
    return PyErr_Format(PyExc_TypeError, "Dispatch() takes a ProgID as str, not '%.100s'", Py_TYPE(arg)->tp_name);
  Py_ssize_t size = 0;
  const char* progid = PyUnicode_AsUTF8AndSize(arg, &size);
  if (!progid) return nullptr;
  if (static_cast<size_t>(size) != strlen(progid)) {
    PyErr_SetString(PyExc_ValueError, "a ProgID cannot hold a NUL character");
    return nullptr;
  }
  ComPtr<IDispatch> object;
  HRESULT hr;
  Py_BEGIN_ALLOW_THREADS
  hr = CreateObject(progid, object.out());
  Py_END_ALLOW_THREADS
  if (FAILED(hr) || !object) {
    std::string where = progid;
    if (hr == REGDB_E_READREGDB) where += " (" + RegistryDamage() + ")";  // which file, which line
    return RaiseComError(FAILED(hr) ? hr : E_UNEXPECTED, where.c_str(), -1, nullptr);
  }
  return NewDispatch(object.release(), progid);
}

PyObject* Setup(PyObject*, PyObject* args) {
  PyObject *error, *missing, *variant;
  if (!PyArg_ParseTuple(args, "OOO:_setup", &error, &missing, &variant)) return nullptr;
  // Kept for the life of the process, as the package's classes are.
  Py_INCREF(error);
  Py_INCREF(missing);
  Py_INCREF(variant);
  g_com_error = error;
  g_missing = missing;
  g_variant_type = variant;
  Py_RETURN_NONE;
}

PyMethodDef kFunctions[] = {
    {"Dispatch", Dispatch, METH_O,
     "Dispatch(progid) -> CDispatch\n\nCreates the object registered for progid (as CreateObject does)."},
    {"_setup", Setup, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_yorozu", "Late-bound calls of the Yorozu component.",
                       -1, kFunctions, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace pyyorozu

PyMODINIT_FUNC PyInit__yorozu() {
  using namespace pyyorozu;
  if (PyType_Ready(&DispatchType) < 0 || PyType_Ready(&MethodType) < 0) return nullptr;
  CountForks();
  PyObject* m = PyModule_Create(&kModule);
  if (!m) return nullptr;
  Py_INCREF(&DispatchType);
  Py_INCREF(&MethodType);
  if (PyModule_AddObject(m, "CDispatch", reinterpret_cast<PyObject*>(&DispatchType)) < 0 ||
      PyModule_AddObject(m, "Method", reinterpret_cast<PyObject*>(&MethodType)) < 0) {
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}
