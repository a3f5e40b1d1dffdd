// What the installer and the uninstaller windows share: the launcher's Uninstall key and a control lookup.
#pragma once

#include <string>

#include "duilib/duilib.h"

// Posted by a second instance to the running one.
constexpr UINT WM_BRING_TO_FRONT = WM_USER + 100;

// "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZVX_<channel>_is1" (HKEY_LOCAL_MACHINE, 64-bit view).
std::wstring UninstallKey(const std::wstring& channelName);

// The named control as the given kind; null when it is missing or of another kind.
template <typename T>
T* FindAs(DuiLib::CPaintManagerUI& pm, const wchar_t* name, const wchar_t* kind) {
  DuiLib::CControlUI* control = pm.FindControl(name);
  return control ? static_cast<T*>(control->GetInterface(kind)) : nullptr;
}
