// The folder picker. There is no shell to show a folder dialog here: the picker is answered through the
// test channel (duilib/test_channel.h) and is cancelled at once when the channel is off. It also stands
// behind the shell's file dialog that picks folders (win32/shell.h).
#pragma once

#include <windows.h>

#include <string>

namespace DuiLib {
// Runs the picker modally over its owner (the owner is disabled meanwhile and the calling thread's messages
// are pumped). True with the chosen folder; false when cancelled.
bool ShowFolderPicker(HWND hwndOwner, const std::wstring& title, const std::wstring& startFolder,
                      std::wstring& chosen);
// Makes the shell's folder dialog (CoCreateInstance of CLSID_FileOpenDialog) show this picker. Done by
// CPaintManagerUI::SetInstance and by the first window. On Windows the system's own dialog stays.
void RegisterFolderDialog();
}  // namespace DuiLib
