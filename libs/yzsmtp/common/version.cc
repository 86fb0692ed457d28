// The library's version text.
#include "libs/yzsmtp/yzsmtp.h"

extern "C" const char* YzsmtpVersion(void) { return "YZSMTP.DLL = 1.0"; }
