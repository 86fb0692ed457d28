// HRESULT texts and the raising of com_error.
#include "bindings/python/errors.h"

#include <string>

#include "bindings/python/convert.h"

namespace pyyorozu {

// Turns a failed HRESULT into a pending Python exception. HresultText supplies the readable part,
// and RaiseComError puts it together with the place of the failure, the component's own error
// record and the argument's index into one tuple, which is set as the exception's value. A code
// without a text is shown as its hexadecimal number.
PyObject* g_com_error = nullptr;

const char* HresultText(HRESULT hr) {
  switch (hr) {
    case S_OK: return "S_OK";
    case E_NOTIMPL: return "E_NOTIMPL: not implemented";
    case E_NOINTERFACE: return "E_NOINTERFACE: no such interface";
    case E_POINTER: return "E_POINTER: invalid pointer";
    case E_FAIL: return "E_FAIL: unspecified error";
    case E_UNEXPECTED: return "E_UNEXPECTED: unexpected failure";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY: out of memory";
    case E_INVALIDARG: return "E_INVALIDARG: invalid argument";
    case E_ACCESSDENIED: return "E_ACCESSDENIED: access denied";
    case CLASS_E_NOAGGREGATION: return "CLASS_E_NOAGGREGATION: the class cannot be aggregated";
    case CLASS_E_CLASSNOTAVAILABLE: return "CLASS_E_CLASSNOTAVAILABLE: the library does not serve this class";
    case REGDB_E_CLASSNOTREG: return "REGDB_E_CLASSNOTREG: class not registered (see 'yorozu register')";
    case REGDB_E_READREGDB: return "REGDB_E_READREGDB: the registry file cannot be read";
    case REGDB_E_WRITEREGDB: return "REGDB_E_WRITEREGDB: the registry file cannot be written";
    case CO_E_CLASSSTRING: return "CO_E_CLASSSTRING: invalid class string";
    case CO_E_DLLNOTFOUND: return "CO_E_DLLNOTFOUND: the registered library cannot be loaded";
    case CO_E_ERRORINDLL: return "CO_E_ERRORINDLL: the registered library is not a component";
    case DISP_E_UNKNOWNINTERFACE: return "DISP_E_UNKNOWNINTERFACE: unknown interface";
    case DISP_E_MEMBERNOTFOUND: return "DISP_E_MEMBERNOTFOUND: member not found";
    case DISP_E_PARAMNOTFOUND: return "DISP_E_PARAMNOTFOUND: parameter not found";
    case DISP_E_TYPEMISMATCH: return "DISP_E_TYPEMISMATCH: type mismatch";
    case DISP_E_UNKNOWNNAME: return "DISP_E_UNKNOWNNAME: unknown name";
    case DISP_E_NONAMEDARGS: return "DISP_E_NONAMEDARGS: no named arguments";
    case DISP_E_BADVARTYPE: return "DISP_E_BADVARTYPE: bad variable type";
    case DISP_E_EXCEPTION: return "DISP_E_EXCEPTION: exception occurred";
    case DISP_E_OVERFLOW: return "DISP_E_OVERFLOW: out of present range";
    case DISP_E_BADINDEX: return "DISP_E_BADINDEX: invalid index";
    case DISP_E_BADPARAMCOUNT: return "DISP_E_BADPARAMCOUNT: invalid number of parameters";
    case DISP_E_PARAMNOTOPTIONAL: return "DISP_E_PARAMNOTOPTIONAL: parameter not optional";
    // The empty string marks a code without a text; RaiseComError tests for it and shows the
    // number instead.
    default: return "";
  }
}

PyObject* RaiseComError(HRESULT hr, const char* where, int argerror, const EXCEPINFO* excep) {
  std::string text = HresultText(hr);
  if (text.empty()) {
    char hex[16];
    // The cast makes a negative code print as its eight hex digits, so bit pattern 80041234 reads
    // "0x80041234".
    snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
    text = hex;
  }
  if (where && *where) text = std::string(where) + ": " + text;
  PyObject* info = Py_None;
  Py_INCREF(info);
  // A source or a description is enough for the tuple; otherwise excepinfo stays None.
  if (excep && (excep->bstrDescription || excep->bstrSource)) {
    Py_DECREF(info);
    // "N" hands the new strings over to the tuple. Fields the component left null come out as "".
    info = Py_BuildValue("(iNNNii)", excep->wCode, StrFromBstr(excep->bstrSource),
                         StrFromBstr(excep->bstrDescription), StrFromBstr(excep->bstrHelpFile),
                         static_cast<int>(excep->dwHelpContext), excep->scode);
    if (!info) return nullptr;
  }
  // The comma expression takes a reference to None, so arg is owned in both cases and can be given
  // away below.
  PyObject* arg = argerror >= 0 ? PyLong_FromLong(argerror) : (Py_INCREF(Py_None), Py_None);
  // Paths in the text (a damaged registry's) need not be UTF-8: nothing is refused.
  PyObject* str = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (!str || !arg) {
    Py_XDECREF(str);
    Py_XDECREF(arg);
    Py_DECREF(info);
    return nullptr;
  }
  // The code goes in as a signed int: E_FAIL appears in Python as -2147467259.
  PyObject* value = Py_BuildValue("(iNNN)", hr, str, info, arg);  // takes the three
  if (!value) return nullptr;
  // The tuple's items become the arguments of the exception's constructor. RuntimeError stands in
  // until _setup has supplied the class.
  PyErr_SetObject(g_com_error ? g_com_error : PyExc_RuntimeError, value);
  // PyErr_SetObject holds its own reference, so ours is dropped.
  Py_DECREF(value);
  return nullptr;
}

}  // namespace pyyorozu
