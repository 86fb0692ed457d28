// The text form of GUIDs (see wintypes.h).
#include "platform/wintypes.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text; false on any other character (a NUL included, so
// a short string never gets read past its end).
bool ReadHex(const char* text, int digits, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(text[i]);
    if (h < 0) return false;
    v = v << 4 | static_cast<uint32_t>(h);
  }
  *value = v;
  return true;
}

}  // namespace

void GuidToString(const GUID& g, char out[39]) {
  static const char kHex[] = "0123456789ABCDEF";
  char* p = out;
  auto put = [&p](uint32_t v, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *p++ = kHex[(v >> shift) & 0xF];
  };
  *p++ = '{';
  put(g.Data1, 8);
  *p++ = '-';
  put(g.Data2, 4);
  *p++ = '-';
  put(g.Data3, 4);
  *p++ = '-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  *p++ = '-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  *p++ = '}';
  *p = '\0';
}

bool GuidFromString(const char* text, GUID* g) {
  if (text == nullptr || g == nullptr) return false;
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: each check stops at the first mismatch, so
  // a shorter string is never read past its NUL.
  if (text[0] != '{') return false;
  uint32_t d1, d2, d3, v;
  if (!ReadHex(text + 1, 8, &d1) || text[9] != '-') return false;
  if (!ReadHex(text + 10, 4, &d2) || text[14] != '-') return false;
  if (!ReadHex(text + 15, 4, &d3) || text[19] != '-') return false;
  GUID r;
  r.Data1 = d1;
  r.Data2 = static_cast<uint16_t>(d2);
  r.Data3 = static_cast<uint16_t>(d3);
  for (int i = 0; i < 2; ++i) {
    if (!ReadHex(text + 20 + 2 * i, 2, &v)) return false;
    r.Data4[i] = static_cast<uint8_t>(v);
  }
  if (text[24] != '-') return false;
  for (int i = 0; i < 6; ++i) {
    if (!ReadHex(text + 25 + 2 * i, 2, &v)) return false;
    r.Data4[2 + i] = static_cast<uint8_t>(v);
  }
  if (text[37] != '}' || text[38] != '\0') return false;
  *g = r;
  return true;
}
