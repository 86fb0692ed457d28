// Command-line words to VARIANTs.
#include "programs/yorozu/arguments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/codepage.h"
#include "platform/fileapi.h"
#include "platform/owned.h"

// A read-only view of the whole of a regular file, through the platform's file calls.
struct FileView {
  UniqueHandle file, mapping;
  const char* data = nullptr;
  size_t size = 0;
  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView() {
    if (data) UnmapViewOfFile(data);
  }
};

Argument::Argument() { VariantInit(&value); }

Argument::~Argument() {
  if (view && value.vt == (VT_ARRAY | VT_UI1)) {
    SafeArrayDestroyDescriptor(value.parray);  // the data is the view's
    VariantInit(&value);
  }
  VariantClear(&value);
  if (target) VariantClear(target.get());
}

BSTR Utf8ToBstr(const std::string& text) {
  if (text.size() > 0x7FFFFFF0u) return nullptr;
  int n = text.empty() ? 0
                       : MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (b && n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), b, n);
  return b;
}

namespace {

bool ParseInteger(const std::string& s, long long lo, long long hi, long long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(s.c_str(), &end, 0);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The most a file argument may hold: the size of the largest array a method takes.
constexpr size_t kMaxInput = 0x7FFFFFFF;

// A command-line (UTF-8) path as the ANSI code page spells it for CreateFileA; false
// when the code page cannot spell it exactly.
bool AnsiName(const std::string& path, std::string* name) {
  bool ascii = true;
  for (unsigned char c : path) ascii = ascii && c > 0 && c < 0x80;
  if (ascii) {
    *name = path;
    return true;
  }
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (n <= 0) return false;
  std::basic_string<OLECHAR> wide(static_cast<size_t>(n), 0), back(static_cast<size_t>(n), 0);
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  const int m = WideCharToMultiByte(CP_ACP, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  if (m <= 0) return false;
  name->assign(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), n, name->data(), m, nullptr, nullptr);
  return MultiByteToWideChar(CP_ACP, 0, name->data(), m, back.data(), n) == n && back == wide &&
         name->find('\0') == std::string::npos;
}

// Maps the whole of the file at path when it is a regular file of 1 to kMaxInput bytes:
// its bytes are then read straight from the system's cache of the file, neither copied
// nor held in new memory. False for anything else (standard input, a directory, a
// device, an empty or a /proc file, a name the ANSI code page cannot spell), which the
// caller reads as before.
bool OpenView(const std::string& path, FileView* view) {
  std::string name;
  if (path == "-" || !AnsiName(path, &name)) return false;
  view->file = UniqueHandle(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!view->file.valid()) return false;
  DWORD high = 0;
  const DWORD low = GetFileSize(view->file.get(), &high);
  if (low == INVALID_FILE_SIZE || high != 0 || low == 0 || low > kMaxInput) return false;
  view->mapping = UniqueHandle(CreateFileMappingA(view->file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!view->mapping.valid()) return false;
  view->data = static_cast<const char*>(MapViewOfFile(view->mapping.get(), FILE_MAP_READ, 0, 0, 0));
  view->size = low;
  return view->data != nullptr;
}

// The UTF-16 units of valid UTF-8 text: one for each byte that continues no character
// (is not 10xxxxxx), one more for each lead byte of four (0xF0 and up). Eight bytes at a
// time: a byte's flag is its top bit, the flags summed by one multiplication.
size_t Utf16Units(const char* text, size_t n) {
  constexpr uint64_t kHigh = 0x8080808080808080ull, kSum = 0x0101010101010101ull;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t continuing = 0, four = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    const uint64_t c = w & ~(w << 1) & kHigh;                     // 10xxxxxx
    const uint64_t f = w & (w << 1) & (w << 2) & (w << 3) & kHigh;  // 1111xxxx
    continuing += ((c >> 7) * kSum) >> 56;
    four += ((f >> 7) * kSum) >> 56;
  }
  for (; i < n; ++i) {
    continuing += (p[i] & 0xC0) == 0x80;
    four += p[i] >= 0xF0;
  }
  return n - continuing + four;
}

// The string of n bytes of UTF-8 text, decoded once into a string of its exact length;
// null for text that is not UTF-8 (*invalid set) or when memory cannot be had.
BSTR DecodeUtf8(const char* text, size_t n, bool* invalid) {
  *invalid = false;
  const size_t units = Utf16Units(text, n);
  if (units > 0x7FFFFFF0u / 2) return nullptr;
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!b || n == 0) return b;
  const int got = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(n), b,
                                      static_cast<int>(units));
  if (got <= 0) {  // valid text always fits its count exactly
    SysFreeString(b);
    *invalid = true;
    return nullptr;
  }
  if (static_cast<size_t>(got) != units) {
    BSTR exact = SysAllocStringLen(b, static_cast<UINT>(got));
    SysFreeString(b);
    b = exact;
  }
  return b;
}

// Reads the whole of a file, or of standard input for "-", straight into storage that
// reserve(n, regular) hands out: once with the file's size for a regular file, with a
// growing size for a pipe (keeping what it held); null when memory cannot be had. Directories and
// devices are refused, so that an endless device never keeps the host reading.
template <typename Reserve>
bool ReadInput(const std::string& path, Reserve reserve, size_t* length, std::string* error) {
  int fd = path == "-" ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { if (fd > 0) close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = "cannot read " + path + ": " + strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = "a directory, not a file: " + path;
    return false;
  }
  if (path != "-" && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
    *error = "a device, not a file: " + path;
    return false;
  }
  // A regular file of size 0 may still have content (/proc): read it as a pipe.
  bool regular = S_ISREG(st.st_mode) && st.st_size > 0;
  if (regular && static_cast<uint64_t>(st.st_size) > kMaxInput) {
    *error = "larger than 2147483647 bytes: " + path;
    return false;
  }
  size_t room = regular ? static_cast<size_t>(st.st_size) : 65536, used = 0;
  char* data = reserve(room, regular);
  if (!data && room) {
    *error = "out of memory reading " + path;
    return false;
  }
  for (;;) {
    if (used == room) {
      if (regular) {
        // The file grew while it was read: take what was there at the start.
        break;
      }
      if (room == kMaxInput) {
        *error = "more than 2147483647 bytes: " + path;
        return false;
      }
      room = room > kMaxInput / 2 ? kMaxInput : room * 2;
      data = reserve(room, regular);
      if (!data) {
        *error = "out of memory reading " + path;
        return false;
      }
    }
    ssize_t n = read(fd, data + used, room - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + path + ": " + strerror(errno);
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  *length = used;
  return true;
}

// @PATH: the bytes of a regular file are lent from a view of it when lend is given
// (the argument then keeps the view), else go straight into the array's storage; those
// of a pipe are collected first and copied once.
bool ReadBytes(const std::string& path, VARIANT* v, std::string* error, std::unique_ptr<FileView>* lend) {
  if (lend) {
    auto view = std::make_unique<FileView>();
    SAFEARRAY* lent = nullptr;
    if (OpenView(path, view.get()) && SUCCEEDED(SafeArrayAllocDescriptorEx(VT_UI1, 1, &lent))) {
      lent->fFeatures |= FADF_FIXEDSIZE;
      lent->rgsabound[0].cElements = static_cast<ULONG>(view->size);
      lent->rgsabound[0].lLbound = 0;
      lent->pvData = const_cast<char*>(view->data);  // read-only: the methods only read [in] data
      v->vt = VT_ARRAY | VT_UI1;
      v->parray = lent;
      *lend = std::move(view);
      return true;
    }
  }
  SAFEARRAY* psa = nullptr;
  std::vector<char> piped;
  auto reserve = [&](size_t n, bool regular) -> char* {
    if (regular) {
      psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
      return psa ? static_cast<char*>(psa->pvData) : nullptr;
    }
    try {
      piped.resize(n);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return piped.data();
  };
  size_t n = 0;
  bool ok = ReadInput(path, reserve, &n, error);
  if (ok && (!psa || psa->rgsabound[0].cElements != n)) {
    // A pipe, or a file that shrank while it was read: an array of the exact size.
    SAFEARRAY* exact = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
    if (exact && n) memcpy(exact->pvData, psa ? psa->pvData : piped.data(), n);
    if (psa) SafeArrayDestroy(psa);
    psa = exact;
    if (!psa) {
      *error = "out of memory reading " + path;
      ok = false;
    }
  }
  if (!ok) {
    if (psa) SafeArrayDestroy(psa);
    return false;
  }
  v->vt = VT_ARRAY | VT_UI1;
  v->parray = psa;
  return true;
}

// t@PATH: the text of a UTF-8 file as a string. Text that is not UTF-8 is refused (a
// usage error), never silently changed.
bool ReadText(const std::string& path, VARIANT* v, std::string* error) {
  bool invalid = false;
  FileView view;
  if (OpenView(path, &view)) {
    // Decoded straight from the view.
    BSTR b = DecodeUtf8(view.data, view.size, &invalid);
    if (!b) {
      *error = (invalid ? "not UTF-8 text: " : "out of memory reading ") + path;
      return false;
    }
    v->vt = VT_BSTR;
    v->bstrVal = b;
    return true;
  }
  std::vector<char> bytes;
  auto reserve = [&](size_t n, bool) -> char* {
    try {
      bytes.resize(n);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return bytes.data();
  };
  size_t n = 0;
  if (!ReadInput(path, reserve, &n, error)) return false;
  BSTR b = DecodeUtf8(bytes.data(), n, &invalid);
  if (!b) {
    *error = (invalid ? "not UTF-8 text: " : "out of memory reading ") + path;
    return false;
  }
  v->vt = VT_BSTR;
  v->bstrVal = b;
  return true;
}

bool MakeBytes(const std::string& bytes, VARIANT* v) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!psa) return false;
  if (!bytes.empty()) memcpy(psa->pvData, bytes.data(), bytes.size());
  v->vt = VT_ARRAY | VT_UI1;
  v->parray = psa;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A plain form (no ref:, no array) into v; lend, when given, may take the view of an
// @PATH file whose bytes v then holds.
bool ParsePlain(const std::string& w, VARIANT* v, std::string* error, bool inArray,
                std::unique_ptr<FileView>* lend = nullptr) {
  auto starts = [&](const char* p) { return w.compare(0, strlen(p), p) == 0; };
  long long n;
  if (starts("s:")) {
    v->vt = VT_BSTR;
    v->bstrVal = Utf8ToBstr(w.substr(2));
  } else if (starts("i:") || starts("h:")) {
    bool shortForm = w[0] == 'h';
    long long lo = shortForm ? std::numeric_limits<int16_t>::min() : std::numeric_limits<int32_t>::min();
    long long hi = shortForm ? std::numeric_limits<int16_t>::max() : std::numeric_limits<int32_t>::max();
    if (!ParseInteger(w.substr(2), lo, hi, &n)) {
      *error = "not a " + std::string(shortForm ? "16" : "32") + "-bit integer: " + w;
      return false;
    }
    if (shortForm) {
      v->vt = VT_I2;
      v->iVal = static_cast<SHORT>(n);
    } else {
      v->vt = VT_I4;
      v->lVal = static_cast<LONG>(n);
    }
  } else if (starts("f:")) {
    errno = 0;
    char* end = nullptr;
    std::string t = w.substr(2);
    double d = strtod(t.c_str(), &end);
    if (t.empty() || *end || errno) {
      *error = "not a number: " + w;
      return false;
    }
    v->vt = VT_R8;
    v->dblVal = d;
  } else if (w == "b:true" || w == "b:false") {
    v->vt = VT_BOOL;
    v->boolVal = w == "b:true" ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (starts("b:")) {
    *error = "b: takes true or false: " + w;
    return false;
  } else if (starts("@")) {
    if (!ReadBytes(w.substr(1), v, error, lend)) return false;
  } else if (starts("t@")) {
    if (!ReadText(w.substr(2), v, error)) return false;
  } else if (starts("x:")) {
    std::string hex = w.substr(2), bytes;
    if (hex.size() % 2) {
      *error = "odd number of hexadecimal digits: " + w;
      return false;
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
      int a = HexDigit(hex[i]), b = HexDigit(hex[i + 1]);
      if (a < 0 || b < 0) {
        *error = "not hexadecimal: " + w;
        return false;
      }
      bytes.push_back(static_cast<char>(a * 16 + b));
    }
    MakeBytes(bytes, v);
  } else if (w == "empty") {
    v->vt = VT_EMPTY;
  } else if (w == "null") {
    v->vt = VT_NULL;
  } else if (w == "~") {
    v->vt = VT_ERROR;
    v->scode = DISP_E_PARAMNOTFOUND;
  } else if (!w.empty() && w[0] == '[') {
    *error = inArray ? "arrays do not nest: " + w : "an array ends with ]: " + w;
    return false;
  } else {
    v->vt = VT_BSTR;
    v->bstrVal = Utf8ToBstr(w);
  }
  return true;
}

bool ParseValue(const std::string& w, VARIANT* v, std::string* error, std::unique_ptr<FileView>* lend = nullptr) {
  if (w.size() >= 2 && w.front() == '[' && w.back() == ']') {
    std::vector<std::string> items;
    std::string inner = w.substr(1, w.size() - 2);
    if (!inner.empty()) {
      size_t start = 0;
      for (;;) {
        size_t comma = inner.find(',', start);
        items.push_back(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
    if (!psa) {
      *error = "out of memory";
      return false;
    }
    auto* elems = static_cast<VARIANT*>(psa->pvData);
    for (size_t i = 0; i < items.size(); ++i) {
      if (!ParsePlain(items[i], &elems[i], error, true)) {
        SafeArrayDestroy(psa);
        return false;
      }
    }
    v->vt = VT_ARRAY | VT_VARIANT;
    v->parray = psa;
    return true;
  }
  return ParsePlain(w, v, error, false, lend);
}

}  // namespace

bool ParseArgument(const std::string& word, Argument* arg, std::string* error) {
  if (word.compare(0, 4, "ref:") == 0) {
    arg->target = std::make_unique<VARIANT>();
    VariantInit(arg->target.get());
    std::string rest = word.substr(4);
    if (!rest.empty() && !ParseValue(rest, arg->target.get(), error)) return false;
    arg->value.vt = VT_BYREF | VT_VARIANT;
    arg->value.pvarVal = arg->target.get();
    return true;
  }
  // A plain @PATH lends its file's view; a ref: target may be changed by the method.
  return ParseValue(word, &arg->value, error, &arg->view);
}
