// The file dialog class (CLSID_FileOpenDialog) for CoCreateInstance: it shows the toolkit's folder picker.
#include "duilib/folder_dialog.h"

#include <mutex>

#include "duilib/manager.h"
#include "win32/com_object.h"
#include "win32/shell.h"

namespace DuiLib {
namespace {
// A COM dialog object that answers IFileDialog and IFileOpenDialog and shows the toolkit's folder
// picker in place of a file dialog.
class FileOpenDialog final : public win32::ComObject<IFileOpenDialog, IID_IFileDialog, IID_IFileOpenDialog> {
 public:
  HRESULT Show(HWND hwndOwner) override {
    std::wstring chosen;
    // HRESULT_FROM_WIN32(ERROR_CANCELLED) is the result callers of IFileDialog::Show test to tell
    // a cancel from a failure.
    if (!ShowFolderPicker(hwndOwner, title_, folder_, chosen)) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    // A second Show replaces the earlier result, releasing it first.
    if (result_) result_->Release();
    result_ = win32::NewShellItem(chosen);
    return S_OK;
  }
  HRESULT SetOptions(FILEOPENDIALOGOPTIONS fos) override {
    options_ = fos;
    return S_OK;
  }
  HRESULT GetOptions(FILEOPENDIALOGOPTIONS* pfos) override {
    if (!pfos) return E_POINTER;
    *pfos = options_;
    return S_OK;
  }
  HRESULT SetFolder(IShellItem* psi) override {
    if (!psi) return E_INVALIDARG;
    PWSTR path = nullptr;
    // Only a file system path can be kept as the start folder; items without one fail here.
    HRESULT hr = psi->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (FAILED(hr)) return hr;
    folder_ = path;
    CoTaskMemFree(path);
    return S_OK;
  }
  HRESULT SetTitle(PCWSTR pszTitle) override {
    title_ = pszTitle ? pszTitle : L"";
    return S_OK;
  }
  HRESULT GetResult(IShellItem** ppsi) override {
    if (!ppsi) return E_POINTER;
    *ppsi = result_;
    if (!result_) return E_FAIL;
    result_->AddRef();
    return S_OK;
  }

 private:
  ~FileOpenDialog() override {
    if (result_) result_->Release();
  }
  FILEOPENDIALOGOPTIONS options_ = FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM;
  std::wstring title_;
  std::wstring folder_;
  IShellItem* result_ = nullptr;
};

HRESULT CreateFileOpenDialog(REFIID riid, void** ppv) {
  return win32::CreateComObject<FileOpenDialog>(riid, ppv);
}
}  // namespace

// The class is registered at most once per process, even if several threads call this at the same
// time.
void RegisterFolderDialog() {
  static std::once_flag once;
  std::call_once(once, [] { win32::RegisterComClass(CLSID_FileOpenDialog, CreateFileOpenDialog); });
}
}  // namespace DuiLib
