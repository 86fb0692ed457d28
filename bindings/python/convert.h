// Python values and VARIANTs, following pywin32's conventions:
//   str -> VT_BSTR, bool -> VT_BOOL, int -> VT_I4 (VT_I8 beyond 32 bits), float -> VT_R8,
//   None -> VT_NULL, bytes/bytearray/memoryview -> VT_ARRAY|VT_UI1,
//   list/tuple -> VT_ARRAY|VT_VARIANT, yorozu.Missing -> VT_ERROR DISP_E_PARAMNOTFOUND,
//   yorozu.VARIANT(vt, value) -> value as type vt (VT_BYREF types through a target that
//   is written back into .value after the call).
// Results come back the same way: byte arrays as bytes, other arrays as tuples.
#pragma once

#include <Python.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/oleauto.h"
#include "platform/owned.h"

namespace pyyorozu {

// Set once by the package when it is imported (borrowed references).
extern PyObject* g_missing;
extern PyObject* g_variant_type;

// A new BSTR of a str (null with a Python exception when it cannot be had).
BSTR BstrFromStr(PyObject* s);
// A new str of a BSTR ("" for null); lone surrogates are kept (surrogatepass).
PyObject* StrFromBstr(BSTR b);
// The int of a 32-bit result (the last one made beyond the small ints is reused).
// Holds the GIL.
PyObject* IntOf(long n);

// The Python value of a variant (one level of VT_BYREF followed). Null with a Python
// exception for a type that has no Python form.
PyObject* FromVariant(const VARIANT& v);

// Everything the arguments of one call own: the variants, the targets of by-reference
// arguments, and the buffers of byte arrays lent to the call without a copy. Destroying
// it gives back the buffers and frees the rest.
class CallArgs {
 public:
  CallArgs() = default;
  CallArgs(const CallArgs&) = delete;
  CallArgs& operator=(const CallArgs&) = delete;
  ~CallArgs();

  // Converts o into *out (initialised by the caller). A top-level bytes-like object is
  // lent to the array, not copied. False with a Python exception on failure; *out is
  // then left empty.
  bool In(PyObject* o, VARIANT* out);
  // *out becomes VT_BYREF|VT_VARIANT to a new target holding o (nothing when o is null
  // or Missing); the target's address is returned through *target.
  bool ByRef(PyObject* o, VARIANT* out, VARIANT** target);
  // Writes the final values of explicit VARIANT(VT_BYREF|..., value) arguments back into
  // their .value. False with a Python exception when a value has no Python form.
  bool WriteBack();

 private:
  struct Lent {
    SAFEARRAY* array;
    void* own;  // the array's own (empty) storage, restored before it is destroyed
    Py_buffer view;
  };
  bool Convert(PyObject* o, VARIANT* out, bool lend, int depth, PyObject** stack);
  bool Explicit(PyObject* o, VARIANT* out, bool lend, int depth, PyObject** stack);
  bool Bytes(PyObject* o, VARIANT* out, bool lend);
  VARIANT* NewTarget();

  std::vector<Lent> lent_;
  std::vector<std::unique_ptr<Variant>> targets_;
  std::vector<std::pair<PyObject*, VARIANT*>> writeBack_;  // VARIANT object, its target
  // The variants to clear at the end: the first few inline, as most calls have few.
  VARIANT* ownedInline_[8];
  size_t ownedCount_ = 0;
  std::vector<VARIANT*> ownedMore_;
};

}  // namespace pyyorozu
