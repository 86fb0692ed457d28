// The component's binding to the counter library YzCount.dll (libs/yzcount/yzcount.h).
#pragma once

#include "libs/yzcount/yzcount.h"
#include "siblings/loader.h"

using CounterFunction = decltype(&::Counter);

// The library's Counter, or null when the library or the function is missing.
inline CounterFunction FindCounter() { return YZ_SIBLING_FUNCTION("YzCount.dll", Counter); }
