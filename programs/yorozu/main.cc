// yorozu: the command-line scripting host. It reaches the component as a page script
// does, late bound: CreateObject, GetIDsOfNames, Invoke.
//
//   yorozu call [--json] [-o FILE] PROGID METHOD [ARG...] [+ METHOD [ARG...]]...
//   yorozu methods PROGID [METHOD]
//   yorozu register [--force] [LIBRARY] | yorozu unregister [LIBRARY]
//   yorozu debug-console
//   yorozu --help | --version
//
// Exit status: 0 when every HRESULT is a success, 1 otherwise, 2 for a usage error.
#include <fcntl.h>
#include <malloc.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/createobject.h"
#include "platform/hresult_text.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "platform/sanitizer.h"
#include "programs/yorozu/arguments.h"
#include "programs/yorozu/notes.h"
#include "programs/yorozu/output.h"

namespace {

// Turns command-line words into late-bound COM calls and prints what comes back. main picks a
// command by its first word and hands on the rest. A call run parses its arguments, opens the
// output file, creates one object, then looks up and invokes each method in order, printing
// through OutputSink; a listing walks the object's type information and uses printf. Registration
// loads a library and runs its exported entry point. Each command returns the exit status, and
// diagnostics go to stderr, so stdout can be piped.
constexpr int kUsage = 2;

#if defined(YZ_ADDRESS_SANITIZER)
constexpr bool kFreeLastResult = true;
#else
constexpr bool kFreeLastResult = false;
#endif

constexpr const char kSynopsis[] =
    "usage: yorozu call [--json] [-o FILE] PROGID METHOD [ARG...] [+ METHOD [ARG...]]...\n"
    "       yorozu methods PROGID [METHOD]\n"
    "       yorozu register [--force] [LIBRARY] | yorozu unregister [LIBRARY]\n"
    "       yorozu debug-console\n"
    "       yorozu --help | --version\n";

// Opens with an empty line because main prints it straight after kSynopsis, which already ends in
// a newline.
constexpr const char kHelp[] =
    "\n"
    "call     creates one object of PROGID (Yorozu, Yorozu.Socket, Yorozu.FTP) and makes\n"
    "         each call on it in turn; a lone + separates the calls, so state carries\n"
    "         over. A property with one argument is put, without arguments it is read.\n"
    "methods  lists the methods of PROGID with their DISPIDs and parameters; with\n"
    "         METHOD, that method alone, and what its numeric codes mean.\n"
    "register writes the component's classes into the registry file ($YOROZU_REGISTRY,\n"
    "         or ~/.local/share/yorozu/registry); LIBRARY defaults to the libyorozu.so\n"
    "         beside this program. --force first moves a damaged registry file aside\n"
    "         (kept as FILE.damaged) so that a fresh one is written.\n"
    "debug-console  shows what Debug writes, as it arrives, until Ctrl-C.\n"
    "\n"
    "Arguments, one variant each:\n"
    "  TEXT, s:TEXT      a string (s: for text that looks like another form; s:+ is +)\n"
    "  i:N, h:N          a 32-bit / 16-bit integer      f:X  a double\n"
    "  b:true, b:false   a boolean\n"
    "  @PATH, @-         a byte array of a file's bytes / of standard input\n"
    "  t@PATH, t@-       a string of the text of a UTF-8 file / of standard input\n"
    "  x:HEX             a byte array from hexadecimal digits (x: alone: empty)\n"
    "  [A,B,...]         an array of variants of these forms (no nesting)\n"
    "  empty, null       VT_EMPTY, VT_NULL\n"
    "  '~'               a missing optional argument (quote it: the shell expands ~)\n"
    "  ref:FORM, ref:    by reference, for [in,out] and [out] parameters; the final\n"
    "                    values are printed after the result\n"
    "\n"
    "Output: a string as UTF-8 and a newline, a number in decimal, a string array one\n"
    "element a line, a byte array as raw bytes (one element a line inside an array;\n"
    "-o FILE writes byte arrays into FILE instead). --json prints one line a call:\n"
    "  {\"hresult\":H,\"result\":V,\"byref\":[V,...]}  (H the HRESULT in signed decimal)\n"
    "\n"
    "Exit status: 0 when every call succeeded, 1 when one failed, 2 for a usage error.\n"
    "Environment: YOROZU_REGISTRY (the registry file), YOROZU_ACP (the system ANSI code\n"
    "page, 932 by default), YOROZU_DEBUG_CONSOLE (the file debug-console shows).\n";

// A usage error: one line naming what is wrong.
int Usage(const char* message) {
  // The status is returned rather than passed to exit, so a caller can write "return Usage(...)"
  // and its locals are still destroyed.
  fprintf(stderr, "yorozu: %s (see 'yorozu --help')\n", message);
  return kUsage;
}

// What is wrong, with what to do about it, when an object of progid cannot be created.
void ReportCreationFailure(const char* progid, HRESULT hr) {
  // An empty string means there is no further explanation; the HRESULT line from ReportFailure
  // then stands alone.
  const std::string why = CreateObjectFailure(progid);
  if (why.empty()) return;
  const char* remedy = "";
  if (hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL)
    remedy = "; 'yorozu register' registers the component beside this host in its place";
  fprintf(stderr, "yorozu: %s%s\n", why.c_str(), remedy);
}

// argErr is the 1-based position to print and is read only when hasArgErr is true, so callers
// without one pass 0 and false.
void ReportFailure(const std::string& method, HRESULT hr, UINT argErr, bool hasArgErr) {
  // The cast to an unsigned 32-bit value matches PRIX32, so a failure code, negative as an
  // HRESULT, prints as eight digits such as 0x80004005.
  fprintf(stderr, "yorozu: %s: 0x%08" PRIX32 " %s", method.c_str(), static_cast<uint32_t>(hr),
          HresultText(hr));
  if (hasArgErr) fprintf(stderr, " (argument %u)", argErr);
  fputc('\n', stderr);
  if (hr == REGDB_E_READREGDB) {
    std::string damage = RegistryDamage();
    if (!damage.empty())
      fprintf(stderr, "yorozu: %s; 'yorozu register --force' sets it aside and writes a fresh one\n",
              damage.c_str());
  }
}

// Is member id a property that can be put? Asked of the object's type information.
bool HasPut(IDispatch* object, DISPID id) {
  // Without type information the answer is false, and CommandCall then invokes the member as a
  // method or property read.
  ITypeInfo* info = nullptr;
  if (FAILED(object->GetTypeInfo(0, 0, &info)) || !info) return false;
  bool put = false;
  TYPEATTR* attr = nullptr;
  if (SUCCEEDED(info->GetTypeAttr(&attr))) {
    for (UINT i = 0; i < attr->cFuncs && !put; ++i) {
      FUNCDESC* f = nullptr;
      if (SUCCEEDED(info->GetFuncDesc(i, &f))) {
        // The getter and the putter of a property share one DISPID, so the id alone does not
        // decide; the invoke kind must match too. The answer is taken before the descriptor is
        // released, and the first match ends the loop.
        put = f->memid == id && f->invkind == INVOKE_PROPERTYPUT;
        info->ReleaseFuncDesc(f);
      }
    }
    info->ReleaseTypeAttr(attr);
  }
  info->Release();
  return put;
}

// One method with its arguments as typed. The words stay unparsed until the whole command line has
// been split at the + signs.
struct Call {
  std::string method;
  std::vector<std::string> words;
};

// Works in phases: options, splitting into calls, parsing, opening the output, then the calls on
// one shared object. A failed call sets the status to 1 but does not stop the later ones.
int CommandCall(int argc, char** argv) {
  bool json = false;
  const char* outPath = nullptr;
  int i = 0;
  // Options count only before the ProgID. The first other word ends the loop, so a later --json is
  // an ordinary argument of the method.
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (strcmp(argv[i], "-o") == 0) {
      if (++i >= argc) return Usage("-o needs a file");
      outPath = argv[i];
    } else {
      break;
    }
  }
  if (argc - i < 2) return Usage("call needs a ProgID and a method");
  const char* progid = argv[i++];
  std::vector<Call> calls;
  calls.push_back({argv[i++], {}});
  for (; i < argc; ++i) {
    // Compares the raw word, which is why s:+ still passes as text. "P A 1 + B 2 3" gives calls[0]
    // = A with [1] and calls[1] = B with [2, 3].
    if (strcmp(argv[i], "+") == 0) {
      if (++i >= argc) return Usage("a method follows +");
      calls.push_back({argv[i], {}});
    } else {
      calls.back().words.push_back(argv[i]);
    }
  }
  // Parse every argument first: a malformed one is a usage error, before any call.
  std::vector<std::vector<Argument>> args(calls.size());
  for (size_t c = 0; c < calls.size(); ++c) {
    // The inner vector has its full size before parsing starts, so no element moves once
    // ParseArgument has filled it.
    args[c] = std::vector<Argument>(calls[c].words.size());
    for (size_t a = 0; a < calls[c].words.size(); ++a) {
      std::string error;
      if (!ParseArgument(calls[c].words[a], &args[c][a], &error)) return Usage(error.c_str());
    }
  }
  OutputSink text(1);
  std::unique_ptr<OutputSink> file;
  if (outPath) {
    // O_TRUNC empties an existing file, so this waits until the arguments have parsed; it still
    // comes before CreateObject, so an unwritable path means that no call is made.
    int fd = open(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      fprintf(stderr, "yorozu: cannot create %s: %s\n", outPath, strerror(errno));
      return 1;
    }
    file = std::make_unique<OutputSink>(fd);
  }
  // Without -o both names refer to the same sink, which keeps text and raw bytes in the order they
  // were printed.
  OutputSink& bytesOut = file ? *file : text;

  int status = 0;
  IDispatch* object = nullptr;
  // The object is created once and the outcome kept. When it fails, each call takes over this
  // HRESULT, so --json still prints one line a call.
  HRESULT created = CreateObject(progid, &object);
  for (size_t c = 0; c < calls.size(); ++c) {
    HRESULT hr = created;
    VARIANT result;
    // The result is printed and cleared even when Invoke was never reached, so it must start as a
    // valid VT_EMPTY.
    VariantInit(&result);
    UINT argErr = 0;
    bool hasArgErr = false;
    if (SUCCEEDED(hr)) {
      BSTR name = Utf8ToBstr(calls[c].method);
      DISPID id = DISPID_UNKNOWN;
      hr = object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
      SysFreeString(name);
      if (SUCCEEDED(hr)) {
        std::vector<Argument>& a = args[c];
        std::vector<VARIANT> rgvarg(a.size());
        // DISPPARAMS holds arguments in reverse: for A B C, A goes to rgvarg[2], B to [1] and C to
        // [0]. These are plain copies that are not cleared here; args keeps the originals for
        // printing the by-reference values later.
        for (size_t k = 0; k < a.size(); ++k) rgvarg[a.size() - 1 - k] = a[k].value;  // last first
        // Automation requires the new value of a property put to be passed as a named argument
        // with this special DISPID. params points at putId, so it must outlive Invoke.
        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS params{rgvarg.data(), nullptr, static_cast<UINT>(a.size()), 0};
        // The name lookup does not tell a method from a readable property, so both flags are
        // offered and the object takes the one that fits.
        WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
        if (a.size() == 1 && HasPut(object, id)) {
          flags = DISPATCH_PROPERTYPUT;
          params.rgdispidNamedArgs = &putId;
          params.cNamedArgs = 1;
        }
        // UINT_MAX marks "not set". Invoke writes an index only for some errors, and 0 is a valid
        // index, so it could not serve as the marker.
        argErr = UINT_MAX;
        hr = object->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, &argErr);
        if (argErr != UINT_MAX && argErr < a.size()) {
          hasArgErr = true;
          // With three arguments, rgvarg index 0 is the last one: 3 - 1 - 0 = 2, which
          // ReportFailure receives as 2 + 1 and prints as argument 3.
          argErr = static_cast<UINT>(a.size() - 1 - argErr);  // back to command-line order
        }
      }
    }
    if (FAILED(hr)) status = 1;
    if (json) {
      std::string line = "{\"hresult\":" + std::to_string(hr) + ",\"result\":" + JsonValue(result) +
                         ",\"byref\":[";
      bool first = true;
      for (Argument& a : args[c]) {
        // An argument without a target was not passed by reference and gets no entry, so "byref"
        // is shorter than the argument list when forms are mixed.
        if (!a.target) continue;
        line += (first ? "" : ",") + JsonValue(*a.target);
        first = false;
      }
      line += "]}\n";
      text.Write(line.data(), line.size());
    } else {
      if (FAILED(created)) {
        // The object is what failed, not the method: named once, with the reason.
        ReportFailure(progid, hr, 0, false);
        if (c == 0) ReportCreationFailure(progid, created);
      } else if (FAILED(hr)) {
        ReportFailure(calls[c].method, hr, argErr + 1, hasArgErr);
      }
      // Runs after a failure as well; a result that is still VT_EMPTY prints nothing. The
      // by-reference values follow in command-line order.
      PrintPlain(result, text, bytesOut);
      for (Argument& a : args[c])
        if (a.target) PrintPlain(*a.target, text, bytesOut);
    }
    // Sends this call's text out before the next call starts, which may take long. A write error
    // is remembered by the sink and picked up by the last Flush below.
    text.Flush();
    // The last result goes with the process, which ends next: a result of a million
    // strings is not freed one by one (a sanitized build frees it, so that leaks stay
    // visible).
    if (c + 1 < calls.size() || kFreeLastResult) VariantClear(&result);
  }
  if (object) object->Release();
  if (!text.Flush()) status = 1;
  if (file) {
    bool written = file->Flush();
    int fd = file->Descriptor();
    // The sink's destructor flushes but does not close, so the sink has to go while the descriptor
    // is still open.
    file.reset();
    // close stands first in the condition so that it runs even when the flush has failed; it can
    // also report a delayed write error itself.
    if (close(fd) != 0 || !written) {
      fprintf(stderr, "yorozu: cannot write %s\n", outPath);
      status = 1;
    }
  }
  return status;
}

// The by-reference bit is masked off here; CommandMethods adds the "*" itself.
const char* TypeName(VARTYPE vt) {
  switch (vt & ~VT_BYREF) {
    case VT_BSTR: return "BSTR";
    case VT_I4: return "long";
    case VT_VARIANT: return "VARIANT";
    case VT_VOID: return "void";
    default: return "?";
  }
}

// Lets callers pass a null BSTR, which a type library may return for an absent name or help text.
std::string Text(BSTR b) { return b ? BstrToUtf8(b, SysStringLen(b)) : std::string(); }

int CommandMethods(int argc, char** argv) {
  if (argc != 1 && argc != 2) return Usage("methods takes a ProgID and optionally a method");
  const char* only = argc == 2 ? argv[1] : nullptr;
  bool found = false;
  IDispatch* object = nullptr;
  HRESULT hr = CreateObject(argv[0], &object);
  ITypeInfo* info = nullptr;
  // Each step runs only if the one before succeeded, so a single branch handles failure; the
  // pointers still null there show how far it got.
  if (SUCCEEDED(hr)) hr = object->GetTypeInfo(0, 0, &info);
  TYPEATTR* attr = nullptr;
  if (SUCCEEDED(hr)) hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) {
    ReportFailure(argv[0], hr, 0, false);
    // A null object means that creation itself failed; with an object in hand the type information
    // is at fault and the creation reason would mislead.
    if (!object) ReportCreationFailure(argv[0], hr);
    if (info) info->Release();
    if (object) object->Release();
    return 1;
  }
  BSTR name = nullptr, help = nullptr;
  // Member id -1 asks for the documentation of the interface itself instead of one of its members.
  info->GetDocumentation(-1, &name, &help, nullptr, nullptr);
  // Room for 32 hexadecimal digits, 4 hyphens, 2 braces and the terminating null.
  char guid[39];
  GuidToString(attr->guid, guid);
  printf("%s %s %s\n", Text(name).c_str(), guid, Text(help).c_str());
  SysFreeString(name);
  SysFreeString(help);
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    // GetNames puts the member's name first and its parameters after it, so 17 slots hold 16
    // parameters. Zeroing keeps Text(names[0]) valid if the call fills nothing.
    BSTR names[17] = {};
    UINT count = 0;
    info->GetNames(f->memid, names, 17, &count);
    if (only && strcasecmp(Text(names[0]).c_str(), only) != 0) {
      for (UINT k = 0; k < count; ++k) SysFreeString(names[k]);
      info->ReleaseFuncDesc(f);
      continue;
    }
    found = true;
    const char* kind = f->invkind == INVOKE_PROPERTYGET   ? "get"
                       : f->invkind == INVOKE_PROPERTYPUT ? "put"
                                                          : "method";
    std::string line = std::to_string(f->memid) + "\t" + kind + "\t" + Text(names[0]) + "(";
    for (SHORT p = 0; p < f->cParams; ++p) {
      const ELEMDESC& e = f->lprgelemdescParam[p];
      USHORT fl = e.paramdesc.wParamFlags;
      if (p) line += ", ";
      // Both flags are tested before [out] alone, or an [in,out] parameter would be shown as
      // [out].
      if ((fl & PARAMFLAG_FIN) && (fl & PARAMFLAG_FOUT)) line += "[in,out] ";
      else if (fl & PARAMFLAG_FOUT) line += "[out] ";
      else if (fl & PARAMFLAG_FOPT) line += "[optional] ";
      line += std::string(TypeName(e.tdesc.vt)) + ((e.tdesc.vt & VT_BYREF) ? "* " : " ");
      // The value of a property put has no name of its own: with count 1 and p 0, 0 + 1 < 1 is
      // false and "value" is printed.
      line += (static_cast<UINT>(p) + 1 < count) ? Text(names[p + 1]) : "value";
      if ((fl & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex) {
        const VARIANT& d = e.paramdesc.pparamdescex->varDefaultValue;
        line += d.vt == VT_BSTR ? " = \"\"" : " = " + std::to_string(d.lVal);
      }
    }
    line += ")";
    if (f->elemdescFunc.tdesc.vt != VT_VOID) line += std::string(" -> ") + TypeName(f->elemdescFunc.tdesc.vt);
    BSTR doc = nullptr;
    info->GetDocumentation(f->memid, nullptr, &doc, nullptr, nullptr);
    // Properties share a DISPID; their help string names the property.
    line += "\t" + Text(doc);
    SysFreeString(doc);
    for (UINT k = 0; k < count; ++k) SysFreeString(names[k]);
    printf("%s\n", line.c_str());
    info->ReleaseFuncDesc(f);
  }
  info->ReleaseTypeAttr(attr);
  info->Release();
  object->Release();
  if (only && !found) {
    fprintf(stderr, "yorozu: %s has no method %s\n", argv[0], only);
    return 1;
  }
  if (only) {
    // Reached only after the type information has confirmed the method. The notes are static text,
    // so nothing is freed, and null means there are none.
    if (const char* notes = MethodNotes(argv[0], only)) fputs(notes, stdout);
  }
  return 0;
}

// The component beside this program, or in ../lib/yorozu/ after installation.
std::string DefaultLibrary() {
  char self[PATH_MAX];
  // readlink does not add a terminating null; one byte is held back for the one stored below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libyorozu.so";
  self[n] = 0;
  std::string dir = DirectoryOf(self);
  for (const char* rel : {"libyorozu.so", "../lib/yorozu/libyorozu.so"}) {
    // There is no separator between the two parts, so this relies on DirectoryOf returning a path
    // that ends in a slash.
    std::string p = dir + rel;
    if (access(p.c_str(), R_OK) == 0) return p;
  }
  // Neither place has a readable library; naming the first lets the later load error show a
  // definite path.
  return dir + "libyorozu.so";
}

int CommandRegister(int argc, char** argv, bool reg) {
  // Recognised for register alone; after unregister the word is taken as the library's name.
  bool force = reg && argc > 0 && strcmp(argv[0], "--force") == 0;
  if (force) {
    --argc;
    ++argv;
  }
  if (argc > 1) return Usage("register takes at most one library");
  std::string path = argc == 1 ? argv[0] : DefaultLibrary();
  // Resolves symbolic links and relative parts. If that fails, the name goes to the loader as
  // given. realpath allocates its result, hence the free.
  if (char* real = realpath(path.c_str(), nullptr)) {
    path = real;
    free(real);
  }
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    fprintf(stderr, "yorozu: cannot load %s\n", path.c_str());
    return 1;
  }
  using Fn = HRESULT (*)();
  auto fn = reinterpret_cast<Fn>(GetProcAddress(module, reg ? "DllRegisterServer" : "DllUnregisterServer"));
  if (!fn) {
    fprintf(stderr, "yorozu: %s is not a registrable component\n", path.c_str());
    return 1;
  }
  // Comes after the library has loaded and its entry point is found, so a wrong LIBRARY leaves the
  // registry file where it is.
  if (force) {
    std::string aside;
    HRESULT moved = RegistrySetAsideDamaged(&aside);
    if (FAILED(moved)) {
      fprintf(stderr, "yorozu: cannot move the damaged %s aside\n", RegistryPath().c_str());
      return 1;
    }
    // S_OK alone means that a file was moved; other success codes pass silently.
    if (moved == S_OK) fprintf(stderr, "yorozu: the damaged registry file was kept as %s\n", aside.c_str());
  }
  HRESULT hr = fn();
  if (FAILED(hr)) {
    ReportFailure(reg ? "register" : "unregister", hr, 0, false);
    return 1;
  }
  printf("%s %s in %s\n", reg ? "registered" : "unregistered", path.c_str(), RegistryPath().c_str());
  return 0;
}

}  // namespace

int CommandDebugConsole(int argc, char** argv);  // debug_console.cc

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs(kSynopsis, stderr);
    return kUsage;
  }
  std::string command = argv[1];
  if (command == "call") {
    // One call holds a few large texts in turn (the argument's bytes, its string, the
    // method's copies, the result, the output): blocks below 32 MB (the most the C
    // library allows) come from the heap, where a freed one is reused by the next
    // instead of each being mapped and zeroed afresh by the system. The process ends
    // after its calls, so what the heap keeps meanwhile is bounded by them.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Up to 256 MB of free space at the top of the heap is kept instead of being handed back after
    // each large free.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return CommandCall(argc - 2, argv + 2);
  }
  if (command == "methods") return CommandMethods(argc - 2, argv + 2);
  if (command == "register") return CommandRegister(argc - 2, argv + 2, true);
  if (command == "unregister") return CommandRegister(argc - 2, argv + 2, false);
  if (command == "debug-console") return CommandDebugConsole(argc - 2, argv + 2);
  if (command == "-h" || command == "--help" || command == "help") {
    fputs(kSynopsis, stdout);
    fputs(kHelp, stdout);
    return 0;
  }
  if (command == "--version" || command == "version") {
    printf("yorozu %s\n", YOROZU_VERSION);
    return 0;
  }
  // The temporary string lives until the whole expression ends, so the pointer stays valid
  // throughout Usage.
  return Usage(("unknown command: " + command).c_str());
}
