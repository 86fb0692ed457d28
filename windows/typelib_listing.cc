// typelib_listing FILE: prints what a compiled type library holds (a .tlb, or a DLL
// whose resource TYPELIB 1 holds it), as Windows' own LoadTypeLibEx and ITypeInfo read
// it, in the listing form of write_idl: the library, each interface's members in
// vtable order (DISPID, kind, name, vtable slot, help string, parameters with their
// directions, types and defaults), each class. UTF-8 on standard output.
//
// A program of the Windows side only: it checks the type library that widl compiled.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  if (!text || !*text) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string out(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string Braced(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Name and help string of a type (memid MEMBERID_NIL) or of a member.
void Documentation(ITypeInfo* info, MEMBERID id, std::string* name, std::string* help) {
  BSTR n = nullptr, h = nullptr;
  if (SUCCEEDED(info->GetDocumentation(id, &n, &h, nullptr, nullptr))) {
    *name = Utf8(n);
    *help = Utf8(h);
  }
  SysFreeString(n);
  SysFreeString(h);
}

std::string TypeName(const TYPEDESC& t) {
  const TYPEDESC& base = t.vt == VT_PTR && t.lptdesc ? *t.lptdesc : t;
  switch (base.vt) {
    case VT_BSTR: return "BSTR";
    case VT_I4: return "LONG";
    case VT_VARIANT: return "VARIANT";
    default: return "vt" + std::to_string(base.vt);
  }
}

std::string Param(const ELEMDESC& e, const std::string& name) {
  const USHORT f = e.paramdesc.wParamFlags;
  std::string kind;
  if ((f & PARAMFLAG_FRETVAL) && (f & PARAMFLAG_FOUT)) kind = "retval";
  else if ((f & PARAMFLAG_FIN) && (f & PARAMFLAG_FOUT)) kind = "inout";
  else if (f & PARAMFLAG_FOUT) kind = "out";
  else if ((f & PARAMFLAG_FIN) && (f & PARAMFLAG_FOPT) && (f & PARAMFLAG_FHASDEFAULT)) kind = "opt";
  else if (f == PARAMFLAG_FIN) kind = "in";
  else kind = "flags" + std::to_string(f);
  // By reference exactly where the direction says so.
  const bool byRef = e.tdesc.vt == VT_PTR;
  if (byRef != (kind != "in" && kind != "opt")) kind += "(byref?)";
  std::string text = kind + " " + TypeName(e.tdesc) + " " + name;
  if (kind == "opt" && e.paramdesc.pparamdescex) {
    const VARIANT& d = e.paramdesc.pparamdescex->varDefaultValue;
    if (d.vt == VT_BSTR) text += "=\"" + Utf8(d.bstrVal) + "\"";
    else if (d.vt == VT_I4) text += "=" + std::to_string(d.lVal);
    else text += "=vt" + std::to_string(d.vt);
  }
  return text;
}

const char* Kind(INVOKEKIND k) {
  switch (k) {
    case INVOKE_PROPERTYGET: return "propget";
    case INVOKE_PROPERTYPUT: return "propput";
    case INVOKE_FUNC: return "func";
    default: return "propputref";
  }
}

// A dual interface through its vtable side, where the slots and the DISPIDs both show.
bool ListInterface(ITypeInfo* dispatch, std::string& out) {
  ITypeInfo* info = dispatch;
  HREFTYPE ref = 0;
  ITypeInfo* vtable = nullptr;
  if (SUCCEEDED(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)) &&
      SUCCEEDED(dispatch->GetRefTypeInfo(ref, &vtable)))
    info = vtable;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return false;
  std::string name, help;
  Documentation(info, MEMBERID_NIL, &name, &help);
  // The interface it derives from, and the library that holds that one.
  std::string base = "?";
  HREFTYPE baseRef = 0;
  ITypeInfo* baseInfo = nullptr;
  if (SUCCEEDED(info->GetRefTypeOfImplType(0, &baseRef)) && SUCCEEDED(info->GetRefTypeInfo(baseRef, &baseInfo))) {
    std::string baseHelp;
    Documentation(baseInfo, MEMBERID_NIL, &base, &baseHelp);
    ITypeLib* lib = nullptr;
    UINT index = 0;
    if (SUCCEEDED(baseInfo->GetContainingTypeLib(&lib, &index))) {
      TLIBATTR* la = nullptr;
      // IDispatch of the system's stdole2, not a copy of our own.
      if (SUCCEEDED(lib->GetLibAttr(&la))) {
        if (Braced(la->guid) != "{00020430-0000-0000-C000-000000000046}") base += "(not stdole)";
        lib->ReleaseTLibAttr(la);
      }
      lib->Release();
    }
    baseInfo->Release();
  }
  const bool dual = (attr->wTypeFlags & TYPEFLAG_FDUAL) && (attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
  out += "interface " + name + " " + Braced(attr->guid) + " \"" + help + "\"" + (dual ? " dual" : "") +
         " base=" + base + "\n";
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    BSTR names[32] = {};
    UINT count = 0;
    info->GetNames(f->memid, names, 32, &count);
    std::string memberName, memberHelp;
    Documentation(info, f->memid, &memberName, &memberHelp);
    out += "  " + std::to_string(f->memid) + " " + Kind(f->invkind) + " " + Utf8(names[0]) +
           " slot=" + std::to_string(f->oVft / static_cast<int>(sizeof(void*))) + " \"" + memberHelp + "\" (";
    for (SHORT p = 0; p < f->cParams; ++p) {
      // Names come by DISPID, which a property's put shares with its get.
      std::string paramName = f->invkind == INVOKE_PROPERTYPUT ? "(value)"
                              : static_cast<UINT>(p + 1) < count ? Utf8(names[p + 1]) : "?";
      out += (p ? ", " : "") + Param(f->lprgelemdescParam[p], paramName);
    }
    out += ")";
    if (f->elemdescFunc.tdesc.vt != VT_HRESULT) out += " returns vt" + std::to_string(f->elemdescFunc.tdesc.vt);
    out += "\n";
    for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
  if (vtable) vtable->Release();
  return true;
}

bool ListCoClass(ITypeInfo* info, std::string& out) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return false;
  std::string name, help, iface = "?", ifaceHelp;
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    INT flags = 0;
    HREFTYPE ref = 0;
    ITypeInfo* impl = nullptr;
    if (SUCCEEDED(info->GetImplTypeFlags(i, &flags)) && (flags & IMPLTYPEFLAG_FDEFAULT) &&
        SUCCEEDED(info->GetRefTypeOfImplType(i, &ref)) && SUCCEEDED(info->GetRefTypeInfo(ref, &impl))) {
      Documentation(impl, MEMBERID_NIL, &iface, &ifaceHelp);
      impl->Release();
    }
  }
  Documentation(info, MEMBERID_NIL, &name, &help);
  out += "coclass " + name + " " + Braced(attr->guid) + " \"" + help + "\" default=" + iface + "\n";
  info->ReleaseTypeAttr(attr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: typelib_listing FILE\n");
    return 2;
  }
  int n = MultiByteToWideChar(CP_ACP, 0, argv[1], -1, nullptr, 0);
  std::wstring path(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path.data(), n);
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
  if (FAILED(hr)) {
    std::fprintf(stderr, "typelib_listing: %s: LoadTypeLibEx failed, 0x%08lX\n", argv[1],
                 static_cast<unsigned long>(hr));
    return 1;
  }
  std::string out;
  TLIBATTR* la = nullptr;
  if (FAILED(lib->GetLibAttr(&la))) return 1;
  BSTR libName = nullptr, libHelp = nullptr;
  lib->GetDocumentation(-1, &libName, &libHelp, nullptr, nullptr);
  char head[64];
  std::snprintf(head, sizeof head, " %u.%u lcid=0x%04lX \"", la->wMajorVerNum, la->wMinorVerNum,
                static_cast<unsigned long>(la->lcid));
  out += "library " + Utf8(libName) + " " + Braced(la->guid) + head + Utf8(libHelp) + "\"\n";
  SysFreeString(libName);
  SysFreeString(libHelp);
  lib->ReleaseTLibAttr(la);
  // Interfaces first, then the classes, each in the library's order.
  for (TYPEKIND pass : {TKIND_DISPATCH, TKIND_COCLASS}) {
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
      TYPEKIND kind;
      ITypeInfo* info = nullptr;
      if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != pass) continue;
      if (FAILED(lib->GetTypeInfo(i, &info))) return 1;
      bool ok = kind == TKIND_COCLASS ? ListCoClass(info, out) : ListInterface(info, out);
      info->Release();
      if (!ok) return 1;
    }
  }
  lib->Release();
  _setmode(_fileno(stdout), _O_BINARY);  // the listing's own line ends
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
