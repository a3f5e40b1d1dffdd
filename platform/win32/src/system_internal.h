// Internal links between the system-information sources of the layer.
#pragma once

#include <optional>
#include <string>

#include "win32/system.h"

namespace win32 {
// A variable of the process environment (exact name), read under the lock that guards the layer's own
// changes to the environment.
std::optional<std::string> EnvironmentValue(const char* name);
// Creates the network list manager object for CoCreateInstance (REGDB_E_CLASSNOTREG when the record says it
// is unavailable).
HRESULT CreateNetworkListManager(REFIID riid, void** ppv);
}  // namespace win32
