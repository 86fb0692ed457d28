// Kconv and KconvFile: kanji code conversion of a string or byte array, and of a file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/boundary.h"
#include "core/objects.h"
#include "kconv/convert.h"
#include "kconv/detect.h"
#include "kconv/pieces.h"
#include "platform/fileapi.h"
#include "platform/filetype.h"
#include "platform/hugepages.h"
#include "platform/library.h"
#include "platform/oleauto.h"
#include "platform/owned.h"
#include "platform/tempfile.h"

namespace {

// Results of KconvFile.
constexpr LONG kBadArgument = -1;
constexpr LONG kCannotOpen = -2;
constexpr LONG kTooShort = -3;
constexpr LONG kCannotMap = -4;
constexpr LONG kCannotView = -5;
constexpr LONG kCannotCreate = -6;
constexpr LONG kNoMemory = -7;
constexpr LONG kCannotWrite = -8;

// The largest count a long result can report.
constexpr uint64_t kMaxCount = 0x7FFFFFFF;

HRESULT EmptyString(VARIANT* out) {
  out->vt = VT_BSTR;
  out->bstrVal = SysAllocString(OLESTR(""));
  return S_OK;
}

// The input file, its mapping and its view; all closed when it ends.
struct InputFile {
  UniqueHandle file;
  UniqueHandle mapping;
  const void* view = nullptr;
  size_t size = 0;

  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (view) UnmapViewOfFile(view);  // then the mapping and the file close, as members go
  }

  // 0, or the result of KconvFile that tells why the file cannot be read.
  LONG Open(const char* path) {
    file.reset(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return kCannotOpen;
    DWORD high = 0;
    const DWORD low = GetFileSize(file.get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return kCannotMap;
    const uint64_t bytes = static_cast<uint64_t>(high) << 32 | low;
    if (bytes < 2) return kTooShort;
    // A file the count result could not describe is refused like one that cannot be
    // mapped, rather than read in part.
    if (bytes > kMaxCount) return kCannotMap;
    size = static_cast<size_t>(bytes);
    mapping.reset(CreateFileMappingA(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.valid()) return kCannotMap;
    view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (!view) return kCannotView;
    return 0;
  }
};

// The output file. An existing file is opened without truncating it, so that it keeps
// its contents until the converted bytes are ready, then replaced in one write; a file
// this call created may instead be written in pieces as they are converted. On failure, a file that this call created is removed, and so is an existing
// regular file left partly written; other files (a device, a pipe) are never removed.
class ReplacedFile {
 public:
  explicit ReplacedFile(const char* path) : path_(path) {}
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  bool Open() {
    file_.reset(CreateFileA(path_, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file_.valid()) {
      created_ = true;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    file_.reset(CreateFileA(path_, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    regular_ = file_.valid() && GetFileType(file_.get()) == FILE_TYPE_DISK;
    return file_.valid();
  }

  // Replaces the contents with bytes[0..n); false when that fails.
  bool Write(const char* bytes, size_t n) {
    const bool regular = GetFileType(file_.get()) == FILE_TYPE_DISK;
    if (regular && !(SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(file_.get()))) {
      Abandon(false);
      return false;
    }
    DWORD written = 0;
    if (!WriteFile(file_.get(), bytes, static_cast<DWORD>(n), &written, nullptr) || written != n) {
      Abandon(regular);
      return false;
    }
    return true;
  }

  // True when this call created the file: nothing of what it held can be lost, so the
  // output may be written in pieces (Append) as it is converted.
  bool created() const { return created_; }
  // True for a file on disk (not a device or a pipe).
  bool regular() const { return created_ || regular_; }

  // Replaces the contents with those of the file `from`, read from its start a piece at
  // a time: written over the old ones, then cut at their end (cheaper than emptying the
  // file first); the file keeps its identity (inode, owner, mode). 0, or the result of
  // KconvFile on failure (a file left partly written is removed).
  LONG CopyFrom(HANDLE from) {
    constexpr DWORD kCopy = 1 << 20;
    if (SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN) != 0) {
      Abandon(false);
      return kCannotWrite;
    }
    // Written straight from a view of the file, a piece at a time (its pages dropped as
    // they are done with): one copy of the bytes, not two through a buffer.
    DWORD high = 0;
    const DWORD low = GetFileSize(from, &high);
    const uint64_t size = static_cast<uint64_t>(high) << 32 | low;
    if (low != INVALID_FILE_SIZE && size > 0 && size <= kMaxCount) {
      UniqueHandle mapping(CreateFileMappingA(from, nullptr, PAGE_READONLY, 0, 0, nullptr));
      const char* view =
          mapping.valid() ? static_cast<const char*>(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0)) : nullptr;
      if (view) {
        bool ok = true;
        for (size_t at = 0; ok && at < size; at += kCopy) {
          const size_t n = std::min<size_t>(kCopy, size - at);
          ok = Append(view + at, n);  // removes the file on failure
          DropViewPages(view + at, n);
        }
        UnmapViewOfFile(view);
        if (!ok) return kCannotWrite;
        if (!SetEndOfFile(file_.get())) {
          Abandon(true);
          return kCannotWrite;
        }
        return 0;
      }
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopy]);
    if (!buffer) return kNoMemory;
    if (SetFilePointer(from, 0, nullptr, FILE_BEGIN) != 0) return kCannotWrite;
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(from, buffer.get(), kCopy, &got, nullptr)) {
        Abandon(true);
        return kCannotWrite;
      }
      if (got == 0) break;
      if (!Append(buffer.get(), got)) return kCannotWrite;
    }
    if (!SetEndOfFile(file_.get())) {
      Abandon(true);
      return kCannotWrite;
    }
    return 0;
  }

  // Writes bytes[0..n) after what this call wrote before into the file it created;
  // removes the file and returns false when that fails.
  bool Append(const char* bytes, size_t n) {
    DWORD written = 0;
    if (!WriteFile(file_.get(), bytes, static_cast<DWORD>(n), &written, nullptr) || written != n) {
      Abandon(true);
      return false;
    }
    return true;
  }

  // Gives up on the file: removes it when this call created it or left it changed (a
  // device is never removed).
  void Abandon(bool changed) {
    file_.reset();
    if (created_ || (changed && regular_)) DeleteFileA(path_);
  }

 private:
  const char* path_;
  UniqueHandle file_;
  bool created_ = false;
  bool regular_ = false;  // an existing file on disk
};

// A new file beside an existing output file (in its directory, so on its file system),
// that the converted pieces go into while the output keeps its contents; removed when
// it ends.
class SideFile {
 public:
  SideFile() = default;
  SideFile(const SideFile&) = delete;
  SideFile& operator=(const SideFile&) = delete;
  ~SideFile() {
    file_.reset();
    if (!name_.empty()) DeleteFileA(name_.c_str());
  }

  // Creates it beside the file at path; false when it cannot be had.
  bool Create(const char* path) {
    std::string dir = DirectoryOf(path);
    if (dir.empty()) dir = "./";
    std::string name(dir.size() + 32, '\0');
    if (!GetTempFileNameA(dir.c_str(), "yzk", 0, name.data(), static_cast<DWORD>(name.size()))) return false;
    name_ = name.c_str();
    file_.reset(CreateFileA(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    return file_.valid();
  }
  HANDLE get() const { return file_.get(); }

  bool Append(const char* bytes, size_t n) {
    DWORD written = 0;
    return WriteFile(file_.get(), bytes, static_cast<DWORD>(n), &written, nullptr) && written == n;
  }
  void Abandon(bool) {}  // removed when it ends

 private:
  std::string name_;
  UniqueHandle file_;
};

// Input converted a piece at a time, about 1 MB (kconv/pieces.h): each piece converts
// to exactly its share of the whole. A piece without a place to cut is read again,
// twice as long.
constexpr size_t kPiece = size_t{1} << 20;

// Converts the input into a file this call created (the output, or the file beside it),
// piece by piece: the result of KconvFile.
template <typename Out>
LONG ConvertPieces(const char* view, size_t size, int from, int to, Out& out, UINT codepage) {
  uint64_t total = 0;
  PieceConverter converter(from, to, codepage);
  size_t piece = kPiece;
  size_t dropped = 0;
  for (size_t at = 0; at < size;) {
    // The rest in one piece when it is short.
    const size_t n = size - at <= piece + piece / 2 ? size - at : piece;
    const bool last = at + n == size;
    size_t used = n;
    bool ended = false;
    if (from == to) {
      if (!out.Append(view + at, n)) return kCannotWrite;
      total += n;
    } else {
      PieceConverter::Piece p = converter.Convert(view + at, n, last);
      if (p.noMemory || total + p.length > kMaxCount) {
        out.Abandon(true);
        return kNoMemory;
      }
      if (p.used == 0 && !last) {
        piece *= 2;
        continue;
      }
      if (!out.Append(p.bytes.get(), p.length)) return kCannotWrite;
      total += p.length;
      used = p.used;
      ended = p.ended;
    }
    // The pages read so far leave the process, so that its memory stays near one piece
    // (from a multiple of 64 KiB, a multiple of the page size, at or before where the
    // last drop ended: a page a cut falls into goes with the next piece).
    DropViewPages(view + dropped, at + used - dropped);
    dropped = (at + used) - (at + used) % (size_t{64} << 10);
    at += used;
    piece = kPiece;
    if (ended) break;
  }
  return static_cast<LONG>(total);
}

LONG ConvertFile(const char* inPath, const char* outPath, LONG outtype, LONG intype,
                 UINT codepage) {
  InputFile in;
  if (LONG failed = in.Open(inPath)) return failed;
  const char* view = static_cast<const char*>(in.view);
  if (outtype == kCodeDetect) return DetectCodeOfView(view, in.size);

  ReplacedFile out(outPath);
  if (!out.Open()) return kCannotCreate;
  int from = intype;
  if (from == kCodeDetect) {
    from = DetectCode(view, in.size);
    if (from == kCodeDetect) from = kCodeSjis;  // ASCII is taken as Shift_JIS
  }
  // A new file, or a device (the null device), holds nothing to keep.
  if (out.created() || !out.regular()) return ConvertPieces(view, in.size, from, outtype, out, codepage);
  // An existing file keeps its contents until the whole input is converted: into a
  // file beside it first, whose bytes then replace its own. When that file cannot be
  // had or written, the conversion goes the whole way in memory instead.
  SideFile side;
  if (side.Create(outPath)) {
    const LONG n = ConvertPieces(view, in.size, from, outtype, side, codepage);
    if (n != kCannotWrite) {
      if (n < 0) return n;
      const LONG failed = out.CopyFrom(side.get());
      return failed ? failed : n;
    }
  }
  size_t length = 0;
  std::unique_ptr<char[]> converted = ConvertCode(view, in.size, intype, outtype, &length, codepage);
  if (!converted || length > kMaxCount) {
    out.Abandon(false);
    return kNoMemory;
  }
  if (!out.Write(converted.get(), length)) return kCannotWrite;
  return static_cast<LONG>(length);
}

}  // namespace

HRESULT Yorozu::KconvFile(BSTR infile, BSTR outfile, LONG outtype, LONG intype, LONG* pVal) {
  const UINT codepage = CodePageValue();
  NarrowArg in(infile, codepage);
  NarrowArg out(outfile, codepage);
  if (intype < 0 || intype > 5 || outtype < 0 || outtype > 5 || in.isNull() || out.isNull()) {
    *pVal = kBadArgument;
    return S_OK;
  }
  *pVal = ConvertFile(in.get(), out.get(), outtype, intype, codepage);
  return S_OK;
}

HRESULT Yorozu::Kconv(VARIANT indata, LONG outtype, LONG intype, VARIANT* pVal) {
  const VARIANT* v = &indata;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  // Outtype 4 asks for a string of the text, 6 for a string of the JIS bytes.
  const int target = outtype == 4 ? int{kCodeSjis} : outtype == 6 ? int{kCodeJis} : static_cast<int>(outtype);
  const UINT codepage = CodePageValue();

  std::unique_ptr<char[]> converted;
  size_t length = 0;
  if (v->vt & VT_ARRAY) {
    const BYTE* data = nullptr;
    const size_t count = VariantBytes(*v, &data);
    if (count == 0) return EmptyString(pVal);
    if (outtype == 0) {
      pVal->vt = VT_I4;
      pVal->lVal = DetectCode(reinterpret_cast<const char*>(data), count);
      return S_OK;
    }
    converted = ConvertCode(reinterpret_cast<const char*>(data), count, intype, target, &length,
                            codepage);
  } else if (v->vt == VT_BSTR) {
    if (outtype == 0) {  // a string is UTF-16 already
      pVal->vt = VT_I4;
      pVal->lVal = kCodeUtf16;
      return S_OK;
    }
    // A string is Shift_JIS text in the code page, or JIS text held one byte a character.
    NarrowArg text(v->bstrVal, codepage);
    converted = ConvertCode(text.text(), text.size(), intype == 6 ? kCodeJis : kCodeSjis, target,
                            &length, codepage);
  } else {
    return EmptyString(pVal);
  }

  if (outtype == 4 || outtype == 6) {
    pVal->vt = VT_BSTR;
    pVal->bstrVal = NarrowToBstr(converted ? converted.get() : "", codepage);
    return S_OK;
  }
  if (!converted) return EmptyString(pVal);
  return ByteArrayResult(pVal, converted.get(), length);
}
