// The members of an interface as its type information describes them, read once per
// interface and kept for the life of the process: names, kinds, parameters and help
// texts, looked up by name without regard to case.
#pragma once

#include <Python.h>

#include <string>
#include <vector>

#include "platform/unknwn.h"

namespace pyyorozu {

struct Param {
  std::string name;
  VARTYPE vt;          // with VT_BYREF for [in,out] and [out]
  USHORT flags;        // PARAMFLAG_*
  std::string def;     // the default as Python shows it ("0", "''"), or empty
  bool out() const { return flags & PARAMFLAG_FOUT; }
};

struct Member {
  DISPID id;
  std::string name;
  bool method = false, get = false, put = false;
  std::vector<Param> params;   // of the method or the property get; no [out,retval]
  VARTYPE result = VT_VOID;
  std::string help;
  bool hasOut = false;         // a parameter is [out] or [in,out]
  // Works on its arguments and the object's state alone, never waits for anything and,
  // given short arguments, ends within a microsecond or so: called with the interpreter
  // lock kept (see Invoke).
  bool brief = false;
  PyObject* doc = nullptr;     // "Name(a, b=0) -> VARIANT\n\nhelp", parameters, notes (owned, never freed)
};

struct Interface {
  std::string name, help;
  std::vector<Member> members;
  PyObject* byName = nullptr;  // dict: name (as written, and in lower case) -> index
  PyObject* doc = nullptr;     // the interface's help and every member's line
  PyObject* names = nullptr;   // list of the member names, for dir()

  // The member called key (a str, any case), or null (with a Python exception when the
  // name cannot be read).
  const Member* Find(PyObject* key);

 private:
  // The last names found, by identity: a script names members by the same str objects
  // (its code's constants) call after call. Each holds a reference to its name.
  struct Recent {
    PyObject* name = nullptr;
    const Member* member = nullptr;
  };
  Recent recent_[8];
  unsigned next_ = 0;

 public:
  // The position of a parameter of m called name (any case), or -1.
  static int ParamIndex(const Member& m, const char* name);
};

// The description of object's interface, read from its type information on first
// use and then shared (null when the object gives none); progid, the class of the
// object, chooses the notes on each method's codes. Holds the GIL.
Interface* InterfaceOf(IDispatch* object, const char* progid);

}  // namespace pyyorozu
