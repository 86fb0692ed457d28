// yorozu.CDispatch and yorozu.Method: late-bound calls from Python.
#include "bindings/python/object.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bindings/python/call_lock.h"
#include "bindings/python/convert.h"
#include "bindings/python/errors.h"
#include "bindings/python/members.h"
#include "platform/owned.h"

namespace pyyorozu {

namespace {

struct DispatchObject {
  PyObject_HEAD
  IDispatch* object;
  CallLock* lock;        // serialises the calls on this object
  PyObject* progid;      // str, for messages
  Interface* iface;      // read on first use
  bool ifaceRead;
};

// What `obj.Name` gives for a method. It may outlive the script's own reference to obj, so owner
// keeps the object and its lock alive. member needs no counting, as the interface tables live as
// long as the process.
struct MethodObject {
  PyObject_HEAD
  vectorcallfunc vectorcall;
  DispatchObject* owner;  // strong reference
  const Member* member;   // null for a name the type information does not describe
  DISPID id;
  PyObject* name;         // as the script wrote it
};

// Arguments beyond this many are refused before they are converted.
constexpr Py_ssize_t kMaxArgs = 64;

Interface* IfaceOf(DispatchObject* self) {
  if (!self->ifaceRead) {
    const char* progid = PyUnicode_AsUTF8(self->progid);
    if (!progid) PyErr_Clear();
    self->iface = InterfaceOf(self->object, progid ? progid : "");
    self->ifaceRead = true;
  }
  return self->iface;
}

// Gives "ProgID.Name", or the ProgID alone when there is no name or it cannot be encoded. In that
// case it clears the pending exception, so an exception still needed must be fetched before this
// is called.
std::string Where(DispatchObject* self, PyObject* name) {
  std::string w = PyUnicode_AsUTF8(self->progid);
  const char* n = name ? PyUnicode_AsUTF8(name) : nullptr;
  if (!n) PyErr_Clear();
  return n ? w + "." + n : w;
}

// Puts the method and the argument's position before the message of a conversion
// failure (a TypeError, ValueError or OverflowError; other exceptions are left alone).
void NameTheArgument(DispatchObject* self, PyObject* name, Py_ssize_t index) {
  PyObject *type, *value, *tb;
  // Takes the exception out of the interpreter, which the calls below need, as they may set or
  // clear one themselves.
  PyErr_Fetch(&type, &value, &tb);
  // Compares exact types, so subclasses pass unchanged. UnicodeEncodeError, a ValueError, could
  // not be built from a message alone.
  if (type != PyExc_TypeError && type != PyExc_ValueError && type != PyExc_OverflowError) {
    PyErr_Restore(type, value, tb);
    return;
  }
  PyErr_NormalizeException(&type, &value, &tb);
  PyObject* text = value ? PyObject_Str(value) : nullptr;
  const char* t = text ? PyUnicode_AsUTF8(text) : nullptr;
  if (t) {
    std::string w = Where(self, name);
    // t points into text, which is therefore released only at the end.
    PyErr_Format(type, "%s: argument %zd: %s", w.c_str(), index, t);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
  } else {
    // The message could not be read: the original exception goes back, and PyErr_Restore takes the
    // three references.
    PyErr_Clear();
    PyErr_Restore(type, value, tb);
  }
  Py_XDECREF(text);
}

// A brief member's argument that keeps its call brief: a number, None, or a short str.
constexpr Py_ssize_t kBriefText = 256;
bool Short(PyObject* a) {
  if (!a || a == Py_None || PyLong_CheckExact(a) || PyBool_Check(a) || PyFloat_CheckExact(a)) return true;
  return PyUnicode_CheckExact(a) && PyUnicode_GET_LENGTH(a) <= kBriefText;
}

// A short str passed to a string parameter: its BSTR is laid out on the caller's stack
// (length prefix, units, NUL) instead of allocated and freed. Only for [in] parameters
// of type BSTR: the member reads such a string during the call and never keeps or frees
// it (a VARIANT parameter could be kept, so it gets a BSTR of its own).
constexpr Py_ssize_t kShortUnits = 64;
constexpr int kShortArgs = 2;
struct ShortBstr {
  uint32_t bytes;
  OLECHAR text[kShortUnits + 1];
};
static_assert(offsetof(ShortBstr, text) == sizeof(uint32_t), "the text follows its length prefix");

bool ShortText(const Member* m, Py_ssize_t i, PyObject* a, ShortBstr* out) {
  if (!m || !m->method || static_cast<size_t>(i) >= m->params.size() || m->params[i].vt != VT_BSTR ||
      !PyUnicode_CheckExact(a))
    return false;
  Py_ssize_t n = PyUnicode_GET_LENGTH(a);
  if (n > kShortUnits) return false;
  int kind = PyUnicode_KIND(a);
  const void* data = PyUnicode_DATA(a);
  if (kind == PyUnicode_1BYTE_KIND) {
    const Py_UCS1* p = static_cast<const Py_UCS1*>(data);
    for (Py_ssize_t k = 0; k < n; ++k) out->text[k] = p[k];
  } else if (kind == PyUnicode_2BYTE_KIND) {
    memcpy(out->text, data, static_cast<size_t>(n) * sizeof(OLECHAR));
  } else {
    return false;  // characters beyond the BMP take surrogate pairs: BstrFromStr
  }
  out->text[n] = 0;
  out->bytes = static_cast<uint32_t>(n * sizeof(OLECHAR));
  return true;
}

// What the object filled in of the exception record is ours to free.
void FreeExcep(EXCEPINFO* excep) {
  if (excep->bstrSource || excep->bstrDescription || excep->bstrHelpFile) {
    Bstr source(excep->bstrSource), description(excep->bstrDescription), helpFile(excep->bstrHelpFile);
  }
}

// Raises the com_error of a failed call of count arguments; returns null.
PyObject* CallFailed(DispatchObject* self, const Member* m, PyObject* name, HRESULT hr, Py_ssize_t count,
                     UINT argErr, EXCEPINFO* excep) {
  Bstr source(excep->bstrSource), description(excep->bstrDescription), helpFile(excep->bstrHelpFile);
  int index = argErr < static_cast<UINT>(count) ? static_cast<int>(count - 1 - argErr) : -1;
  std::string w = Where(self, name);
  if (m && index >= 0 && static_cast<size_t>(index) < m->params.size()) {
    const Param& p = m->params[index];
    w += ", parameter " + p.name;
    if (hr == DISP_E_OVERFLOW && (p.vt & VT_TYPEMASK) == VT_I4)
      w += " (a long: -2147483648 to 2147483647)";
  }
  return RaiseComError(hr, w.c_str(), index, excep);
}

// The call of a brief method with a few arguments, each a short str for a string
// parameter or an int of 32 bits, while the object's lock is free: made with the
// interpreter lock kept and with nothing to own or write back, so the arguments are
// laid out on the stack. *done is false (and nothing was done) for any other call,
// which Invoke then makes.
constexpr Py_ssize_t kBriefArgs = 4;
PyObject* BriefCall(DispatchObject* self, const Member* m, WORD flags, PyObject* name, PyObject* const* slots,
                    Py_ssize_t given, bool* done) {
  *done = false;
  if (!m->brief || m->hasOut || given > kBriefArgs) return nullptr;
  VARIANT args[kBriefArgs];
  ShortBstr texts[kBriefArgs];
  for (Py_ssize_t i = 0; i < given; ++i) {
    PyObject* a = slots[i];
    VARIANT* v = &args[given - 1 - i];  // DISPPARAMS hold the last argument first
    if (!a) return nullptr;
    if (PyLong_CheckExact(a)) {
      int overflow = 0;
      long n = PyLong_AsLongAndOverflow(a, &overflow);
      if (overflow || n < INT32_MIN || n > INT32_MAX) return nullptr;
      v->vt = VT_I4;
      v->lVal = static_cast<LONG>(n);
    } else if (ShortText(m, i, a, &texts[i])) {
      v->vt = VT_BSTR;
      v->bstrVal = texts[i].text;
    } else {
      return nullptr;
    }
  }
  if (self->lock->TryEnter() != CallLock::kEntered) return nullptr;
  *done = true;
  DISPPARAMS params{args, nullptr, static_cast<UINT>(given), 0};
  VARIANT result;
  result.vt = VT_EMPTY;
  EXCEPINFO excep;
  memset(&excep, 0, sizeof excep);
  UINT argErr = UINT_MAX;
  HRESULT hr = self->object->Invoke(m->id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &excep, &argErr);
  self->lock->Leave();
  if (FAILED(hr)) {
    if (result.vt != VT_EMPTY) VariantClear(&result);
    return CallFailed(self, m, name, hr, given, argErr, &excep);
  }
  FreeExcep(&excep);
  switch (result.vt) {  // the brief members' results, without the general conversion
    case VT_I4: return IntOf(result.lVal);
    case VT_BSTR: {
      PyObject* r = StrFromBstr(result.bstrVal);
      SysFreeString(result.bstrVal);
      return r;
    }
    default: {
      PyObject* r = FromVariant(result);
      if (result.vt != VT_EMPTY) VariantClear(&result);
      return r;
    }
  }
}

// One late-bound call: slots are the arguments in script order (null: left out).
PyObject* Invoke(DispatchObject* self, const Member* m, DISPID id, PyObject* name, WORD flags,
                 PyObject* const* slots, Py_ssize_t given) {
  // Every [out] and [in,out] parameter gets a target, given or not.
  Py_ssize_t count = given;
  if (m)
    for (size_t i = 0; i < m->params.size(); ++i)
      if (m->params[i].out() && static_cast<Py_ssize_t>(i) >= count) count = static_cast<Py_ssize_t>(i) + 1;
  VARIANT inline_args[8];
  std::vector<VARIANT> heap_args;
  CallArgs owned;  // after the arguments: it clears them when it goes, so it goes first
  VARIANT* rgvarg = inline_args;
  if (count > 8) {
    heap_args.resize(static_cast<size_t>(count));
    rgvarg = heap_args.data();
  }
  VARIANT* outs[kMaxArgs];
  int outCount = 0;
  ShortBstr shortArgs[kShortArgs];
  int shortUsed = 0;
  for (Py_ssize_t i = 0; i < count; ++i) {
    VARIANT* v = &rgvarg[count - 1 - i];  // DISPPARAMS hold the last argument first
    v->vt = VT_EMPTY;
    PyObject* a = i < given ? slots[i] : nullptr;
    bool isOut = m && static_cast<size_t>(i) < m->params.size() && m->params[i].out();
    bool ok;
    if (isOut && !(a && g_variant_type && PyObject_TypeCheck(a, reinterpret_cast<PyTypeObject*>(g_variant_type)))) {
      VARIANT* target = nullptr;
      // A pure [out] parameter starts empty whatever was passed.
      bool in = m->params[i].flags & PARAMFLAG_FIN;
      ok = owned.ByRef(in ? a : nullptr, v, &target);
      outs[outCount++] = target;
    } else if (!a) {
      v->vt = VT_ERROR;
      v->scode = DISP_E_PARAMNOTFOUND;
      ok = true;
    } else if (!isOut && shortUsed < kShortArgs && ShortText(m, i, a, &shortArgs[shortUsed])) {
      v->vt = VT_BSTR;
      v->bstrVal = shortArgs[shortUsed++].text;
      ok = true;
    } else {
      ok = owned.In(a, v);
      if (ok && isOut) outs[outCount++] = v->vt == (VT_BYREF | VT_VARIANT) ? v->pvarVal : v;
    }
    if (!ok) {
      NameTheArgument(self, name, i);
      return nullptr;
    }
  }
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{rgvarg, nullptr, static_cast<UINT>(count), 0};
  if (flags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  // The result, cleared on every way out (a plain VARIANT: the call's cost is counted
  // in nanoseconds).
  struct Result {
    VARIANT v;
    Result() { v.vt = VT_EMPTY; }
    ~Result() {
      if (v.vt != VT_EMPTY) VariantClear(&v);
    }
    VARIANT* get() { return &v; }
  } result;
  EXCEPINFO excep;
  memset(&excep, 0, sizeof excep);
  UINT argErr = UINT_MAX;
  HRESULT hr = S_OK;
  VARIANT* out = (flags & DISPATCH_PROPERTYPUT) ? nullptr : result.get();
  // A brief call with short arguments keeps the interpreter lock: releasing and taking
  // it back would cost more than the call. It never waits for the object's lock with
  // the interpreter's held: when another thread is inside a call, it waits as any call.
  bool brief = m && m->brief;
  for (Py_ssize_t i = 0; brief && i < given; ++i) brief = Short(slots[i]);
  CallLock::Try state = brief ? self->lock->TryEnter() : CallLock::kBusy;
  bool entered = state == CallLock::kEntered;
  if (entered) {
    hr = self->object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, out, &excep, &argErr);
    self->lock->Leave();
  } else if (state == CallLock::kBusy) {
    Py_BEGIN_ALLOW_THREADS
    entered = self->lock->Enter();
    if (entered) {
      hr = self->object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, out, &excep, &argErr);
      self->lock->Leave();
    }
    Py_END_ALLOW_THREADS
  }
  if (!entered) {
    std::string w = Where(self, name);
    return PyErr_Format(PyExc_RuntimeError,
                        "%s: this process was forked while another thread was inside a call on the object, "
                        "so its state is unknown: create a new object in this process", w.c_str());
  }
  if (FAILED(hr)) return CallFailed(self, m, name, hr, count, argErr, &excep);
  FreeExcep(&excep);
  PyObject* r = FromVariant(result.v);
  if (result.v.vt != VT_EMPTY) {  // freed now: a large result need not live on beside its copy
    VariantClear(&result.v);
    result.v.vt = VT_EMPTY;
  }
  if (!r || !owned.WriteBack()) {
    Py_XDECREF(r);
    return nullptr;
  }
  if (!m || !m->hasOut) return r;
  PyObject* t = PyTuple_New(1 + outCount);
  if (!t) {
    Py_DECREF(r);
    return nullptr;
  }
  PyTuple_SET_ITEM(t, 0, r);
  for (int k = 0; k < outCount; ++k) {
    PyObject* o = FromVariant(*outs[k]);
    if (!o) {
      Py_DECREF(t);
      return nullptr;
    }
    PyTuple_SET_ITEM(t, 1 + k, o);
  }
  return t;
}

// --- yorozu.Method --------------------------------------------------------------

PyObject* MethodVectorcall(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  auto* self = reinterpret_cast<MethodObject*>(callable);
  Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  if (nargs + nkw > kMaxArgs)
    return PyErr_Format(PyExc_TypeError, "too many arguments (at most %zd)", kMaxArgs);
  PyObject* const* slots = args;
  PyObject* placed[kMaxArgs];
  Py_ssize_t count = nargs;
  if (nkw) {
    // Keyword arguments by parameter name, as the type information names them.
    if (!self->member) return PyErr_Format(PyExc_TypeError, "%U takes no keyword arguments", self->name);
    for (Py_ssize_t i = 0; i < kMaxArgs; ++i) placed[i] = i < nargs ? args[i] : nullptr;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      const char* kw = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kwnames, k));
      if (!kw) return nullptr;
      int index = Interface::ParamIndex(*self->member, kw);
      if (index < 0) return PyErr_Format(PyExc_TypeError, "%U has no parameter '%s'", self->name, kw);
      if (placed[index]) return PyErr_Format(PyExc_TypeError, "%U got two values for '%s'", self->name, kw);
      placed[index] = args[nargs + k];
      if (index + 1 > count) count = index + 1;
    }
    slots = placed;
  }
  if (self->member && !nkw) {
    bool done;
    PyObject* r = BriefCall(self->owner, self->member, DISPATCH_METHOD, self->name, slots, count, &done);
    if (done) return r;
  }
  WORD flags = DISPATCH_METHOD;
  if (!self->member) flags |= DISPATCH_PROPERTYGET;
  return Invoke(self->owner, self->member, self->id, self->name, flags, slots, count);
}

// Method objects live for one call as a rule (y.IsNum(s) makes one and drops it): a few
// freed ones are kept for the next, as the interpreter keeps its own small objects. The
// interpreter lock guards the list.
constexpr int kKeptMethods = 16;
PyObject* g_keptMethods[kKeptMethods];
int g_keptCount = 0;

void MethodDealloc(PyObject* o) {
  auto* self = reinterpret_cast<MethodObject*>(o);
  Py_XDECREF(reinterpret_cast<PyObject*>(self->owner));
  Py_XDECREF(self->name);
  if (g_keptCount < kKeptMethods) g_keptMethods[g_keptCount++] = o;
  else PyObject_Free(o);
}

PyObject* MethodRepr(PyObject* o) {
  auto* self = reinterpret_cast<MethodObject*>(o);
  return PyUnicode_FromFormat("<method %U.%U>", self->owner->progid, self->name);
}

PyObject* MethodDoc(PyObject* o, void*) {
  auto* self = reinterpret_cast<MethodObject*>(o);
  if (self->member && self->member->doc) {
    // The table keeps its own reference; the caller gets a new one.
    Py_INCREF(self->member->doc);
    return self->member->doc;
  }
  Py_RETURN_NONE;
}

// Gives the declared spelling where it is known, so `obj.OPENFILE.__name__` can be "OpenFile";
// repr shows what the script wrote.
PyObject* MethodName(PyObject* o, void*) {
  auto* self = reinterpret_cast<MethodObject*>(o);
  if (self->member) return PyUnicode_FromString(self->member->name.c_str());
  Py_INCREF(self->name);
  return self->name;
}

PyGetSetDef kMethodGetSet[] = {
    {"__doc__", MethodDoc, nullptr, nullptr, nullptr},
    {"__name__", MethodName, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* NewMethod(DispatchObject* owner, const Member* member, DISPID id, PyObject* name) {
  MethodObject* m;
  if (g_keptCount > 0) {
    m = reinterpret_cast<MethodObject*>(PyObject_Init(g_keptMethods[--g_keptCount], &MethodType));
  } else {
    m = PyObject_New(MethodObject, &MethodType);
    if (!m) return nullptr;
  }
  m->vectorcall = MethodVectorcall;
  Py_INCREF(owner);
  m->owner = owner;
  m->member = member;
  m->id = id;
  Py_INCREF(name);
  m->name = name;
  return reinterpret_cast<PyObject*>(m);
}

// --- yorozu.CDispatch -----------------------------------------------------------

bool IsPrivate(PyObject* name) {
  return PyUnicode_GET_LENGTH(name) > 0 && PyUnicode_READ_CHAR(name, 0) == '_';
}

PyObject* DispatchGetAttr(PyObject* o, PyObject* name) {
  auto* self = reinterpret_cast<DispatchObject*>(o);
  if (!PyUnicode_Check(name)) return PyObject_GenericGetAttr(o, name);
  if (IsPrivate(name)) {
    return PyObject_GenericGetAttr(o, name);
  }
  if (Interface* iface = IfaceOf(self)) {
    if (const Member* m = iface->Find(name)) {
      if (m->method) return NewMethod(self, m, m->id, name);
      if (m->get) {
        bool done;
        PyObject* r = BriefCall(self, m, DISPATCH_PROPERTYGET, name, nullptr, 0, &done);
        if (done) return r;
        return Invoke(self, m, m->id, name, DISPATCH_PROPERTYGET, nullptr, 0);
      }
      std::string w = Where(self, name);
      return PyErr_Format(PyExc_AttributeError, "property '%s' can only be set", w.c_str());
    }
    if (PyErr_Occurred()) return nullptr;
  }
  // A name the type information does not describe: ask the object itself.
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  if (!text) return nullptr;
  Bstr b(BstrFromStr(name));
  if (!b.get()) return nullptr;
  DISPID id = DISPID_UNKNOWN;
  BSTR names[] = {b.get()};
  HRESULT hr = self->object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    std::string w = Where(self, name);
    return PyErr_Format(PyExc_AttributeError, "%s", w.c_str());
  }
  return NewMethod(self, nullptr, id, name);
}

int DispatchSetAttr(PyObject* o, PyObject* name, PyObject* value) {
  auto* self = reinterpret_cast<DispatchObject*>(o);
  if (!PyUnicode_Check(name) || IsPrivate(name)) return PyObject_GenericSetAttr(o, name, value);
  // Built before the lookup, because Where can clear an exception that Find has set.
  std::string w = Where(self, name);
  Interface* iface = IfaceOf(self);
  const Member* m = iface ? iface->Find(name) : nullptr;
  if (PyErr_Occurred()) return -1;
  // Python passes a null value for `del obj.Name`.
  if (!value) {
    PyErr_Format(PyExc_AttributeError, "property '%s' cannot be deleted", w.c_str());
    return -1;
  }
  DISPID id = m ? m->id : DISPID_UNKNOWN;
  if (!m) {
    Bstr b(BstrFromStr(name));
    if (!b.get()) return -1;
    BSTR names[] = {b.get()};
    HRESULT hr = self->object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) id = DISPID_UNKNOWN;
  }
  // Refuses a described member without a put, and a name that neither the type information nor the
  // object knows.
  if ((m && !m->put) || id == DISPID_UNKNOWN) {
    PyErr_Format(PyExc_AttributeError, "property '%s' can not be set", w.c_str());
    return -1;
  }
  // The member is not passed on: its parameters describe the get, and any out parameter among them
  // would add arguments to the put.
  PyObject* r = Invoke(self, nullptr, id, name, DISPATCH_PROPERTYPUT, &value, 1);
  if (!r) return -1;
  Py_DECREF(r);
  return 0;
}

PyObject* DispatchDir(PyObject* o, PyObject*) {
  auto* self = reinterpret_cast<DispatchObject*>(o);
  // Calls object's own __dir__ directly; asking o for it would end up in this function again.
  PyObject* list = PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyBaseObject_Type), "__dir__", "O", o);
  if (!list) return nullptr;
  if (Interface* iface = IfaceOf(self)) {
    Py_ssize_t end = PyList_GET_SIZE(list);
    // Replacing the empty slice at the end appends the member names.
    if (iface->names && PyList_SetSlice(list, end, end, iface->names) < 0) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  if (PyList_Sort(list) < 0) {
    Py_DECREF(list);
    return nullptr;
  }
  return list;
}

// The interface's description; a descriptor rather than the type's doc, so that
// help() of an object shows its members.
PyObject* DispatchDoc(PyObject* o, void*) {
  Interface* iface = IfaceOf(reinterpret_cast<DispatchObject*>(o));
  if (iface && iface->doc) {
    Py_INCREF(iface->doc);
    return iface->doc;
  }
  return PyUnicode_FromString("A component object, called late bound through IDispatch.");
}

PyGetSetDef kDispatchGetSet[] = {
    {"__doc__", DispatchDoc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* DispatchRepr(PyObject* o) {
  return PyUnicode_FromFormat("<COMObject %U>", reinterpret_cast<DispatchObject*>(o)->progid);
}

void DispatchDealloc(PyObject* o) {
  auto* self = reinterpret_cast<DispatchObject*>(o);
  // An object left inside a call by a fork is never touched again here.
  if (!self->lock || !self->lock->Lost()) {
    if (self->object) self->object->Release();
    delete self->lock;
  }
  Py_XDECREF(self->progid);
  PyObject_Free(o);
}

PyMethodDef kDispatchMethods[] = {
    {"__dir__", DispatchDir, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A static type of the module: never freed.
PyTypeObject StaticType(const char* name, Py_ssize_t size, destructor dealloc, reprfunc repr,
                        PyGetSetDef* getset) {
  // Slots left zero are filled in by PyType_Ready, which has to run before the type is used.
  // tp_new is not inherited by such a static type, so scripts cannot create an instance without an
  // object behind it.
  PyTypeObject t{};
  t.ob_base.ob_base.ob_refcnt = 1;
  t.tp_name = name;
  t.tp_basicsize = size;
  t.tp_dealloc = dealloc;
  t.tp_repr = repr;
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_getset = getset;
  return t;
}

}  // namespace

// The flag and the offset lead the interpreter straight to MethodVectorcall; tp_call serves
// callers that come with a tuple and a dict, and forwards to the same function.
PyTypeObject MethodType = [] {
  PyTypeObject t = StaticType("yorozu.Method", sizeof(MethodObject), MethodDealloc, MethodRepr, kMethodGetSet);
  t.tp_vectorcall_offset = offsetof(MethodObject, vectorcall);
  t.tp_call = PyVectorcall_Call;
  t.tp_flags |= Py_TPFLAGS_HAVE_VECTORCALL;
  return t;
}();

PyTypeObject DispatchType = [] {
  PyTypeObject t =
      StaticType("yorozu.CDispatch", sizeof(DispatchObject), DispatchDealloc, DispatchRepr, kDispatchGetSet);
  // These two see every attribute access on the object, so they must pass Python's own names on to
  // the generic functions.
  t.tp_getattro = DispatchGetAttr;
  t.tp_setattro = DispatchSetAttr;
  t.tp_methods = kDispatchMethods;
  return t;
}();

PyObject* NewDispatch(IDispatch* object, const char* progid) {
  auto* d = PyObject_New(DispatchObject, &DispatchType);
  if (!d) {
    object->Release();
    return nullptr;
  }
  d->object = object;
  d->lock = new (std::nothrow) CallLock;
  d->progid = PyUnicode_FromString(progid);
  d->iface = nullptr;
  d->ifaceRead = false;
  if (!d->progid || !d->lock) {
    if (!d->lock) PyErr_NoMemory();
    Py_DECREF(d);
    return nullptr;
  }
  return reinterpret_cast<PyObject*>(d);
}

}  // namespace pyyorozu
