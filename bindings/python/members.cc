// Reading an interface's type information into a table that Python can search.
#include "bindings/python/members.h"

#include <strings.h>

#include <cstring>
#include <map>
#include <memory>

#include "bindings/python/convert.h"
#include "platform/owned.h"
#include "programs/yorozu/notes.h"

namespace pyyorozu {

namespace {

// Name variants added for names written in other cases: bounded, as scripts could
// write a name in any number of cases.
constexpr Py_ssize_t kMaxAliases = 1024;

// The members that compute from their arguments and the object's state alone: no file,
// no peer, no program, no library to load, no pattern that could backtrack at length.
bool IsBrief(const std::string& name) {
  // The match is exact, case included, against the name in the type information. A name listed
  // here runs with the interpreter lock kept, so a member that can wait would stall the other
  // Python threads.
  static const char* const kBrief[] = {"IsNum", "StrConv", "HAN2ZEN", "RepTagChar", "Space", "Base64",
                                       "MD5", "MidB", "ByteArray", "Result", "CodePage"};
  for (const char* b : kBrief)
    if (name == b) return true;
  return false;
}

// Goes through a Python str, so the GIL must be held. StrFromBstr keeps lone surrogates but UTF-8
// cannot encode them: such a text becomes "" and the exception is cleared, so none stays pending
// while the table is built.
std::string Utf8(BSTR b) {
  PyObject* s = StrFromBstr(b);
  if (!s) {
    PyErr_Clear();
    return {};
  }
  const char* text = PyUnicode_AsUTF8(s);
  std::string r = text ? text : "";
  if (!text) PyErr_Clear();
  Py_DECREF(s);
  return r;
}

const char* TypeName(VARTYPE vt) {
  switch (vt & ~VT_BYREF) {
    case VT_BSTR: return "str";
    case VT_I4: return "int";
    case VT_VARIANT: return "VARIANT";
    default: return "?";
  }
}

// A str parameter a and a pure [out] b with a VARIANT result give "Name(a: str, [out] b: VARIANT =
// None) -> (VARIANT, b)". Without out parameters the result stands alone, and a void method has no
// arrow.
std::string Signature(const Member& m) {
  std::string s = m.name + "(";
  for (size_t i = 0; i < m.params.size(); ++i) {
    const Param& p = m.params[i];
    if (i) s += ", ";
    if (p.out()) s += (p.flags & PARAMFLAG_FIN) ? "[in,out] " : "[out] ";
    s += p.name + ": " + TypeName(p.vt);
    if (!p.def.empty()) s += " = " + p.def;
  }
  s += ")";
  if (m.result != VT_VOID || m.hasOut) {
    s += " -> ";
    if (m.hasOut) {
      s += "(" + std::string(m.result == VT_VOID ? "None" : TypeName(m.result));
      for (const Param& p : m.params)
        if (p.out()) s += ", " + p.name;
      s += ")";
    } else {
      s += TypeName(m.result);
    }
  }
  return s;
}

// One line a parameter: its name, the Python values it takes, how it is passed.
std::string ParamLines(const Member& m) {
  std::string s;
  for (const Param& p : m.params) {
    s += "  " + p.name + ": ";
    switch (p.vt & ~VT_BYREF) {
      case VT_BSTR: s += "str"; break;
      case VT_I4: s += "int (32 bits)"; break;
      case VT_VARIANT: s += "any value"; break;
      default: s += TypeName(p.vt); break;
    }
    // Tested before the default, because Read gives a pure [out] parameter the default "None",
    // which would otherwise be described as an optional input.
    if (p.out()) {
      s += (p.flags & PARAMFLAG_FIN) ? "; [in,out]: its final value comes back in the tuple"
                                     : "; [out]: comes back in the tuple, need not be given";
    } else if (!p.def.empty()) {
      s += "; optional, " + p.def + " when left out";
    }
    s += "\n";
  }
  return s;
}

// Makes two passes: the first merges the function descriptions into members, the second builds the
// documentation and the name lookup once the members are complete.
std::unique_ptr<Interface> Read(ITypeInfo* info, const TYPEATTR& attr, const char* progid) {
  auto iface = std::make_unique<Interface>();
  Bstr name, help;
  info->GetDocumentation(-1, name.out(), help.out(), nullptr, nullptr);
  iface->name = Utf8(name.get());
  iface->help = Utf8(help.get());
  // A property's get and put are separate descriptions with the same memid; this map leads both to
  // one Member. It holds positions, not pointers, since push_back may move the members.
  std::map<DISPID, size_t> byId;
  for (UINT i = 0; i < attr.cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    BSTR raw[33] = {};
    UINT count = 0;
    info->GetNames(f->memid, raw, 33, &count);
    Bstr names[33];
    // GetNames hands over ownership of the strings; the Bstr array frees them at the end of each
    // turn. The member's name comes first, then those of its parameters.
    for (UINT k = 0; k < count; ++k) names[k].reset(raw[k]);
    auto found = byId.find(f->memid);
    if (found == byId.end()) {
      found = byId.emplace(f->memid, iface->members.size()).first;
      iface->members.push_back({});
      Member& m = iface->members.back();
      m.id = f->memid;
      m.name = count ? Utf8(names[0].get()) : "";
      m.brief = IsBrief(m.name);
      Bstr doc;
      info->GetDocumentation(f->memid, nullptr, doc.out(), nullptr, nullptr);
      m.help = Utf8(doc.get());
    }
    Member& m = iface->members[found->second];
    // A put only marks the property writable. Result and parameters come from the get or the
    // method, so the value being assigned is not listed as a parameter.
    if (f->invkind == INVOKE_PROPERTYPUT) {
      m.put = true;
    } else {
      (f->invkind == INVOKE_FUNC ? m.method : m.get) = true;
      m.result = f->elemdescFunc.tdesc.vt;
      for (SHORT p = 0; p < f->cParams; ++p) {
        const ELEMDESC& e = f->lprgelemdescParam[p];
        // Parameter p has its name at p + 1. With count 2, p = 0 takes names[1], while p = 1 fails
        // 2 < 2 and is called "arg1".
        Param param{static_cast<UINT>(p) + 1 < count ? Utf8(names[p + 1].get()) : "arg" + std::to_string(p),
                    e.tdesc.vt, e.paramdesc.wParamFlags, ""};
        if ((param.flags & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex) {
          const VARIANT& d = e.paramdesc.pparamdescex->varDefaultValue;
          param.def = d.vt == VT_BSTR ? "''" : std::to_string(d.lVal);
        } else if (param.out() && !(param.flags & PARAMFLAG_FIN)) {
          param.def = "None";  // a pure [out] parameter need not be given
        }
        m.hasOut = m.hasOut || param.out();
        m.params.push_back(std::move(param));
      }
    }
    info->ReleaseFuncDesc(f);
  }

  iface->byName = PyDict_New();
  iface->names = PyList_New(0);
  std::string doc = iface->name + (iface->help.empty() ? "" : ": " + iface->help) + "\n\n";
  for (size_t i = 0; i < iface->members.size(); ++i) {
    Member& m = iface->members[i];
    std::string line = Signature(m);
    if (!m.method) line = std::string(m.put ? "property " : "read-only property ") + m.name + " -> " + TypeName(m.result);
    std::string text = line + (m.help.empty() ? "" : "\n\n" + m.help);
    if (m.method && !m.params.empty()) text += "\n\nParameters:\n" + ParamLines(m);
    // What the numeric codes mean: the notes of `yorozu methods`.
    if (const char* notes = m.method ? MethodNotes(progid, m.name.c_str()) : nullptr) text += "\n" + std::string(notes);
    m.doc = PyUnicode_FromString(text.c_str());
    doc += line + (m.help.empty() ? "" : "    " + m.help) + "\n";
    PyObject* index = PyLong_FromSize_t(i);
    std::string lower = m.name;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    PyObject* key = PyUnicode_FromString(m.name.c_str());
    if (index && key) {
      // Both spellings lead to the same index: the lower-case one serves Find's fallback, the one
      // as written its direct lookup.
      PyDict_SetItemString(iface->byName, lower.c_str(), index);
      PyDict_SetItem(iface->byName, key, index);
      PyList_Append(iface->names, key);
    }
    Py_XDECREF(key);
    Py_XDECREF(index);
  }
  iface->doc = PyUnicode_FromString(doc.c_str());
  if (PyErr_Occurred() || !iface->doc) PyErr_Clear();
  return iface;
}

}  // namespace

// Tries the recent names by identity, then the dict by equality, then the lower-case spelling. An
// unknown name gives null with no exception set, which is how a caller tells it from an unreadable
// one.
const Member* Interface::Find(PyObject* key) {
  for (const Recent& r : recent_)
    if (r.name == key) return r.member;
  PyObject* index = PyDict_GetItemWithError(byName, key);
  if (!index) {
    if (PyErr_Occurred()) return nullptr;
    const char* text = PyUnicode_AsUTF8(key);
    if (!text) return nullptr;
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    index = PyDict_GetItemString(byName, lower.c_str());
    if (!index) return nullptr;
    // A name written CODEPAGE is stored as a further key, so the next lookup skips the lowering.
    // Once the dict is full, such names still resolve through their lower-case entry. That entry
    // also keeps the borrowed index alive.
    if (PyDict_GET_SIZE(byName) < kMaxAliases) PyDict_SetItem(byName, key, index);
  }
  const Member* m = &members[PyLong_AsSize_t(index)];
  // The slots are reused in turn: with eight, the ninth name replaces the first. The reference
  // taken on key is essential, as a freed str's address could be reused by another name and match
  // the wrong member.
  Recent& r = recent_[next_++ % (sizeof recent_ / sizeof recent_[0])];
  Py_INCREF(key);
  Py_XSETREF(r.name, key);
  r.member = m;
  return m;
}

int Interface::ParamIndex(const Member& m, const char* name) {
  for (size_t i = 0; i < m.params.size(); ++i)
    if (strcasecmp(m.params[i].name.c_str(), name) == 0) return static_cast<int>(i);
  return -1;
}

// The map is never destroyed and holds each Interface by pointer, so the result stays valid as
// others are added. Since an entry is read once, progid matters only on that first read.
Interface* InterfaceOf(IDispatch* object, const char* progid) {
  // Interfaces by their identifier; the GIL guards the map.
  static auto* known = new std::map<std::string, std::unique_ptr<Interface>>();
  ComPtr<ITypeInfo> info;
  if (FAILED(object->GetTypeInfo(0, 0, info.out())) || !info) return nullptr;
  TYPEATTR* attr = nullptr;
  Interface* result = nullptr;
  if (SUCCEEDED(info->GetTypeAttr(&attr))) {
    char key[16 + sizeof(GUID) * 2];
    const auto* g = reinterpret_cast<const unsigned char*>(&attr->guid);
    // Each byte writes two digits and a terminator that the next byte overwrites. The 16 bytes of
    // a GUID fill 32 characters, in memory order, which is enough for a key.
    for (size_t i = 0; i < sizeof(GUID); ++i) snprintf(key + 2 * i, 3, "%02x", g[i]);
    auto& slot = (*known)[key];
    if (!slot) slot = Read(info.get(), *attr, progid);
    result = slot.get();
    info->ReleaseTypeAttr(attr);
  }
  return result;
}

}  // namespace pyyorozu
