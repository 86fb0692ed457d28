// write_idl IDL LISTING: writes the type library YOROZULib as IDL (for widl) from the
// method tables of core/typelib.h, and the listing of what the library must hold, one
// line per interface, member and class (the form typelib_listing reads back from a
// compiled library, so the two can be compared).
//
// It runs on the build machine: compiled there from the same tables as the component,
// so the type library can never disagree with the vtables and the dispatch tables.
// Help strings are written in code page 932, the code page widl copies them in and
// the type library's readers take them in.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/typelib.h"

namespace {

struct CoClass {
  const char* name;
  const CLSID* clsid;
  const char* help;
  const InterfaceInfo* iface;
};

const InterfaceInfo* const kInterfaces[] = {&kIYorozuInfo, &kISocketInfo, &kIFTPInfo};
const CoClass kCoClasses[] = {
    {"Yorozu", &CLSID_Yorozu, "Yorozu Class", &kIYorozuInfo},
    {"Socket", &CLSID_Socket, "Socket Class", &kISocketInfo},
    {"FTP", &CLSID_FTP, "FTP Class", &kIFTPInfo},
};

// The GUID in braces ("{8667D9BA-...}"), and without them as IDL's uuid() takes it.
std::string Braced(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}
std::string Uuid(const GUID& g) { return Braced(g).substr(1, 36); }

std::string HelpOf(const InterfaceInfo& info, const MemberInfo& m) {
  if (info.helpOverride)
    if (const char* text = info.helpOverride(m)) return text;
  return std::string(m.invkind == INVOKE_FUNC ? info.methodHelpPrefix : info.propertyHelpPrefix) + m.name;
}

// UTF-8 to code page 932: ASCII and the half-width katakana (U+FF61-U+FF9F, one byte
// each there) are all the help strings hold. False for anything else.
bool ToCp932(const std::string& utf8, std::string* out) {
  out->clear();
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c != 0xEF || i + 2 >= utf8.size()) return false;
    unsigned code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                    (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
    if (code < 0xFF61 || code > 0xFF9F) return false;
    out->push_back(static_cast<char>(code - 0xFF61 + 0xA1));
    i += 3;
  }
  return true;
}

// A string literal of IDL, in code page 932.
bool Literal(const std::string& utf8, std::string* out) {
  std::string bytes;
  if (!ToCp932(utf8, &bytes)) return false;
  *out = "\"";
  for (char c : bytes) {
    if (c == '"' || c == '\\') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
  return true;
}

const char* IdlType(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return "BSTR";
    case VT_I4: return "long";
    default: return "VARIANT";
  }
}
const char* ListingType(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return "BSTR";
    case VT_I4: return "LONG";
    default: return "VARIANT";
  }
}

std::string IdlParam(const ParamInfo& p) {
  const std::string type = IdlType(p.vt);
  switch (p.kind) {
    case ParamKind::In: return "[in] " + type + " " + p.name;
    case ParamKind::Opt:
      return "[in, optional, defaultvalue(" +
             (p.vt == VT_BSTR ? std::string("\"\"") : std::to_string(p.defaultLong)) + ")] " + type + " " + p.name;
    case ParamKind::InOut: return "[in, out] " + type + "* " + p.name;
    case ParamKind::Out: return "[out] " + type + "* " + p.name;
    case ParamKind::RetVal: return "[out, retval] " + type + "* " + p.name;
  }
  return "";
}

std::string ListingParam(const ParamInfo& p) {
  static const char* const kKinds[] = {"in", "opt", "inout", "out", "retval"};
  std::string text = std::string(kKinds[static_cast<int>(p.kind)]) + " " + ListingType(p.vt) + " " + p.name;
  if (p.kind == ParamKind::Opt) text += p.vt == VT_BSTR ? "=\"\"" : "=" + std::to_string(p.defaultLong);
  return text;
}

const char* KindName(INVOKEKIND k) {
  switch (k) {
    case INVOKE_PROPERTYGET: return "propget";
    case INVOKE_PROPERTYPUT: return "propput";
    default: return "func";
  }
}

bool WriteInterface(std::string& idl, std::string& listing, const InterfaceInfo& info) {
  std::string help;
  if (!Literal(info.help, &help)) return false;
  idl += "  [object, uuid(" + Uuid(*info.iid) + "), dual, oleautomation, nonextensible,\n";
  idl += "   helpstring(" + help + "), pointer_default(unique)]\n";
  idl += "  interface " + std::string(info.name) + " : IDispatch\n  {\n";
  listing += "interface " + std::string(info.name) + " " + Braced(*info.iid) + " \"" + info.help +
             "\" dual base=IDispatch\n";
  for (int i = 0; i < info.memberCount; ++i) {
    const MemberInfo& m = info.members[i];
    std::string memberHelp;
    if (!Literal(HelpOf(info, m), &memberHelp)) return false;
    idl += "    [";
    if (m.invkind != INVOKE_FUNC) idl += std::string(KindName(m.invkind)) + ", ";
    idl += "id(" + std::to_string(m.dispid) + "), helpstring(" + memberHelp + ")]\n";
    idl += "    HRESULT " + std::string(m.name) + "(";
    listing += "  " + std::to_string(m.dispid) + " " + KindName(m.invkind) + " " + m.name + " slot=" +
               std::to_string(7 + i) + " \"" + HelpOf(info, m) + "\" (";
    for (int p = 0; p < m.paramCount; ++p) {
      idl += (p ? ", " : "") + IdlParam(m.params[p]);
      // A property's put and get share one DISPID, and a library names parameters by
      // DISPID: the put's value reads back under the get's name.
      ParamInfo shown = m.params[p];
      if (m.invkind == INVOKE_PROPERTYPUT) shown.name = "(value)";
      listing += (p ? ", " : "") + ListingParam(shown);
    }
    idl += ");\n";
    listing += ")\n";
  }
  idl += "  };\n\n";
  return true;
}

bool WriteFile(const char* path, const std::string& text) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_idl IDL LISTING\n");
    return 2;
  }
  std::string idl =
      "// The type library YOROZULib, written by the build from core/typelib.h: edit the\n"
      "// tables there, not this file. Its help strings are in code page 932.\n\n"
      "// The base types, declared here for widl: it types BSTR, VARIANT and HRESULT by\n"
      "// their names, and IUnknown and IDispatch are stdole2.tlb's (importlib below); their\n"
      "// methods are declared only so that the interfaces' own start at vtable slot 7.\n"
      "typedef long HRESULT;\n"
      "typedef unsigned short* BSTR;\n"
      "typedef struct tagVARIANT { long reserved; } VARIANT;\n"
      "[object, uuid(00000000-0000-0000-C000-000000000046)]\n"
      "interface IUnknown\n"
      "{\n"
      "  HRESULT QueryInterface([in] long* riid, [out] long* ppvObject);\n"
      "  unsigned long AddRef();\n"
      "  unsigned long Release();\n"
      "};\n"
      "[object, uuid(00020400-0000-0000-C000-000000000046)]\n"
      "interface IDispatch : IUnknown\n"
      "{\n"
      "  HRESULT GetTypeInfoCount([out] unsigned int* pctinfo);\n"
      "  HRESULT GetTypeInfo([in] unsigned int iTInfo, [in] unsigned long lcid, [out] long* ppTInfo);\n"
      "  HRESULT GetIDsOfNames([in] long* riid, [in] long* rgszNames, [in] unsigned int cNames,\n"
      "                        [in] unsigned long lcid, [out] long* rgDispId);\n"
      "  HRESULT Invoke([in] long dispIdMember, [in] long* riid, [in] unsigned long lcid,\n"
      "                 [in] unsigned short wFlags, [in] long* pDispParams, [out] VARIANT* pVarResult,\n"
      "                 [out] long* pExcepInfo, [out] unsigned int* puArgErr);\n"
      "};\n\n";
  std::string libHelp;
  if (!Literal(kTypeLibHelp, &libHelp)) return 1;
  char lcid[16];
  std::snprintf(lcid, sizeof lcid, "0x%04X", static_cast<unsigned>(kTypeLibLcid));
  idl += "[uuid(" + Uuid(LIBID_YOROZULib) + "), version(1.0), lcid(" + lcid + "),\n helpstring(" + libHelp +
         ")]\nlibrary " + kTypeLibName + "\n{\n  importlib(\"stdole2.tlb\");\n\n";
  std::string listing = "library " + std::string(kTypeLibName) + " " + Braced(LIBID_YOROZULib) +
                        " 1.0 lcid=" + lcid + " \"" + kTypeLibHelp + "\"\n";
  for (const InterfaceInfo* info : kInterfaces)
    if (!WriteInterface(idl, listing, *info)) {
      std::fprintf(stderr, "write_idl: %s: a help string outside code page 932's single bytes\n", info->name);
      return 1;
    }
  for (const CoClass& c : kCoClasses) {
    std::string help;
    if (!Literal(c.help, &help)) return 1;
    idl += "  [uuid(" + Uuid(*c.clsid) + "), helpstring(" + help + ")]\n";
    idl += "  coclass " + std::string(c.name) + "\n  {\n    [default] interface " + c.iface->name + ";\n  };\n\n";
    listing += "coclass " + std::string(c.name) + " " + Braced(*c.clsid) + " \"" + c.help +
               "\" default=" + c.iface->name + "\n";
  }
  idl += "};\n";
  if (!WriteFile(argv[1], idl) || !WriteFile(argv[2], listing)) {
    std::fprintf(stderr, "write_idl: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
