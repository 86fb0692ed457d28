// The HRESULT texts (see hresult_text.h).
#include "platform/hresult_text.h"

// Maps an HRESULT to a fixed English text through a single switch on the whole value. Each branch
// returns a string literal, so the pointer stays valid for the whole run, the caller must not free
// it, and threads can call this at the same time. A code that is not listed gives an empty string
// rather than null, so the result can be printed without a null check, but a caller that wants to
// show something for an unknown code has to test for the empty text.
const char* HresultText(HRESULT hr) {
  // Case labels must differ in value: a second name for a code already listed does not compile.
  switch (hr) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    // From here on the name ends at the first colon, so a caller can cut the text there.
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
    case CO_E_CLASSSTRING: return "CO_E_CLASSSTRING: not a valid ProgID or CLSID (malformed or too long)";
    case CO_E_DLLNOTFOUND: return "CO_E_DLLNOTFOUND: the registered library cannot be loaded";
    case CO_E_ERRORINDLL: return "CO_E_ERRORINDLL: the registered library is not a component";
    case DISP_E_UNKNOWNINTERFACE: return "DISP_E_UNKNOWNINTERFACE: unknown interface";
    case DISP_E_MEMBERNOTFOUND: return "DISP_E_MEMBERNOTFOUND: member not found";
    case DISP_E_PARAMNOTFOUND: return "DISP_E_PARAMNOTFOUND: parameter not found";
    case DISP_E_TYPEMISMATCH: return "DISP_E_TYPEMISMATCH: type mismatch";
    case DISP_E_UNKNOWNNAME: return "DISP_E_UNKNOWNNAME: no such method or property";
    case DISP_E_NONAMEDARGS: return "DISP_E_NONAMEDARGS: no named arguments";
    case DISP_E_BADVARTYPE: return "DISP_E_BADVARTYPE: bad variable type";
    case DISP_E_EXCEPTION: return "DISP_E_EXCEPTION: exception occurred";
    case DISP_E_OVERFLOW: return "DISP_E_OVERFLOW: out of present range";
    case DISP_E_BADINDEX: return "DISP_E_BADINDEX: invalid index";
    case DISP_E_BADPARAMCOUNT: return "DISP_E_BADPARAMCOUNT: wrong number of arguments";
    case DISP_E_PARAMNOTOPTIONAL: return "DISP_E_PARAMNOTOPTIONAL: parameter not optional";
    // Success codes other than S_OK and S_FALSE also land here, so an empty text does not by
    // itself mean failure.
    default: return "";
  }
}
