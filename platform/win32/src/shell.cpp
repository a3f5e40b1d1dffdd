/*
 * Provides shell items for existing host files, the task-memory allocator their strings come from,
 * and a process-wide table that maps class identifiers to factory functions.
 * SHCreateItemFromParsingName checks that the Windows path maps to a host file that exists, then
 * wraps the path in a ShellItem. RegisterComClass and CreateRegisteredComObject share one
 * mutex-guarded list in which each class identifier appears at most once.
 */
#include "win32/shell.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "win32/com_object.h"
#include "win32/root.h"

const CLSID CLSID_FileOpenDialog = {
    0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
const IID IID_IFileOpenDialog = {
    0xD57C7288, 0xD4AD, 0x4768, {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};
const IID IID_IFileDialog = {0x42F85136, 0xDB7E, 0x439C, {0x85, 0xF1, 0xE4, 0x07, 0x5D, 0x13, 0x5F, 0xC8}};
const IID IID_IShellItem = {0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};

namespace {
// A shell item that only holds the Windows path it was created from and hands it back as its
// display name.
class ShellItem final : public win32::ComObject<IShellItem, IID_IShellItem> {
 public:
  explicit ShellItem(std::wstring path) : path_(std::move(path)) {}
  // Only the file-system path and desktop parsing forms are answered. The caller gets a fresh
  // copy, terminator included, allocated with CoTaskMemAlloc, and must free it with CoTaskMemFree.
  HRESULT GetDisplayName(SIGDN sigdnName, PWSTR* ppszName) override {
    if (!ppszName) return E_POINTER;
    *ppszName = nullptr;
    if (sigdnName != SIGDN_FILESYSPATH && sigdnName != SIGDN_DESKTOPABSOLUTEPARSING) return E_INVALIDARG;
    auto* text = static_cast<PWSTR>(CoTaskMemAlloc((path_.size() + 1) * sizeof(WCHAR)));
    if (!text) return E_OUTOFMEMORY;
    std::memcpy(text, path_.c_str(), (path_.size() + 1) * sizeof(WCHAR));
    *ppszName = text;
    return S_OK;
  }

 private:
  // The destructor is private, so code outside the class cannot delete an item directly.
  ~ShellItem() override = default;
  std::wstring path_;
};

struct Registered {
  CLSID clsid;
  win32::ComClassFactory create;
};

// Reached only through TheClasses(), a function-local static, so the list exists before the first
// registration.
struct Classes {
  std::mutex lock;
  std::vector<Registered> list;
};

Classes& TheClasses() {
  static Classes classes;
  return classes;
}
}  // namespace

HRESULT SHCreateItemFromParsingName(PCWSTR pszPath, IBindCtx*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!pszPath || !*pszPath) return E_INVALIDARG;
  std::string host;
  if (win32::ToHostPath(pszPath, host) != ERROR_SUCCESS) return E_INVALIDARG;
  // A path that converts but names no host file gives ERROR_FILE_NOT_FOUND as an HRESULT, and no
  // item is made.
  if (::access(host.c_str(), F_OK) != 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  IShellItem* item = win32::NewShellItem(pszPath);
  const HRESULT hr = item->QueryInterface(riid, ppv);
  // The creation reference is dropped, so the reference that QueryInterface put in *ppv is what
  // keeps the item.
  item->Release();
  return hr;
}

// A request for 0 bytes allocates 1, so a successful call never returns null for an empty block.
LPVOID CoTaskMemAlloc(size_t cb) { return std::malloc(cb == 0 ? 1 : cb); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

namespace win32 {
// Registering a class identifier again replaces its factory instead of adding a second entry.
void RegisterComClass(REFCLSID clsid, ComClassFactory create) {
  Classes& c = TheClasses();
  std::lock_guard<std::mutex> guard(c.lock);
  for (Registered& r : c.list) {
    if (r.clsid == clsid) {
      r.create = create;
      return;
    }
  }
  c.list.push_back(Registered{clsid, create});
}

// Returns false when the class is not registered and leaves *result untouched. The factory is
// copied out under the lock and called after the lock is released.
bool CreateRegisteredComObject(REFCLSID clsid, REFIID riid, void** ppv, HRESULT* result) {
  ComClassFactory create = nullptr;
  {
    Classes& c = TheClasses();
    std::lock_guard<std::mutex> guard(c.lock);
    for (const Registered& r : c.list)
      if (r.clsid == clsid) create = r.create;
  }
  if (!create) return false;
  *result = create(riid, ppv);
  return true;
}

IShellItem* NewShellItem(const std::wstring& path) { return new ShellItem(path); }
}  // namespace win32
