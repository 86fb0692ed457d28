// Python values and VARIANTs.
#include "bindings/python/convert.h"

#include <climits>
#include <cstring>

namespace pyyorozu {

// Converts Python arguments to VARIANTs for a call, and VARIANT results back to Python objects. In
// and ByRef lead into the recursive Convert, which passes explicit VARIANT objects to Explicit and
// buffers to Bytes; FromVariant goes the other way. CallArgs holds what the call borrows or owns:
// WriteBack must run after the method and before the destructor releases it. Failures are reported
// as false or null with a Python exception set, so the interpreter lock must be held here, except
// around the large copy in BytesOf.
PyObject* g_missing = nullptr;
PyObject* g_variant_type = nullptr;

namespace {

// Deeper nesting than this is refused, and so is a container that holds itself.
constexpr int kMaxDepth = 64;
// A BSTR's length prefix counts bytes in 32 bits; a SAFEARRAY's count is a LONG range.
constexpr Py_ssize_t kMaxUnits = 0x7FFFFFFE / 2;
constexpr Py_ssize_t kMaxElements = 0x7FFFFFFF;
// Byte results from this size on are copied with the interpreter lock released.
constexpr size_t kUnlockedCopy = 256 * 1024;

// Gives one flat tuple in storage order, whatever the number of dimensions: a 2 by 3 array becomes
// 6 items. A null array gives an empty tuple.
PyObject* TupleOfArray(SAFEARRAY* psa, VARTYPE vt) {
  if (!psa) return PyTuple_New(0);
  size_t n = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
  PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(n));
  if (!t) return nullptr;
  const char* data = static_cast<const char*>(psa->pvData);
  for (size_t i = 0; i < n; ++i) {
    VARIANT e;
    VariantInit(&e);
    const void* p = data + i * psa->cbElements;
    if (vt == VT_VARIANT) {
      e = *static_cast<const VARIANT*>(p);
    } else {
      e.vt = vt;
      // The union members share one start, so copying the element's bytes there sets the member
      // for vt. The copy is capped at 8 bytes.
      memcpy(&e.llVal, p, psa->cbElements < 8 ? psa->cbElements : 8);
    }
    PyObject* item = FromVariant(e);  // e borrows the element: never cleared here
    if (!item) {
      // Slots not yet filled are null, which the tuple's release accepts.
      Py_DECREF(t);
      return nullptr;
    }
    // Takes over the reference to item, so it is not released here.
    PyTuple_SET_ITEM(t, static_cast<Py_ssize_t>(i), item);
  }
  return t;
}

// A bytes object holding a copy of n bytes. A large copy (and the page faults of its
// fresh storage) runs without the interpreter lock: the new object is ours alone.
PyObject* BytesOf(const void* data, size_t n) {
  // A null source leaves the bytes unset, to be filled before anyone else sees the object. When n
  // is 0, data is never read and may be null.
  PyObject* b = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n));
  if (!b || !n) return b;
  char* to = PyBytes_AS_STRING(b);
  if (n < kUnlockedCopy) {
    memcpy(to, data, n);
  } else {
    // Other Python threads can run during this copy, so the source must stay alive and unchanged
    // until it ends.
    Py_BEGIN_ALLOW_THREADS
    memcpy(to, data, n);
    Py_END_ALLOW_THREADS
  }
  return b;
}

}  // namespace

// The int of a 32-bit result. The last one made beyond the interpreter's small ints is
// given again for the same value (an int cannot change): a property read in a loop
// (CodePage: 932) then costs no allocation. Holds the GIL.
PyObject* IntOf(long n) {
  static PyObject* last = nullptr;
  static long lastValue = 0;
  if (n >= -5 && n <= 256) return PyLong_FromLong(n);
  if (last && n == lastValue) {
    Py_INCREF(last);
    return last;
  }
  PyObject* made = PyLong_FromLong(n);
  if (!made) return nullptr;
  Py_INCREF(made);
  Py_XSETREF(last, made);
  lastValue = n;
  return made;
}

BSTR BstrFromStr(PyObject* s) {
  Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  int kind = PyUnicode_KIND(s);
  const void* data = PyUnicode_DATA(s);
  Py_ssize_t units = n;
  if (kind == PyUnicode_4BYTE_KIND) {
    const Py_UCS4* p = static_cast<const Py_UCS4*>(data);
    for (Py_ssize_t i = 0; i < n; ++i) units += p[i] > 0xFFFF;
  }
  if (units > kMaxUnits) {
    PyErr_SetString(PyExc_ValueError, "string too long for a BSTR");
    return nullptr;
  }
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!b) {
    PyErr_NoMemory();
    return nullptr;
  }
  if (kind == PyUnicode_1BYTE_KIND) {
    const Py_UCS1* p = static_cast<const Py_UCS1*>(data);
    for (Py_ssize_t i = 0; i < n; ++i) b[i] = p[i];
  } else if (kind == PyUnicode_2BYTE_KIND) {
    memcpy(b, data, static_cast<size_t>(n) * 2);
  } else {
    const Py_UCS4* p = static_cast<const Py_UCS4*>(data);
    OLECHAR* o = b;
    for (Py_ssize_t i = 0; i < n; ++i) {
      Py_UCS4 c = p[i];
      if (c > 0xFFFF) {
        c -= 0x10000;
        *o++ = static_cast<OLECHAR>(0xD800 + (c >> 10));
        *o++ = static_cast<OLECHAR>(0xDC00 + (c & 0x3FF));
      } else {
        *o++ = static_cast<OLECHAR>(c);
      }
    }
  }
  return b;
}

PyObject* StrFromBstr(BSTR b) {
  UINT n = SysStringLen(b);
  OLECHAR max = 0;
  for (UINT i = 0; i < n; ++i) max |= b[i];
  if (max < 0x80) {  // the common case: ASCII, one byte a character
    PyObject* s = PyUnicode_New(n, 127);
    if (!s) return nullptr;
    Py_UCS1* o = PyUnicode_1BYTE_DATA(s);
    for (UINT i = 0; i < n; ++i) o[i] = static_cast<Py_UCS1>(b[i]);
    return s;
  }
  int order = -1;  // little-endian, as BSTRs are held
  return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(b), static_cast<Py_ssize_t>(n) * 2,
                               "surrogatepass", &order);
}

PyObject* FromVariant(const VARIANT& in) {
  const VARIANT& v = (in.vt == (VT_BYREF | VT_VARIANT) && in.pvarVal) ? *in.pvarVal : in;
  if (v.vt & VT_ARRAY) {
    VARTYPE elem = v.vt & VT_TYPEMASK;
    SAFEARRAY* psa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
    if (elem == VT_UI1) {
      if (!psa) return PyBytes_FromStringAndSize("", 0);
      size_t n = 1;
      for (USHORT d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
      return BytesOf(psa->pvData, n);
    }
    return TupleOfArray(psa, elem);
  }
  // Scalars by reference: the value they point to.
  VARIANT direct;
  const VARIANT* s = &v;
  if ((v.vt & VT_BYREF) && v.byref) {
    VariantInit(&direct);
    direct.vt = v.vt & ~VT_BYREF;
    size_t size = 0;
    switch (direct.vt) {
      case VT_I1: case VT_UI1: size = 1; break;
      case VT_I2: case VT_UI2: case VT_BOOL: size = 2; break;
      case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: size = 4; break;
      case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_BSTR: size = 8; break;
      default:
        return PyErr_Format(PyExc_TypeError, "a VARIANT of type %d has no Python form", v.vt);
    }
    memcpy(&direct.llVal, v.byref, size);  // every member of the union starts there
    s = &direct;
  }
  switch (s->vt) {
    case VT_EMPTY:
    case VT_NULL: Py_RETURN_NONE;
    case VT_I1: return PyLong_FromLong(s->cVal);
    case VT_UI1: return PyLong_FromLong(s->bVal);
    case VT_I2: return PyLong_FromLong(s->iVal);
    case VT_UI2: return PyLong_FromLong(s->uiVal);
    case VT_I4: case VT_INT: return IntOf(s->lVal);
    case VT_UI4: case VT_UINT: return PyLong_FromUnsignedLong(s->ulVal);
    case VT_I8: return PyLong_FromLongLong(s->llVal);
    case VT_UI8: return PyLong_FromUnsignedLongLong(s->ullVal);
    case VT_ERROR: return PyLong_FromLong(s->scode);
    case VT_R4: return PyFloat_FromDouble(s->fltVal);
    case VT_R8: case VT_DATE: return PyFloat_FromDouble(s->dblVal);
    case VT_BOOL: return PyBool_FromLong(s->boolVal != 0);
    case VT_BSTR: return StrFromBstr(s->bstrVal);
    default:
      return PyErr_Format(PyExc_TypeError, "a VARIANT of type %d has no Python form", s->vt);
  }
}

CallArgs::~CallArgs() {
  // Give the lent buffers back before the arrays are freed with their variants.
  for (Lent& l : lent_) {
    l.array->pvData = l.own;
    l.array->rgsabound[0].cElements = 0;
    PyBuffer_Release(&l.view);
  }
  for (size_t i = 0; i < ownedCount_; ++i) VariantClear(ownedInline_[i]);
  for (VARIANT* v : ownedMore_) VariantClear(v);
  for (auto& w : writeBack_) Py_DECREF(w.first);
}

// Targets are allocated one by one, so pointers to them stay valid when the vector grows.
VARIANT* CallArgs::NewTarget() {
  targets_.push_back(std::make_unique<Variant>());
  return targets_.back()->get();
}

bool CallArgs::In(PyObject* o, VARIANT* out) {
  if (ownedCount_ < sizeof ownedInline_ / sizeof ownedInline_[0]) ownedInline_[ownedCount_++] = out;
  else ownedMore_.push_back(out);
  PyObject* stack[kMaxDepth];
  return Convert(o, out, true, 0, stack);
}

// out only points at the target, so it is not added to owned_. Without a value, the target stays
// as NewTarget made it.
bool CallArgs::ByRef(PyObject* o, VARIANT* out, VARIANT** target) {
  VARIANT* t = NewTarget();
  *target = t;
  out->vt = VT_BYREF | VT_VARIANT;
  out->pvarVal = t;
  if (!o || o == g_missing) return true;
  PyObject* stack[kMaxDepth];
  // The method may replace the target's value: it must own what it holds, no lending.
  return Convert(o, t, false, 0, stack);
}

// Stops at the first failure; objects handled before it keep their new values.
bool CallArgs::WriteBack() {
  for (auto& [object, target] : writeBack_) {
    PyObject* value = FromVariant(*target);
    if (!value || PyObject_SetAttrString(object, "value", value) < 0) {
      Py_XDECREF(value);
      return false;
    }
    Py_DECREF(value);
  }
  return true;
}

bool CallArgs::Bytes(PyObject* o, VARIANT* out, bool lend) {
  Py_buffer view;
  // Asks for plain contiguous bytes; read-only objects qualify as well.
  if (PyObject_GetBuffer(o, &view, PyBUF_SIMPLE) < 0) return false;
  if (view.len > kMaxElements) {
    PyBuffer_Release(&view);
    PyErr_SetString(PyExc_ValueError, "byte array too large (at most 2 GiB - 1 bytes)");
    return false;
  }
  if (lend) {
    // An empty array whose storage is swapped for the buffer during the call.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 0);
    if (!psa) {
      PyBuffer_Release(&view);
      PyErr_NoMemory();
      return false;
    }
    // The view stays open until the destructor, which keeps the memory in place during the call; a
    // bytearray, for example, cannot be resized meanwhile. The array's own storage pointer is
    // saved here to be restored then.
    lent_.push_back({psa, psa->pvData, view});
    psa->pvData = view.buf;
    psa->rgsabound[0].cElements = static_cast<ULONG>(view.len);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = psa;
    return true;
  }
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(view.len));
  if (!psa) {
    PyBuffer_Release(&view);
    PyErr_NoMemory();
    return false;
  }
  if (view.len) memcpy(psa->pvData, view.buf, static_cast<size_t>(view.len));
  PyBuffer_Release(&view);
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = psa;
  return true;
}

bool CallArgs::Convert(PyObject* o, VARIANT* out, bool lend, int depth, PyObject** stack) {
  if (o == Py_None) {
    out->vt = VT_NULL;
    return true;
  }
  if (PyUnicode_Check(o)) {  // str and its subclasses, by their text (no __str__)
    BSTR b = BstrFromStr(o);
    if (!b) return false;
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return true;
  }
  if (PyBool_Check(o)) {
    out->vt = VT_BOOL;
    out->boolVal = o == Py_True ? VARIANT_TRUE : VARIANT_FALSE;
    return true;
  }
  if (PyLong_Check(o)) {
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow) {
      PyErr_SetString(PyExc_OverflowError, "int too large for a VARIANT (more than 64 bits)");
      return false;
    }
    if (n == -1 && PyErr_Occurred()) return false;
    if (n >= INT32_MIN && n <= INT32_MAX) {
      out->vt = VT_I4;
      out->lVal = static_cast<LONG>(n);
    } else {  // a long parameter refuses it with DISP_E_OVERFLOW
      out->vt = VT_I8;
      out->llVal = n;
    }
    return true;
  }
  if (PyFloat_Check(o)) {
    out->vt = VT_R8;
    out->dblVal = PyFloat_AS_DOUBLE(o);
    return true;
  }
  if (o == g_missing) {
    out->vt = VT_ERROR;
    out->scode = DISP_E_PARAMNOTFOUND;
    return true;
  }
  if (PyList_Check(o) || PyTuple_Check(o)) {
    if (depth >= kMaxDepth) {
      PyErr_SetString(PyExc_ValueError, "lists nested too deeply to pass as a VARIANT");
      return false;
    }
    for (int i = 0; i < depth; ++i)
      if (stack[i] == o) {
        PyErr_SetString(PyExc_ValueError, "a list or tuple that holds itself cannot be passed as a VARIANT");
        return false;
      }
    stack[depth] = o;
    // Items are taken by the size and item slots of list and tuple, so a subclass's
    // own __len__ or __iter__ never runs; the list is held while it is read.
    Py_INCREF(o);
    Py_ssize_t n = PySequence_Fast_GET_SIZE(o);
    SAFEARRAY* psa = n <= kMaxElements ? SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(n)) : nullptr;
    if (!psa) {
      Py_DECREF(o);
      PyErr_NoMemory();
      return false;
    }
    auto* elems = static_cast<VARIANT*>(psa->pvData);
    for (Py_ssize_t i = 0; i < n && i < PySequence_Fast_GET_SIZE(o); ++i) {
      PyObject* item = PySequence_Fast_GET_ITEM(o, i);
      Py_INCREF(item);
      bool ok = Convert(item, &elems[i], false, depth + 1, stack);
      Py_DECREF(item);
      if (!ok) {
        SafeArrayDestroy(psa);
        Py_DECREF(o);
        return false;
      }
    }
    Py_DECREF(o);
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = psa;
    return true;
  }
  if (g_variant_type && PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(g_variant_type)))
    return Explicit(o, out, lend, depth, stack);
  if (PyObject_CheckBuffer(o)) return Bytes(o, out, lend);
  if (PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__fspath__")) {
    // A path (os.PathLike) is the string of its path; a path of bytes is decoded as
    // the interpreter names files.
    PyObject* path = PyOS_FSPath(o);
    if (!path) return false;
    if (PyBytes_Check(path)) Py_SETREF(path, PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(path), PyBytes_GET_SIZE(path)));
    bool ok = path && Convert(path, out, lend, depth, stack);
    Py_XDECREF(path);
    return ok;
  }
  PyErr_Format(PyExc_TypeError, "objects of type '%.100s' cannot be converted to a VARIANT",
               Py_TYPE(o)->tp_name);
  return false;
}

// Converts by the type that the object names in varianttype, not by the type of its value. With
// VT_BYREF the data goes to a separate target, and the object is remembered for WriteBack.
bool CallArgs::Explicit(PyObject* o, VARIANT* out, bool lend, int depth, PyObject** stack) {
  PyObject* vtObj = PyObject_GetAttrString(o, "varianttype");
  if (!vtObj) return false;
  long vt = PyLong_AsLong(vtObj);
  Py_DECREF(vtObj);
  if (vt == -1 && PyErr_Occurred()) return false;
  PyObject* value = PyObject_GetAttrString(o, "value");
  if (!value) return false;
  bool ok = false;
  VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
  if (vt & VT_BYREF) {
    VARIANT* t = NewTarget();
    if (base == VT_VARIANT) {
      // None leaves the target as it is, where Convert would make it VT_NULL.
      ok = value == Py_None || Convert(value, t, false, depth, stack);
      out->vt = VT_BYREF | VT_VARIANT;
      out->pvarVal = t;
    } else if (base & VT_ARRAY) {
      PyErr_SetString(PyExc_TypeError, "VARIANT: arrays by reference are passed as VT_BYREF|VT_VARIANT");
    } else {
      ok = Convert(value, t, false, depth, stack);
      // The method will read and write through a typed pointer, so the target must hold exactly
      // the base type.
      if (ok && t->vt != base) {
        HRESULT hr = VariantChangeType(t, t, 0, base);
        if (FAILED(hr)) {
          PyErr_Format(PyExc_TypeError, "VARIANT: the value cannot be held as type %ld", vt);
          ok = false;
        }
      }
      out->vt = static_cast<VARTYPE>(vt);
      out->byref = &t->llVal;  // every member of the union starts there
    }
    // Only converted arguments are registered. The reference keeps the object alive until the
    // destructor.
    if (ok) {
      Py_INCREF(o);
      writeBack_.emplace_back(o, t);
    }
  } else if (vt == (VT_ARRAY | VT_UI1)) {
    if (PyObject_CheckBuffer(value)) {
      ok = Bytes(value, out, lend);
    } else {  // a sequence of small ints
      PyObject* b = PyBytes_FromObject(value);
      // Copied, not lent, because the bytes object is a temporary.
      ok = b && Bytes(b, out, false);
      Py_XDECREF(b);
    }
  } else if (vt == (VT_ARRAY | VT_VARIANT)) {
    if (PyList_Check(value) || PyTuple_Check(value)) {
      ok = Convert(value, out, false, depth, stack);
    } else {
      PyObject* t = PySequence_Tuple(value);
      ok = t && Convert(t, out, false, depth, stack);
      Py_XDECREF(t);
    }
  } else if (vt & VT_ARRAY) {
    PyErr_Format(PyExc_TypeError, "VARIANT: arrays of type %ld are not supported", vt & VT_TYPEMASK);
  } else if (vt == VT_EMPTY || vt == VT_NULL) {
    // The value attribute is not used for these two types.
    out->vt = static_cast<VARTYPE>(vt);
    ok = true;
  } else if (vt == VT_ERROR) {
    out->vt = VT_ERROR;
    out->scode = value == Py_None ? DISP_E_PARAMNOTFOUND : static_cast<SCODE>(PyLong_AsLong(value));
    // -1 is a valid code as well as the failure result of PyLong_AsLong, so the pending exception
    // decides.
    ok = !PyErr_Occurred();
  } else {
    ok = Convert(value, out, false, depth, stack);
    // The natural conversion comes first, then the change of type: 5 with VT_R8 starts as VT_I4
    // and becomes 5.0.
    if (ok && out->vt != vt) {
      HRESULT hr = VariantChangeType(out, out, 0, static_cast<VARTYPE>(vt));
      if (FAILED(hr)) {
        // Frees the first conversion and leaves out empty, so a later clear has nothing to free
        // twice.
        VariantClear(out);
        PyErr_Format(hr == DISP_E_OVERFLOW ? PyExc_OverflowError : PyExc_TypeError,
                     "VARIANT: the value cannot be held as type %ld", vt);
        ok = false;
      }
    }
  }
  Py_DECREF(value);
  return ok;
}

}  // namespace pyyorozu
