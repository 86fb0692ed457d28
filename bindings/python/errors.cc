// The raising of com_error.
#include "bindings/python/errors.h"

#include <string>

#include "bindings/python/convert.h"
#include "platform/hresult_text.h"

namespace pyyorozu {

// Turns a failed HRESULT into a pending Python exception whose value is the tuple of code,
// message, excepinfo and argument index. The null it gives back is what a failing function hands
// to the interpreter. RuntimeError stands in while g_com_error is unset.
PyObject* g_com_error = nullptr;

PyObject* RaiseComError(HRESULT hr, const char* where, int argerror, const EXCEPINFO* excep) {
  std::string text = HresultText(hr);
  if (text.empty()) {
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
    text = hex;
  }
  if (where && *where) text = std::string(where) + ": " + text;
  PyObject* info = Py_None;
  Py_INCREF(info);
  if (excep && (excep->bstrDescription || excep->bstrSource)) {
    Py_DECREF(info);
    // N hands each new str to the tuple, so none is released here. If one could not be made,
    // Py_BuildValue fails and that Python error is raised in place of com_error.
    info = Py_BuildValue("(iNNNii)", excep->wCode, StrFromBstr(excep->bstrSource),
                         StrFromBstr(excep->bstrDescription), StrFromBstr(excep->bstrHelpFile),
                         static_cast<int>(excep->dwHelpContext), excep->scode);
    if (!info) return nullptr;
  }
  PyObject* arg = argerror >= 0 ? PyLong_FromLong(argerror) : (Py_INCREF(Py_None), Py_None);
  // Paths in the text (a damaged registry's) need not be UTF-8: nothing is refused.
  PyObject* str = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (!str || !arg) {
    Py_XDECREF(str);
    Py_XDECREF(arg);
    Py_DECREF(info);
    return nullptr;
  }
  PyObject* value = Py_BuildValue("(iNNN)", hr, str, info, arg);  // takes the three
  if (!value) return nullptr;
  PyErr_SetObject(g_com_error ? g_com_error : PyExc_RuntimeError, value);
  Py_DECREF(value);
  return nullptr;
}

}  // namespace pyyorozu
