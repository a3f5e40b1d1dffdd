// The install GUID: an id of this user's installation, kept in the registry (64-bit view) and made once.
#pragma once

#include <string>

// The install GUID of this run (UTF-8); empty until ReadInstallGuid fills it. Written and read on the
// script's thread.
std::string& GetCachedInstallGuid();

// The cached GUID when there is one. Else HKEY_CURRENT_USER "SOFTWARE\Microsoft\corvane\ZVX" "InstallGuid"
// when not empty (cached, nothing written). Else the older place's value, else HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Cryptography" "MachineGuid", else a new GUID (empty when none can be made): cached and
// written to the first place (a failed write is ignored).
std::string ReadInstallGuid();

// HKEY_CURRENT_USER "SOFTWARE\Microsoft\corvane" "InstallGuid", the older place (never changed); empty when
// missing.
std::wstring ReadLegacyInstallGuid();
