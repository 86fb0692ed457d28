// SendMail and SendMailEx: a mail sent at once through the mail library, or written to
// a spool file that the spool program yzsendm sends in the background.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/boundary.h"
#include "core/cstr.h"
#include "core/objects.h"
#include "core/paths.h"
#include "libs/yzsmtp/server_words.h"
#include "platform/border.h"
#include "platform/fileapi.h"
#include "platform/library.h"
#include "platform/path_names.h"
#include "platform/process.h"
#include "platform/spool_folder.h"
#include "platform/systime.h"
#include "siblings/loader.h"
#include "siblings/mail.h"

namespace {

HRESULT TextResult(BSTR* pVal, const char* text, UINT codepage) {
  *pVal = NarrowToBstr(text, codepage);
  return *pVal ? S_OK : E_OUTOFMEMORY;
}

struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};

// file without its leading spaces.
const char* SkipSpaces(const char* s) {
  while (*s == ' ') ++s;
  return s;
}

// A spool line must not hold a line end: it would shift the lines that follow.
const char* LineEndIn(const char* const* texts, const char* const* names, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (strpbrk(texts[i], "\r\n")) return names[i];
  return nullptr;
}

// One argument of a command line, quoted by the rules CommandLineToArgs reads.
std::string QuoteArg(const std::string& arg) {
  std::string q = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    q.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    q.push_back(c);
  }
  q.append(2 * slashes, '\\');
  return q + "\"";
}

// The spool program: beside libyorozu.so, else found through PATH.
std::string SpoolProgram() {
  std::string beside = ComponentDirectory() + SiblingFileName("Yzsendm.exe");
  const DWORD a = ComponentDirectory().empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(beside.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) return beside;
  return SiblingFileName("Yzsendm.exe");
}

}  // namespace

HRESULT Yorozu::SendMail(BSTR server, BSTR to, BSTR from, BSTR subj, BSTR body, BSTR file, BSTR* pVal) {
  UINT cp = CodePageValue();
  NarrowArg s(server, cp), t(to, cp), f(from, cp), sub(subj, cp), files(file, cp);
  if (!*s.text()) return TextResult(pVal, "Server name invalid", cp);
  if (!*t.text()) return TextResult(pVal, "To field invalid", cp);
  if (!*f.text()) return TextResult(pVal, "From field invalid", cp);
  std::unique_ptr<char, FreeDeleter> text(BstrToHeapNarrow(body, cp));
  if (!text) return TextResult(pVal, "Body too large", cp);
  YzSendMailFunction send = FindYzSendMail();
  if (!send) return TextResult(pVal, kMailLibraryMissing, cp);
  char msg[YZ_SENDMAIL_MSG_SIZE] = {};
  int sent = send(s.text(), t.text(), f.text(), sub.text(), text.get(), SkipSpaces(files.text()), msg, cp);
  text.reset();
  msg[sizeof msg - 1] = 0;
  return TextResult(pVal, sent ? "" : msg, cp);
}

HRESULT Yorozu::SendMailEx(BSTR logfile, BSTR server, BSTR to, BSTR from, BSTR subj, BSTR body, BSTR file,
                           BSTR* pVal) {
  UINT cp = CodePageValue();
  NarrowArg log(logfile, cp), s(server, cp), t(to, cp), f(from, cp), sub(subj, cp), files(file, cp);
  if (!*s.text()) return TextResult(pVal, "Server name invalid", cp);
  if (!strchr(t.text(), '@')) return TextResult(pVal, "To field invalid", cp);
  if (!*f.text()) return TextResult(pVal, "From field invalid", cp);
  // The spool file would keep the secret in the clear until the mail is sent, or for
  // good when it is held: only the name of a password file goes into it.
  if (yzsmtp::ServerTextHoldsPassword(s.text()))
    return TextResult(pVal, "a password is never written to the spool file: give password-file=FILE", cp);
  std::unique_ptr<char, FreeDeleter> text(BstrToHeapNarrow(body, cp));
  if (!text) return TextResult(pVal, "Body too large", cp);
  const char* fileList = SkipSpaces(files.text());
  const char* fields[] = {log.text(), s.text(), t.text(), f.text(), sub.text(), fileList};
  const char* names[] = {"logfile", "server", "To", "From", "Subject", "a file name"};
  if (const char* bad = LineEndIn(fields, names, 6)) {
    std::string why = std::string("CR or LF in ") + bad + ": refused";
    return TextResult(pVal, why.c_str(), cp);
  }

  std::string noFolder;
  std::string folder = SpoolFolder(&noFolder);
  if (folder.empty()) return TextResult(pVal, FromSystemText(noFolder.data(), noFolder.size(), cp).c_str(), cp);
  // The component names files in the ANSI code page.
  std::string dir = FromSystemText(folder);
  if (!EndsInSeparator(dir.data(), dir.size())) dir += kPathSeparator;
  if (dir.size() >= 512) return TextResult(pVal, "spool folder name too long", cp);
  // The spool file is created exclusively and private to its owner: it holds the mail.
  // A name taken meanwhile gets the next one.
  char name[600] = {};
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 5 && h == INVALID_HANDLE_VALUE; ++attempt) {
    if (!MakeStampedName(dir.c_str(), name, sizeof name)) break;
    h = CreateSpoolFile(name);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    char why[700];
    snprintf(why, sizeof why, "cannot open temp file %s  %ld", name, static_cast<long>(GetLastError()));
    return TextResult(pVal, why, cp);
  }

  CStr spool;
  for (const char* field : fields) {
    spool.Append(field);
    spool.Append("\r\n", 2);
  }
  spool.Append(text.get());
  text.reset();
  DWORD written = 0;
  bool ok = spool.length() <= 0xFFFFFFFFu &&
            WriteFile(h, spool.c_str(), static_cast<DWORD>(spool.length()), &written, nullptr) &&
            written == spool.length();
  ok = CloseHandle(h) && ok;
  spool.Release();
  if (!ok) {
    DeleteFileA(name);
    return TextResult(pVal, "cannot write temp file", cp);
  }

  // The code page of the spool file's texts goes with it, so that the spool program
  // reads the same mail the script wrote.
  std::string line = QuoteArg(SpoolProgram()) + " /d " + QuoteArg(name) + " /cp " + std::to_string(cp);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
    DWORD error = GetLastError();
    DeleteFileA(name);
    char why[64];
    snprintf(why, sizeof why, "YzsendM.exe cannot start %ld", static_cast<long>(error));
    return TextResult(pVal, why, cp);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return TextResult(pVal, "", cp);
}
