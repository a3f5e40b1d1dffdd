// Shell items and the file dialog interfaces that pick a folder. The dialog class (CLSID_FileOpenDialog)
// lives above this layer, in the window toolkit, which makes it known with win32::RegisterComClass.
#pragma once

#include "win32/system.h"

typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
typedef DWORD FILEOPENDIALOGOPTIONS;
struct IBindCtx;

#ifndef ERROR_CANCELLED
#define ERROR_CANCELLED 1223L
#endif
#ifndef HRESULT_FROM_WIN32
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x)&0x0000FFFF) | (7 << 16) | 0x80000000)))
#endif

#define FOS_PICKFOLDERS 0x00000020
#define FOS_FORCEFILESYSTEM 0x00000040
#define FOS_PATHMUSTEXIST 0x00000800

typedef enum _SIGDN {
  SIGDN_DESKTOPABSOLUTEPARSING = (int)0x80028000,
  SIGDN_FILESYSPATH = (int)0x80058000,
} SIGDN;

extern const CLSID CLSID_FileOpenDialog;  // {DC1C5A9C-E88A-4DDE-A5A1-60F82A20AEF7}
extern const IID IID_IFileOpenDialog;     // {D57C7288-D4AD-4768-BE02-9D969532D960}
extern const IID IID_IFileDialog;         // {42F85136-DB7E-439C-85F1-E4075D135FC8}
extern const IID IID_IShellItem;          // {43826D1E-E718-42EE-BC55-A1E261C37BFE}

// A file or folder of the file system.
struct IShellItem : public IUnknown {
  // SIGDN_FILESYSPATH / SIGDN_DESKTOPABSOLUTEPARSING: the path, in memory from CoTaskMemAlloc.
  virtual HRESULT GetDisplayName(SIGDN sigdnName, PWSTR* ppszName) = 0;
};

// The file dialog: the operations the system calls.
struct IFileDialog : public IUnknown {
  // Shows the dialog modally over the owner: S_OK when an item was picked, else
  // HRESULT_FROM_WIN32(ERROR_CANCELLED).
  virtual HRESULT Show(HWND hwndOwner) = 0;
  virtual HRESULT SetOptions(FILEOPENDIALOGOPTIONS fos) = 0;
  virtual HRESULT GetOptions(FILEOPENDIALOGOPTIONS* pfos) = 0;
  virtual HRESULT SetFolder(IShellItem* psi) = 0;  // the folder shown first
  virtual HRESULT SetTitle(PCWSTR pszTitle) = 0;
  virtual HRESULT GetResult(IShellItem** ppsi) = 0;  // the picked item; E_FAIL before one was picked
};

struct IFileOpenDialog : public IFileDialog {};

// An item for an existing file or folder; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none.
HRESULT SHCreateItemFromParsingName(PCWSTR pszPath, IBindCtx* pbc, REFIID riid, void** ppv);
LPVOID CoTaskMemAlloc(size_t cb);  // memory that COM callers free with CoTaskMemFree
void CoTaskMemFree(LPVOID pv);

namespace win32 {
// Makes a COM class known to CoCreateInstance; a later registration of the class replaces the earlier one.
typedef HRESULT (*ComClassFactory)(REFIID riid, void** ppv);
void RegisterComClass(REFCLSID clsid, ComClassFactory create);
// Creates an object of a registered class: false when the class is not registered.
bool CreateRegisteredComObject(REFCLSID clsid, REFIID riid, void** ppv, HRESULT* result);
// A shell item for a path, whether or not it exists (a picked folder that the caller will make).
IShellItem* NewShellItem(const std::wstring& path);
}  // namespace win32
