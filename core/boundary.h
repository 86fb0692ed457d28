// The string and array boundary: how every method turns its BSTR and VARIANT arguments
// into multibyte text and bytes (core/arguments.cc), and its results back into BSTRs
// and arrays (core/results.cc).
//
// The conversion code page is the main object's CodePage, or GetACP() for the socket
// and FTP objects. Text stops at the first NUL unit of a BSTR and never runs past its
// length (SysStringLen: the whole units of its byte length). Storage is sized for the
// code page (up to three bytes a UTF-16 unit for UTF-8 and EUC-JP), so a conversion
// never runs short of room; a code page that names no conversion gives the empty text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/oleauto.h"

#pragma GCC visibility push(default)  // offered to other folders (cmake/yorozu.cmake)

// Inline argument conversion: the multibyte text of a BSTR argument, for the call.
// Small arguments live in the object itself (on the caller's stack), larger ones on the
// heap, so that no argument can overflow the stack, and those of megabytes in memory
// mapped for the call.
class NarrowArg {
 public:
  NarrowArg(BSTR s, UINT codepage);
  ~NarrowArg();
  NarrowArg(const NarrowArg&) = delete;
  NarrowArg& operator=(const NarrowArg&) = delete;

  // Null when the BSTR was null ("no string"); else NUL-terminated text.
  char* get() { return null_ ? nullptr : data_; }
  // Never null: the empty text for a null BSTR.
  char* text() { return data_; }
  // Bytes of text, without the NUL.
  size_t size() const { return size_; }
  bool isNull() const { return null_; }

 private:
  char small_[256];
  char* data_ = small_;
  size_t mapped_ = 0;  // bytes of the mapping data_ points at; 0 when it is not one
  size_t size_ = 0;
  bool null_ = false;
};

// The heap multibyte text of a BSTR (the empty text for null), NUL-terminated, owned by
// the caller (free()). Null only when memory cannot be had; *length, when given, gets
// the bytes converted.
char* BstrToHeapNarrow(BSTR s, UINT codepage, size_t* length = nullptr);

// A new BSTR of NUL-terminated multibyte text; the empty BSTR when the code page cannot
// convert it; null only when the BSTR cannot be allocated (no memory, or more text than
// a BSTR holds). Owned by the caller. A method whose result is left null so fails with
// E_OUTOFMEMORY (the forwarding of each vtable entry, platform/dispatch.h).
BSTR NarrowToBstr(const char* text, UINT codepage);
// The same with the system ANSI code page, read at each call.
BSTR NarrowToBstrAcp(const char* text);
// A piece of a larger buffer: up to size bytes, stopping at a NUL as NarrowToBstr does.
BSTR NarrowPieceToBstr(const char* piece, size_t size, UINT codepage);

// The bytes of a VARIANT holding a one-dimensional SAFEARRAY (directly, or inside one
// VT_BYREF|VT_VARIANT): the element count, and *data pointing at the array's storage.
// 0 (and null) when the variant is not such an array, the array is empty, or its
// elements are not single bytes (an array of variants, strings or numbers is refused,
// never read as bytes). The caller's variant keeps the array alive.
size_t VariantBytes(const VARIANT& v, const BYTE** data);

// A piece of multibyte text for a string-array result.
struct TextPiece {
  const char* data;
  size_t size;
};

// A new one-dimensional array of count elements of type vt, lower bound 0, locked,
// with *data its storage. E_OUTOFMEMORY when it cannot be created; the lock's failure
// (the array then destroyed). FinishArrayResult unlocks it into the result.
HRESULT NewLockedArray(VARTYPE vt, size_t count, SAFEARRAY** psa, void** data);
// Unlocks psa and stores it in *out as VT_ARRAY|vt.
void FinishArrayResult(VARIANT* out, VARTYPE vt, SAFEARRAY* psa);
// Unlocks and destroys psa with the elements made so far; returns hr. The one rule of
// an array result: when an element cannot be made (memory runs out), the whole call
// fails with E_OUTOFMEMORY and the result stays empty, never a null element.
HRESULT AbandonArray(SAFEARRAY* psa, HRESULT hr);

// *out = VT_ARRAY|VT_VARIANT of VT_BSTR elements, lower bound 0. E_OUTOFMEMORY when
// the array or one of its strings cannot be made (out stays empty), or the lock's
// failure.
HRESULT StringArrayResult(VARIANT* out, const TextPiece* pieces, size_t count, UINT codepage);
HRESULT StringArrayResult(VARIANT* out, const std::vector<std::string>& items, UINT codepage);
// *out = VT_ARRAY|VT_UI1 holding a copy of the bytes, lower bound 0; same failures.
HRESULT ByteArrayResult(VARIANT* out, const void* data, size_t size);
// *out = VT_BSTR holding the message (an error text in a VARIANT result).
void ErrorTextResult(VARIANT* out, const char* message, UINT codepage);

#pragma GCC visibility pop
