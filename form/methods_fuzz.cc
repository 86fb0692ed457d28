// Fuzz target over (body, name) for the five form methods. Input: one byte of options
// (bits 0-2: the kanji code for Form and FormFileName; bit 3: code page 932 instead of
// Latin-1), one byte n, n bytes of field name (a leading '*' reaches the "*" forms),
// then the body. Besides memory safety it checks that
//   - an object whose cache was filled from earlier inputs answers Form exactly as a new
//     object does (the cache is never applied to another body), and
//   - FormSaveAs writes nothing outside its directory.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/objects.h"
#include "platform/oleauto.h"

namespace {

std::string gRoot, gOut;

void RemoveFolders() {
  rmdir(gOut.c_str());
  rmdir(gRoot.c_str());
}

void Init() {
  char t[] = "/tmp/yz-form-fuzz-XXXXXX";
  if (!mkdtemp(t)) abort();
  gRoot = t;
  gOut = gRoot + "/out";
  if (mkdir(gOut.c_str(), 0700) != 0) abort();
  atexit(RemoveFolders);
}

// Removes every entry of dir; returns how many there were.
size_t Empty(const std::string& dir, const char* keep = nullptr) {
  size_t n = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) abort();
  while (dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    if (keep && !strcmp(e->d_name, keep)) continue;
    ++n;
    unlink((dir + "/" + e->d_name).c_str());
  }
  closedir(d);
  return n;
}

BSTR Widen(const uint8_t* p, size_t n) {
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  for (size_t i = 0; i < n; ++i) b[i] = p[i];  // Latin-1 units
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Yorozu* kept = (Init(), new Yorozu);
  if (size < 2) return 0;
  uint8_t options = data[0];
  size_t nameLength = data[1] < size - 2 ? data[1] : size - 2;
  const uint8_t* name = data + 2;
  const uint8_t* body = name + nameLength;
  size_t bodyLength = size - 2 - nameLength;

  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_UI1;
  array.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bodyLength));
  if (bodyLength) memcpy(array.parray->pvData, body, bodyLength);
  BSTR bname = Widen(name, nameLength);
  std::string single = gOut + "/single";
  BSTR dir = Widen(reinterpret_cast<const uint8_t*>(gOut.data()), gOut.size());
  BSTR file = Widen(reinterpret_cast<const uint8_t*>(single.data()), single.size());
  LONG type = options & 7;
  LONG codepage = (options & 8) ? 932 : 28591;

  Yorozu fresh;
  kept->put_CodePage(codepage);
  fresh.put_CodePage(codepage);
  BSTR a = nullptr, b = nullptr;
  kept->Form(array, bname, type, &a);
  fresh.Form(array, bname, type, &b);
  if (SysStringLen(a) != SysStringLen(b) || memcmp(a, b, SysStringByteLen(a)) != 0) abort();
  SysFreeString(a);
  SysFreeString(b);

  BSTR s = nullptr;
  kept->FormFileName(array, bname, type, &s);
  SysFreeString(s);
  LONG n;
  kept->FormFileSize(array, bname, &n);
  kept->FormSaveAs(array, bname, nameLength && name[0] == '*' ? dir : file, &n);
  VARIANT v;
  VariantInit(&v);
  kept->FormBinary(array, bname, &v);
  VariantClear(&v);

  // Saved files stay inside out/; nothing else appears beside it.
  if (Empty(gRoot, "out") != 0) abort();
  Empty(gOut);

  SysFreeString(bname);
  SysFreeString(dir);
  SysFreeString(file);
  VariantClear(&array);
  return 0;
}
