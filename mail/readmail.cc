// ReadMail: one mail (a file, or its bytes) decoded into header lines, its body and its
// attached files, through the mail library (siblings/mail.h; the strings and the modes:
// libs/yzsmtp/yzsmtp.h).
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/boundary.h"
#include "core/objects.h"
#include "core/paths.h"
#include "platform/fileapi.h"
#include "platform/path_names.h"
#include "platform/systime.h"
#include "siblings/mail.h"

namespace {

constexpr size_t kMaxFields = 64;
constexpr size_t kMaxPlaceholder = 127;

// The temporary directory with its trailing separator, as GetTempPathA gives it into
// size bytes, or the fallback folder when that gives fewer than 3 characters.
std::string TempDirectory(DWORD size) {
  std::vector<char> buf(size);
  DWORD n = GetTempPathA(size, buf.data());
  if (n < 3 || n >= size) return kFallbackTempFolder;
  return std::string(buf.data(), n);
}

// A mail given as bytes, written to a new file in the temporary directory and deleted
// again when the holder goes.
class TempMail {
 public:
  ~TempMail() {
    if (!path_.empty()) DeleteFileA(path_.c_str());
  }
  // False when the file cannot be made or written whole (nothing is left behind).
  bool Write(const BYTE* data, size_t size) {
    const std::string dir = TempDirectory(256);
    for (int attempt = 0; attempt < 20; ++attempt) {
      char name[512];
      if (!MakeStampedName(dir.c_str(), name, sizeof name)) return false;
      HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
      if (h == INVALID_HANDLE_VALUE) continue;  // taken meanwhile: the next free name
      path_ = name;
      bool good = true;
      for (size_t done = 0; done < size && good;) {
        DWORD chunk = static_cast<DWORD>(size - done > (1u << 30) ? (1u << 30) : size - done);
        DWORD written = 0;
        good = WriteFile(h, data + done, chunk, &written, nullptr) && written == chunk;
        done += chunk;
      }
      good = CloseHandle(h) && good;
      if (!good) {
        DeleteFileA(path_.c_str());
        path_.clear();
      }
      return good;
    }
    return false;
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

bool StartsWithI(const char* s, const std::string& prefix) {
  return strncasecmp(s, prefix.c_str(), prefix.size()) == 0;
}

// "nofile:" gives quick2, "nobody:" quick1, whichever comes first in para; else "get".
const char* ModeOf(const char* para) {
  for (const char* p = para; *p; ++p) {
    if (strncasecmp(p, "nofile:", 7) == 0) return "quick2";
    if (strncasecmp(p, "nobody:", 7) == 0) return "quick1";
  }
  return "get";
}

// The strings para asks for, in its order of fields, then the body, the files and the
// count of files left out; mode is the library's.
std::vector<TextPiece> Chosen(const MailList& list, const char* para, const char* mode,
                              std::vector<std::string>* owned) {
  std::vector<TextPiece> out;
  auto add = [&](const char* s) { out.push_back({s, strlen(s)}); };
  if (!*para) {
    for (int32_t i = 0; i < list.count(); ++i) add(list.at(i));
    return out;
  }
  std::vector<std::string> fields;
  for (const char* p = para; *p && fields.size() < kMaxFields;) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* colon = strchr(p, ':');
    if (!colon) break;
    fields.emplace_back(p, static_cast<size_t>(colon - p + 1));
    p = colon + 1;
  }
  owned->reserve(fields.size());
  for (const std::string& field : fields) {
    bool matched = false;
    for (int32_t i = 0; i < list.count(); ++i) {
      if (StartsWithI(list.at(i), field)) {
        add(list.at(i));
        matched = true;
      }
    }
    if (matched || strncasecmp(field.c_str(), "nobody", 6) == 0) continue;
    std::string placeholder = field.substr(0, kMaxPlaceholder);
    if (placeholder[0] == 's') placeholder[0] = 'S';
    owned->push_back(placeholder);
    out.push_back({owned->back().data(), owned->back().size()});
  }
  // The library's body follows every header line (one named "body" too), and only the
  // files and "more: K" follow it; quick1 gives header lines only.
  if (strcmp(mode, "quick1") == 0) return out;
  int32_t body = list.count() - 1;
  while (body >= 0 && strncmp(list.at(body), "body:", 5) != 0) --body;
  if (body < 0) return out;
  add(list.at(body));
  for (int32_t i = body + 1; i < list.count(); ++i)
    if (strncmp(list.at(i), "file:", 5) == 0 || strncmp(list.at(i), "more: ", 6) == 0) add(list.at(i));
  return out;
}

}  // namespace

HRESULT Yorozu::ReadMail(VARIANT filename, BSTR para, BSTR dirname, VARIANT* pVal) {
  const UINT cp = CodePageValue();
  NarrowArg fields(para, cp), dir(dirname, cp);
  const VARIANT* v = &filename;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  std::string file;
  TempMail temp;
  if (v->vt == VT_BSTR || (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal)) {
    NarrowArg name(v->vt == VT_BSTR ? v->bstrVal : *v->pbstrVal, cp);
    file = name.text();
  } else {
    const BYTE* data;
    const size_t size = VariantBytes(*v, &data);
    if (size == 0) {
      ErrorTextResult(pVal, "not byte array", cp);
      return S_OK;
    }
    if (!temp.Write(data, size)) {
      ErrorTextResult(pVal, "cannot write temp file", cp);
      return S_OK;
    }
    file = temp.path();
  }
  std::string work = dir.text();
  if (work.empty()) {
    work = TempDirectory(512);
    work.pop_back();  // without its trailing separator
  }
  YzMIMEFunction mime = FindYzMIME();
  YzFreeArrayFunction release = FindYzFreeArray();
  // The path is asked about only when the library could not read it (it opens the file
  // anyway): a directory or a missing file is an invalid name, before any other failure.
  if (!mime || !release) {
    ErrorTextResult(pVal, ProbeFile(file.c_str()) != 1 ? "invalid file name" : kMailLibraryMissing, cp);
    return S_OK;
  }
  MailList list(release);
  char message[YZ_MAIL_MESSAGE_SIZE] = "";
  const char* mode = ModeOf(fields.text());
  if (mime(mode, file.c_str(), work.c_str(), list.get(), message, cp) < 1) {
    message[YZ_MAIL_MESSAGE_SIZE - 1] = 0;
    ErrorTextResult(pVal, ProbeFile(file.c_str()) != 1 ? "invalid file name" : message, cp);
    return S_OK;
  }
  std::vector<std::string> owned;
  std::vector<TextPiece> pieces = Chosen(list, fields.text(), mode, &owned);
  return StringArrayResult(pVal, pieces.data(), pieces.size(), cp);
}
