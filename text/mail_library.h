// The mail and socket library ("Yzsmtp.dll", libyzsmtp.so beside the component) as the
// text methods use it: Base64 coding and its version text.
#pragma once

#include "libs/yzsmtp/yzsmtp.h"

struct MailLibrary {
  YzBase64Function base64 = nullptr;
  YzsmtpVersionFunction version = nullptr;
};

// Loads the library (the first call in the process loads it, later calls find it
// loaded) and looks its functions up. A library that cannot be loaded, or a function it
// lacks, leaves that pointer null: the caller then takes its own error path.
MailLibrary LoadMailLibrary();
