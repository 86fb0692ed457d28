// YzSortMail: the mail files of a directory listed by one header field.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/yzsmtp/receive/gmime_init.h"
#include "libs/yzsmtp/receive/header_text.h"
#include "libs/yzsmtp/yzsmtp.h"
#include "platform/border.h"
#include "platform/directory.h"
#include "platform/posixfile.h"

namespace {

constexpr size_t kMaxHeaderBlock = 1u << 20;  // a sort reads at most this of each file
constexpr size_t kMaxValue = 4096;

struct Entry {
  std::string name;   // on disk
  std::string shown;  // in codepage
  std::string value;
  int64_t time = 0;
  bool hasTime = false;
};

bool ContainsI(const std::string& text, const std::string& part) {
  if (part.empty()) return true;
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                        [&](char a, char b) { return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b)); });
  return it != text.end();
}

bool DateTime(const std::string& raw, int64_t* t) {
  if (!InitGMime()) return false;
  GDateTime* d = g_mime_utils_header_decode_date(raw.c_str());
  if (!d) return false;
  *t = g_date_time_to_unix(d);
  g_date_time_unref(d);
  return true;
}

char** SortMail(int32_t* count, const char* dir, const char* header, int32_t opt, const char* filter,
                int32_t del, uint32_t codepage) {
  // dir is in the ANSI code page; the names in the system's UTF-8 come back in codepage.
  const std::string systemDir = ToSystemText(dir);
  Directory d(systemDir.c_str());
  std::vector<std::string> names;
  if (!d.ok() || !d.Names(&names)) return nullptr;
  const bool byDate = strcasecmp(header, "date") == 0;
  if (byDate && !InitGMime()) return nullptr;  // dates unread would sort wrongly: nothing is listed
  const std::string wanted = filter ? filter : "";
  std::vector<Entry> entries;
  std::string block;
  // Every file is read: a list cut at some count would be sorted wrongly, not only short.
  for (const std::string& fileName : names) {
    if (fileName[0] == '.') continue;
    // Read through the descriptor that was checked: a symbolic link is never followed,
    // not even one put in the file's place meanwhile.
    int fd = d.Open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    const bool read = ReadHeaderBlock(fd, kMaxHeaderBlock, &block);  // regular files only
    close(fd);
    if (!read) continue;
    std::vector<HeaderField> fields = ParseHeaderBlock(block.data(), block.size());
    if (fields.empty()) continue;  // not a mail
    Entry entry;
    entry.name = fileName;
    entry.shown = FromSystemText(fileName.data(), fileName.size(), codepage);
    for (const HeaderField& f : fields) {
      if (strcasecmp(f.name.c_str(), header) != 0) continue;
      entry.value = DecodeHeaderValue(f.raw, codepage, kMaxValue);
      if (byDate) entry.hasTime = DateTime(f.raw, &entry.time);
      break;
    }
    if (!ContainsI(entry.value, wanted)) continue;
    entries.push_back(std::move(entry));
  }
  const bool descending = (opt & 1) != 0;
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    int c;
    if (byDate) c = a.hasTime != b.hasTime ? (a.hasTime ? 1 : -1) : (a.time < b.time ? -1 : a.time > b.time ? 1 : 0);
    else c = a.value.compare(b.value);
    if (c == 0) c = a.name.compare(b.name);
    return descending ? c > 0 : c < 0;
  });
  if (entries.empty()) return nullptr;
  char** out = static_cast<char**>(calloc(entries.size(), sizeof(char*)));
  if (!out) return nullptr;
  size_t n = 0;
  for (const Entry& e : entries) {
    std::string s = e.shown + "\t" + e.value;
    char* copy = static_cast<char*>(malloc(s.size() + 1));
    if (!copy) break;
    memcpy(copy, s.c_str(), s.size() + 1);
    out[n++] = copy;
  }
  if (del) {
    Directory again(systemDir.c_str());
    if (again.ok()) {
      for (size_t i = 0; i < n; ++i) again.Remove(entries[i].name.c_str());
    }
  }
  *count = static_cast<int32_t>(n);
  return out;
}

}  // namespace

extern "C" char** YzSortMail(int32_t* count, const char* dir, const char* header, int32_t opt,
                             const char* filter, int32_t del, uint32_t codepage) {
  if (!count) return nullptr;
  *count = 0;
  if (!dir || !*dir || !header) return nullptr;
  try {
    char** list = SortMail(count, dir, header, opt, filter, del, codepage);
    if (!list) *count = 0;
    return list;
  } catch (...) {  // no exception leaves the library
    *count = 0;
    return nullptr;
  }
}
