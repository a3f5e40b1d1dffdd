/*
 * Finds the install GUID once per run and keeps it in a function-local static string. It reads the
 * current registry place first and writes there only when the value had to come from elsewhere or
 * be made new.
 */
#include "plugin/track/InstallGuid.h"

#include <windows.h>

#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"

namespace {
const wchar_t* const kInstallGuidKey = L"SOFTWARE\\Microsoft\\corvane\\ZVX";
const wchar_t* const kLegacyInstallGuidKey = L"SOFTWARE\\Microsoft\\corvane";
const wchar_t* const kInstallGuidValue = L"InstallGuid";
}  // namespace

std::string& GetCachedInstallGuid() {
  static std::string guid;
  return guid;
}

std::wstring ReadLegacyInstallGuid() {
  return PULIB::ReadRegistryText(HKEY_CURRENT_USER, kLegacyInstallGuidKey, kInstallGuidValue);
}

std::string ReadInstallGuid() {
  std::string& cached = GetCachedInstallGuid();
  // Empty means not looked up yet, so an empty result is looked up again on the next call.
  if (!cached.empty()) return cached;

  const std::wstring current = PULIB::ReadRegistryText(HKEY_CURRENT_USER, kInstallGuidKey, kInstallGuidValue);
  if (!current.empty()) {
    cached = WideToUtf8(current);
    return cached;
  }

  std::wstring found = ReadLegacyInstallGuid();
  if (found.empty())
    found = PULIB::ReadRegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid");
  if (found.empty()) found = Utf8ToWide(PULIB::NewGuidString());

  cached = WideToUtf8(found);
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  // After this write, later runs find the value at the current place.
  registry.WriteString(kInstallGuidKey, kInstallGuidValue, found, REG_SZ, KEY_WOW64_64KEY);
  return cached;
}
