// Basic types, result codes and the thread's last-error value of the platform layer,
// and the text form of GUIDs.
//
// On Windows these are Windows' own (windows.h, ole2.h, oleauto.h): LONG is `long`
// there and DWORD `unsigned long`, both 32 bits. Here LONG is int32_t, never C++ `long`
// (64 bits here), DWORD uint32_t: code that must compile on both sides uses the names,
// never the fixed-width types they stand for.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Sockets, when wanted, come before windows.h (platform/socket.h includes winsock2.h).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

// Macros of windef.h and winbase.h that would rewrite names of ours: the parameter kinds
// of the method tables (platform/dispatch.h), a member named DeleteFile (the ...A form
// would take its place in the dispatch table), the registration's own functions.
#undef IN
#undef OUT
#undef OPTIONAL
#undef DeleteFile
#undef RegisterClass
#undef UnregisterClass

#else  // Linux


using BYTE = uint8_t;
using USHORT = uint16_t;
using WORD = uint16_t;
using SHORT = int16_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using LCID = uint32_t;
using DISPID = int32_t;
using MEMBERID = int32_t;
using WCHAR = char16_t;
using OLECHAR = char16_t;
// A literal of OLECHAR text: OLESTR("abc") is u"abc" here and L"abc" on Windows.
#define OLESTR(s) u##s
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LPOLESTR = char16_t*;
using LPCOLESTR = const char16_t*;
using LPVOID = void*;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;

#ifndef TRUE
// The test on TRUE decides for both names: where TRUE is already defined, FALSE is not defined
// here either.
#define TRUE 1
#define FALSE 0
#endif

// HRESULT values, with their standard numbers.
constexpr HRESULT S_OK = 0;
// A success code despite its name: SUCCEEDED(S_FALSE) holds, so code that must tell it from S_OK
// has to compare the value.
constexpr HRESULT S_FALSE = 1;
// The failure codes have the top bit set, and the cast turns them into negative numbers, which
// SUCCEEDED and FAILED rely on: 0x80004001 becomes -2147467263.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
// Not what HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY) yields: that is 0x80070008, while this one
// carries code 14. A test for one misses the other.
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
// Equal to HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), as 0x57 is 87; E_ACCESSDENIED matches
// ERROR_ACCESS_DENIED, code 5, in the same way.
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = static_cast<HRESULT>(0x80040151);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
// Also serves as a value: a VT_ERROR variant with this scode stands for an omitted optional
// argument, which is what the command-line word ~ produces.
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000F);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);

// Tests the sign only, so positive codes such as S_FALSE count as success.
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }
// Zero stays S_OK, so a caller that fails without setting a last error would report success.
// Otherwise the low 16 bits go under 0x8007: ERROR_FILE_NOT_FOUND, 2, gives 0x80070002.
inline HRESULT HRESULT_FROM_WIN32(DWORD e) {
  return e == 0 ? 0 : static_cast<HRESULT>((e & 0xFFFF) | 0x80070000u);
}

// Win32 error codes that the platform functions leave in the last-error value.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
// The code EEXIST maps to; ERROR_ALREADY_EXISTS is a different number, so a check for one does not
// catch the other.
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// The calling thread's last-error value, as the Win32 functions set it.
DWORD GetLastError();
// The value stays until the same thread sets another; reading it does not reset it. A new thread
// starts at ERROR_SUCCESS.
void SetLastError(DWORD error);
// Maps an errno value to the nearest Win32 error code.
DWORD Win32ErrorFromErrno(int err);

// The members add up to 16 bytes with no padding. In the text form the first three fields print as
// numbers, high digit first, while Data4 prints byte by byte: two bytes in the fourth group and
// six in the last.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

#endif

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; out holds at least 39 bytes.
void GuidToString(const GUID& g, char out[39]);
// Parses the braced form (case-insensitive); false when it is not one.
bool GuidFromString(const char* text, GUID* g);
