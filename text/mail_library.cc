// Finding the mail and socket library beside the component.
#include "text/mail_library.h"

#include "platform/library.h"

// The address of this function itself leads to its module and that module's directory; the two
// lookups run only once the load from there succeeds.
MailLibrary LoadMailLibrary() {
  MailLibrary lib;
  std::string dir = DirectoryOf(ModulePathOf(reinterpret_cast<const void*>(&LoadMailLibrary)));
  HMODULE h = LoadSiblingLibrary("Yzsmtp.dll", dir);
  if (!h) return lib;
  lib.base64 = reinterpret_cast<YzBase64Function>(GetProcAddress(h, "YzBase64"));
  lib.version = reinterpret_cast<YzsmtpVersionFunction>(GetProcAddress(h, "YzsmtpVersion"));
  return lib;
}
