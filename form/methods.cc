// The form methods of the main object: Form, FormFileName, FormFileSize, FormSaveAs and
// FormBinary read fields and uploaded files out of a multipart/form-data body (a byte
// array) through the parser (form/parser.h) and the upload directory
// (form/directory.h). The parser keeps the delimiter offsets it finds in the object's
// FormOffsetCache, so a series of calls on one body scans it once.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/boundary.h"
#include "core/cstr.h"
#include "core/objects.h"
#include "form/directory.h"
#include "form/parser.h"
#include "kconv/convert.h"
#include "platform/fileapi.h"
#include "platform/owned.h"

namespace {

// The BSTR of text bytes sent in the kanji code `type`: 1-5 convert them to Shift_JIS
// first, anything else leaves them to the code page. The text ends at its first NUL.
BSTR ResultText(const char* text, size_t size, LONG type, UINT codepage) {
  if (type >= 1 && type <= 5 && size > 0) {
    size_t converted = 0;
    std::unique_ptr<char[]> sjis = ConvertCode(text, size, static_cast<int>(type), 1, &converted, codepage);
    if (!sjis) throw std::bad_alloc();
    return NarrowPieceToBstr(sjis.get(), converted, codepage);
  }
  return NarrowPieceToBstr(text, size, codepage);
}

// Creates (or replaces) path and writes the bytes with one write: the count written,
// -3 when the file cannot be created, -4 when it cannot be written.
LONG WriteWhole(const char* path, const BYTE* data, size_t size, DWORD flags) {
  UniqueHandle h(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | flags, nullptr));
  if (!h.valid()) return -3;
  DWORD written = 0;
  BOOL ok = WriteFile(h.get(), data, static_cast<DWORD>(size), &written, nullptr);
  if (!ok || written != size) return -4;
  return static_cast<LONG>(written);
}

}  // namespace

HRESULT Yorozu::Form(VARIANT array, BSTR formname, LONG type, BSTR* pVal) {
  UINT cp = CodePageValue();
  const BYTE* body;
  size_t n = VariantBytes(array, &body);
  if (!n) {
    *pVal = NarrowToBstr("", cp);
    return S_OK;
  }
  NarrowArg name(formname, cp);
  FormParser parser(body, n, &FormOffsetsOf(*this));
  FormPart first, part;
  if (!parser.NextValue(name.text(), name.size(), &first)) {
    *pVal = NarrowToBstr("", cp);
    return S_OK;
  }
  const char* value = reinterpret_cast<const char*>(body + first.content);
  if (!parser.NextValue(name.text(), name.size(), &part)) {
    // One value: straight from the body, without a copy.
    *pVal = ResultText(value, static_cast<size_t>(first.length), type, cp);
    return S_OK;
  }
  CStr values;
  values.Append(value, static_cast<size_t>(first.length));
  do {
    values.AppendChar('\t');
    values.Append(body + part.content, static_cast<size_t>(part.length));
  } while (parser.NextValue(name.text(), name.size(), &part));
  *pVal = ResultText(values.data(), values.length(), type, cp);
  return S_OK;
}

HRESULT Yorozu::FormFileName(VARIANT array, BSTR formname, LONG type, BSTR* pVal) {
  UINT cp = CodePageValue();
  const BYTE* body;
  size_t n = VariantBytes(array, &body);
  if (!n) {
    *pVal = NarrowToBstr("", cp);
    return S_OK;
  }
  NarrowArg name(formname, cp);
  char fileName[kUploadNameSize];

  if (name.text()[0] == '*') {
    // Every file of the upload directory: last components, each followed by a TAB.
    UploadDirectory dir;
    CStr names;
    if (FindDirectory(body, n, &dir)) {
      LONG files, total;
      DirectoryRecord(body, dir, 0, &files, &total);
      LONG records = std::min(files, DirectoryFileRecords(dir));
      for (LONG k = 1; k <= records; ++k) {
        LONG offset, size;
        DirectoryRecord(body, dir, k, &offset, &size);
        if (!RecordInBody(offset, size, n) || !UploadFileName(body, n, offset, fileName)) continue;
        names.Append(LastComponent(fileName));
        names.AppendChar('\t');
      }
    }
    *pVal = ResultText(names.data(), names.length(), type, cp);
    return S_OK;
  }

  LONG size;
  LONG offset = DirectoryLookup(body, n, name.text(), name.size(), &size);
  if (offset > 0 && UploadFileName(body, n, offset, fileName)) {
    *pVal = ResultText(fileName, strlen(fileName), type, cp);
    return S_OK;
  }
  FormParser parser(body, n, &FormOffsetsOf(*this));
  FormPart part;
  size_t length = 0;
  const char* sent = parser.FileOf(name.text(), name.size(), &part) ? parser.FileName(part, &length) : "";
  *pVal = ResultText(sent, length, type, cp);
  return S_OK;
}

HRESULT Yorozu::FormFileSize(VARIANT array, BSTR formname, LONG* pVal) {
  UINT cp = CodePageValue();
  const BYTE* body;
  size_t n = VariantBytes(array, &body);
  *pVal = -1;
  if (!n) return S_OK;
  NarrowArg name(formname, cp);
  if (name.text()[0] == '*') {
    UploadDirectory dir;
    if (FindDirectory(body, n, &dir)) {
      LONG files;
      DirectoryRecord(body, dir, 0, &files, pVal);
    }
    return S_OK;
  }
  LONG size;
  if (DirectoryLookup(body, n, name.text(), name.size(), &size) > 0) {
    *pVal = size;
    return S_OK;
  }
  FormParser parser(body, n, &FormOffsetsOf(*this));
  FormPart part;
  if (parser.FileOf(name.text(), name.size(), &part)) *pVal = part.length;
  return S_OK;
}

HRESULT Yorozu::FormSaveAs(VARIANT array, BSTR formname, BSTR fpath, LONG* pVal) {
  UINT cp = CodePageValue();
  const BYTE* body;
  size_t n = VariantBytes(array, &body);
  if (!n) {
    *pVal = -1;
    return S_OK;
  }
  NarrowArg name(formname, cp);
  NarrowArg path(fpath, cp);

  if (name.text()[0] == '*') {
    // Every file of the upload directory into the directory fpath. The names come from
    // the client: only their last component is used, and a record whose name is unusable
    // or whose data lies beyond the body is skipped.
    UploadDirectory dir;
    if (!FindDirectory(body, n, &dir)) {
      *pVal = -2;
      return S_OK;
    }
    LONG files, total;
    DirectoryRecord(body, dir, 0, &files, &total);
    LONG records = std::min(files, DirectoryFileRecords(dir));
    char fileName[kUploadNameSize];
    char target[kUploadPathSize];
    for (LONG k = 1; k <= records; ++k) {
      LONG offset, size;
      DirectoryRecord(body, dir, k, &offset, &size);
      if (!RecordInBody(offset, size, n) || !UploadFileName(body, n, offset, fileName) ||
          !UploadTarget(path.text(), fileName, target))
        continue;
      // A symbolic link of that name is not followed out of the directory.
      LONG r = WriteWhole(target, body + offset, static_cast<size_t>(size), FILE_FLAG_OPEN_REPARSE_POINT);
      if (r < 0) {
        *pVal = r;
        return S_OK;
      }
    }
    *pVal = files;
    return S_OK;
  }

  const BYTE* data = nullptr;
  size_t size = 0;
  LONG recordSize;
  LONG offset = DirectoryLookup(body, n, name.text(), name.size(), &recordSize);
  if (offset > 0 && RecordInBody(offset, recordSize, n)) {
    data = body + offset;
    size = static_cast<size_t>(recordSize);
  } else {
    FormParser parser(body, n, &FormOffsetsOf(*this));
    FormPart part;
    if (parser.FileOf(name.text(), name.size(), &part)) {
      data = body + part.content;
      size = static_cast<size_t>(part.length);
    }
  }
  if (!data || size == 0) {
    *pVal = -2;
    return S_OK;
  }
  *pVal = WriteWhole(path.text(), data, size, 0);
  return S_OK;
}

HRESULT Yorozu::FormBinary(VARIANT array, BSTR formname, VARIANT* pVal) {
  UINT cp = CodePageValue();
  const BYTE* body;
  size_t n = VariantBytes(array, &body);
  if (!n) {
    ErrorTextResult(pVal, "not array", cp);
    return S_OK;
  }
  NarrowArg name(formname, cp);
  LONG size;
  LONG offset = DirectoryLookup(body, n, name.text(), name.size(), &size);
  if (offset > 0 && RecordInBody(offset, size, n)) return ByteArrayResult(pVal, body + offset, static_cast<size_t>(size));
  FormParser parser(body, n, &FormOffsetsOf(*this));
  FormPart part;
  if (!parser.FindPart(name.text(), name.size(), 0, &part)) {
    ErrorTextResult(pVal, "not form data", cp);
    return S_OK;
  }
  return ByteArrayResult(pVal, body + part.content, static_cast<size_t>(part.length));
}
