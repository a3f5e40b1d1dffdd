// The folder picker on Windows: the shell's own file dialog, picking folders.
#include <shobjidl.h>
#include <windows.h>

#include "duilib/folder_dialog.h"

namespace DuiLib {
// Shows the shell's dialog with folder picking and file-system-only options added to its defaults.
// The title and start folder are set only when given, and a start folder that does not parse is
// ignored. Returns true only when a file system path was obtained; otherwise chosen is left
// unchanged.
bool ShowFolderPicker(HWND hwndOwner, const std::wstring& title, const std::wstring& startFolder,
                      std::wstring& chosen) {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(&dialog))))
    return false;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  if (!title.empty()) dialog->SetTitle(title.c_str());
  IShellItem* start = nullptr;
  if (!startFolder.empty() &&
      SUCCEEDED(SHCreateItemFromParsingName(startFolder.c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(&start)))) {
    dialog->SetFolder(start);
    start->Release();
  }
  bool picked = false;
  IShellItem* result = nullptr;
  if (SUCCEEDED(dialog->Show(hwndOwner)) && SUCCEEDED(dialog->GetResult(&result))) {
    PWSTR path = nullptr;
    if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      chosen = path;
      CoTaskMemFree(path);
      picked = true;
    }
    result->Release();
  }
  dialog->Release();
  return picked;
}

// On Windows there is nothing to register: CoCreateInstance reaches the shell's own dialog class.
void RegisterFolderDialog() {}
}  // namespace DuiLib
