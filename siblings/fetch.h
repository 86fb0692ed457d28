// The component's binding to the HTTP-fetch library Yzinetx.dll (libs/yzinetx/yzinetx.h).
#pragma once

#include "libs/yzinetx/yzinetx.h"
#include "siblings/loader.h"

using W3getFunction = decltype(&::W3get);

// The library's W3get, or null when the library or the function is missing.
inline W3getFunction FindW3get() { return YZ_SIBLING_FUNCTION("Yzinetx.dll", W3get); }
