// Fuzz target of YzMIME: any bytes as a mail file, each mode, two code pages. Attached
// files go into a directory of the process, emptied after each input; AddressSanitizer
// and UndefinedBehaviorSanitizer catch what the decoding does wrong, every string must
// stay within the record, and the strings keep their form.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/yzsmtp/yzsmtp.h"

namespace {

void Empty(const std::string& dir);

// The folder of the process under $TMPDIR (or /tmp), removed when the process ends.
const std::string& Work() {
  static const std::string dir = [] {
    const char* env = getenv("TMPDIR");
    std::string tmpl = std::string(env && *env ? env : "/tmp") + "/yz-mime-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    return tmpl;
  }();
  static const bool cleanup = [] {
    atexit([] {
      Empty(Work() + "/files");
      rmdir((Work() + "/files").c_str());
      Empty(Work());
      rmdir(Work().c_str());
    });
    return true;
  }();
  (void)cleanup;
  return dir;
}

void Empty(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) unlink((dir + "/" + e->d_name).c_str());
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kModes[] = {"get", "quick1", "quick2"};
  const char* mode = kModes[data[0] % 3];
  const uint32_t codepage = data[0] & 0x80 ? 65001 : 932;
  const std::string dir = Work() + "/files";
  const std::string mail = Work() + "/mail.eml";
  mkdir(dir.c_str(), 0700);
  FILE* f = fopen(mail.c_str(), "wb");
  if (!f) abort();
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  YzMailList list{};
  char message[YZ_MAIL_MESSAGE_SIZE];
  int32_t rc = YzMIME(mode, mail.c_str(), dir.c_str(), &list, message, codepage);
  if (list.count < 0 || list.count > YZ_MAIL_LIST_MAX) abort();
  if (rc >= 1 && list.count > rc) abort();
  for (int32_t i = 0; i < list.count; ++i)
    if (!list.strings[i]) abort();
  // The header lines (all before the library's body, the last "body:") hold no control
  // character but TAB; no saved file is hidden; "more: K" comes only last.
  int32_t body = list.count;  // quick1: header lines only
  if (strcmp(mode, "quick1") != 0)
    while (--body >= 0 && strncmp(list.strings[body], "body:", 5) != 0) {
    }
  for (int32_t i = 0; i < body; ++i)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(list.strings[i]); *p; ++p)
      if ((*p < 0x20 && *p != '\t') || *p == 0x7F) abort();
  for (int32_t i = body + 1; i < list.count; ++i) {
    const char* s = list.strings[i];
    if (strncmp(s, "file:", 5) == 0) {
      const char* slash = strrchr(s, '/');
      if (!slash || slash[1] == '.') abort();
    } else if (strncmp(s, "more: ", 6) != 0 || i != list.count - 1) {
      abort();
    }
  }
  if (strnlen(message, sizeof message) == sizeof message) abort();
  YzFreeArray(&list);
  Empty(dir);
  return 0;
}
