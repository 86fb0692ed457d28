// The texts of the HRESULTs that the component, late binding and the registry give,
// for the programs and bindings that report them: the name, then what it means.
#pragma once

#include "platform/wintypes.h"

// "NAME: what it means" ("S_OK", "S_FALSE" alone); "" for an HRESULT not in the table.
// Static storage.
const char* HresultText(HRESULT hr);
