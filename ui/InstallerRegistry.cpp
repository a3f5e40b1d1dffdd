#include "ui/InstallerRegistry.h"

#include "pulib/SysUtils.h"

std::wstring UninstallKey(const std::wstring& channelName) {
  return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZVX_" + channelName + L"_is1";
}

std::wstring ReadMachineString(const std::wstring& key, const std::wstring& name) {
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  std::wstring value;
  DWORD type = 0;
  if (registry.ReadString(key, name, value, type, KEY_READ | KEY_WOW64_64KEY) != ERROR_SUCCESS) value.clear();
  return value;
}
