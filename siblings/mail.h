// The component's binding to the mail library Yzsmtp.dll (libs/yzsmtp/yzsmtp.h): its
// Base64 coder and its version text.
#pragma once

#include <type_traits>

#include "libs/yzsmtp/yzsmtp.h"
#include "siblings/loader.h"

// The library's own names of the function types must be the declarations' types.
static_assert(std::is_same_v<YzBase64Function, decltype(&::YzBase64)>);
static_assert(std::is_same_v<YzsmtpVersionFunction, decltype(&::YzsmtpVersion)>);

// The library's YzBase64, or null when the library or the function is missing.
inline YzBase64Function FindYzBase64() { return YZ_SIBLING_FUNCTION("Yzsmtp.dll", YzBase64); }

// The library's YzsmtpVersion, or null when the library or the function is missing.
inline YzsmtpVersionFunction FindYzsmtpVersion() {
  return YZ_SIBLING_FUNCTION("Yzsmtp.dll", YzsmtpVersion);
}
