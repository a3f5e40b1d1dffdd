/*
 * Builds the launcher's Uninstall registry key path for a channel.
 */
#include "ui/InstallerRegistry.h"

std::wstring UninstallKey(const std::wstring& channelName) {
  return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZVX_" + channelName + L"_is1";
}
