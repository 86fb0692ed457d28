// Identifiers and dispatch tables of the type library.
#include "core/typelib.h"

#include <cstring>

// Fixed for good: scripts and registrations refer to them.
const GUID LIBID_YOROZULib = {0xED0059F2, 0x06A9, 0x40FA, {0x87, 0xD9, 0x8C, 0x05, 0x01, 0x25, 0x40, 0xDC}};
const CLSID CLSID_Yorozu = {0x8667D9BA, 0xD68D, 0x40D5, {0xA3, 0x6B, 0xA3, 0x6C, 0x24, 0x4D, 0xC0, 0x08}};
const IID IID_IYorozu = {0x069F6F59, 0x3BD7, 0x4874, {0xB9, 0xE9, 0x7B, 0x40, 0x52, 0x71, 0x33, 0x52}};
const CLSID CLSID_Socket = {0x3AFC3A43, 0x23D4, 0x40D2, {0xB9, 0xFB, 0x96, 0xB5, 0xD2, 0xA4, 0xE1, 0xF4}};
const IID IID_ISocket = {0xCBC1FDFA, 0x60FE, 0x49C2, {0x92, 0xDA, 0xA3, 0x77, 0x47, 0x41, 0x5A, 0x0F}};
const CLSID CLSID_FTP = {0x926B4C55, 0xEB24, 0x43E4, {0x94, 0x83, 0x21, 0x0B, 0xE0, 0xC3, 0xE0, 0x20}};
const IID IID_IFTP = {0x4B50D4D9, 0x712D, 0x497E, {0xAA, 0x4D, 0x59, 0x0C, 0x1D, 0x3B, 0xF8, 0x4E}};

namespace {

// Help strings: "ﾒｿｯﾄﾞ " + name for methods, "ﾌﾟﾛﾊﾟﾃｨ " + name for properties.
constexpr const char* kMethodHelp = "ﾒｿｯﾄﾞ ";
constexpr const char* kPropertyHelp = "ﾌﾟﾛﾊﾟﾃｨ ";

// The string returned is the whole help text, prefix included; null means the member has no
// special text. The comparison is case-sensitive and has to match the name in FTP_MEMBERS exactly.
const char* FtpHelp(const MemberInfo& m) {
  // The raw command method is named in lower case; its help string is not.
  return std::strcmp(m.name, "command") == 0 ? "ﾒｿｯﾄﾞ Command" : nullptr;
}

// The comma at the end separates the rows, because the member lists put nothing between them; an
// initializer list accepts the one left after the last row.
#define YZ_YOROZU_INFO(...) YZ_MEMBER_INFO(IYorozu, __VA_ARGS__),
#define YZ_SOCKET_INFO(...) YZ_MEMBER_INFO(ISocket, __VA_ARGS__),
#define YZ_FTP_INFO(...) YZ_MEMBER_INFO(IFTP, __VA_ARGS__),

// Rows keep the order of the list, so Split is at index 0. CodePage takes two rows with DISPID 48,
// which makes 49 entries: an index is not a DISPID, and a DISPID alone does not pick one row.
const MemberInfo kYorozuMembers[] = {YOROZU_MEMBERS(YZ_YOROZU_INFO)};
const MemberInfo kSocketMembers[] = {SOCKET_MEMBERS(YZ_SOCKET_INFO)};
const MemberInfo kFtpMembers[] = {FTP_MEMBERS(YZ_FTP_INFO)};

// N is deduced from the array type, so the counts follow the lists, and passing a plain pointer
// does not compile.
template <size_t N>
constexpr int CountOf(const MemberInfo (&)[N]) {
  return static_cast<int>(N);
}

}  // namespace

const InterfaceInfo kIYorozuInfo = {"IYorozu", "IYorozu Interface", &IID_IYorozu,
                                    kYorozuMembers, CountOf(kYorozuMembers),
                                    kMethodHelp, kPropertyHelp, nullptr};
const InterfaceInfo kISocketInfo = {"ISocket", "ISocket Interface", &IID_ISocket,
                                    kSocketMembers, CountOf(kSocketMembers),
                                    kMethodHelp, kPropertyHelp, nullptr};
// Only this table has a help callback; the other two pass null.
const InterfaceInfo kIFTPInfo = {"IFTP", "IFTP Interface", &IID_IFTP,
                                 kFtpMembers, CountOf(kFtpMembers),
                                 kMethodHelp, kPropertyHelp, &FtpHelp};
