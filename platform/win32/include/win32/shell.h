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

// Known folders, by their ids (the folders the system looks up).
typedef GUID KNOWNFOLDERID;
typedef const KNOWNFOLDERID& REFKNOWNFOLDERID;
#define KF_FLAG_DEFAULT 0x00000000
#define KF_FLAG_DONT_VERIFY 0x00004000
extern const KNOWNFOLDERID FOLDERID_Windows;          // {F38BF404-1D43-42F2-9305-67DE0B28FC23}
extern const KNOWNFOLDERID FOLDERID_ProgramFiles;     // {905E63B6-C1BF-494E-B29C-65B732D3D21A}
extern const KNOWNFOLDERID FOLDERID_ProgramFilesX86;  // {7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}
extern const KNOWNFOLDERID FOLDERID_ProgramData;      // {62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}
extern const KNOWNFOLDERID FOLDERID_UserProfiles;     // {0762D272-C50A-4BB0-A382-697DCD729B80}
extern const KNOWNFOLDERID FOLDERID_Public;           // {DFDF76A2-C82A-4D63-906A-5644AC457385}
extern const KNOWNFOLDERID FOLDERID_Profile;          // {5E6C858F-0E22-4760-9AFE-EA3317B67173}
extern const KNOWNFOLDERID FOLDERID_Desktop;          // {B4BFCC3A-DB2C-424C-B029-7FE99A87C641}
extern const KNOWNFOLDERID FOLDERID_Documents;        // {FDD39AD0-238F-46AF-ADB4-6C85480369C7}
extern const KNOWNFOLDERID FOLDERID_Downloads;        // {374DE290-123F-4565-9164-39C4925E467B}
extern const KNOWNFOLDERID FOLDERID_Pictures;         // {33E28130-4E1E-4676-835A-98395C3BC3BB}
extern const KNOWNFOLDERID FOLDERID_Music;            // {4BD8D571-6D19-48D3-BE97-422220080E43}
extern const KNOWNFOLDERID FOLDERID_Videos;           // {18989B1D-99B5-455B-841C-AB7C74E4DDFC}
extern const KNOWNFOLDERID FOLDERID_RoamingAppData;   // {3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}
extern const KNOWNFOLDERID FOLDERID_LocalAppData;     // {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}
extern const KNOWNFOLDERID FOLDERID_LocalAppDataLow;  // {A520A1A4-1780-4FF6-BD18-167343C5AF16}
// The folder's path (no trailing backslash) in memory from CoTaskMemAlloc, which the caller frees with
// CoTaskMemFree (also on failure); E_INVALIDARG for an unknown id. The folders exist as on a Windows machine
// (made when first asked for, unless KF_FLAG_DONT_VERIFY).
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR* ppszPath);

namespace win32 {
// Makes a COM class known to CoCreateInstance; a later registration of the class replaces the earlier one.
typedef HRESULT (*ComClassFactory)(REFIID riid, void** ppv);
void RegisterComClass(REFCLSID clsid, ComClassFactory create);
// Creates an object of a registered class: false when the class is not registered.
bool CreateRegisteredComObject(REFCLSID clsid, REFIID riid, void** ppv, HRESULT* result);
// A shell item for a path, whether or not it exists (a picked folder that the caller will make).
IShellItem* NewShellItem(const std::wstring& path);
}  // namespace win32
