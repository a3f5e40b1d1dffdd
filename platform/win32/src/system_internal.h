// Internal links between the system-information sources of the layer.
#pragma once

#include <string>

#include "win32/system.h"

namespace win32 {
// "C:\Users\<user>": USERPROFILE when it holds a drive path, else from the machine record's user name.
std::wstring UserProfileDir();
// Creates the network list manager object for CoCreateInstance (REGDB_E_CLASSNOTREG when the record says it
// is unavailable).
HRESULT CreateNetworkListManager(REFIID riid, void** ppv);
}  // namespace win32
