#include "pulib/FileUtils.h"

#include <shlwapi.h>
#include <shobjidl.h>
#include <windows.h>

#include <deque>

#include "pulib/PathGuard.h"
#include "pulib/StringUtils.h"

namespace {
struct FolderEntry {
  std::wstring path;
  bool link = false;
};

// Breadth-first walk below the folder: every entry with the folder attribute that matches the pattern, other
// than "." and "..". A link to a folder is reported but not entered, so the walk stays inside the folder and
// cannot run in circles.
std::vector<FolderEntry> WalkSubFolders(const std::wstring& folder, const std::wstring& pattern) {
  std::vector<FolderEntry> found;
  std::deque<std::wstring> queue{folder};
  while (!queue.empty()) {
    const std::wstring current = std::move(queue.front());
    queue.pop_front();
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((current + L"\\" + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      FolderEntry entry{current + L"\\" + name, (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
      if (!entry.link) queue.push_back(entry.path);
      found.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  return found;
}

// Finds the entry itself (normalised, without trailing separators); its attributes, or
// INVALID_FILE_ATTRIBUTES.
DWORD FindAttributes(const std::wstring& path) {
  std::wstring copy = path;
  NormalizePath(copy);
  while (!copy.empty() && (copy.back() == L'\\' || copy.back() == L'/')) copy.pop_back();
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(copy.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  FindClose(find);
  return data.dwFileAttributes;
}
}  // namespace

void NormalizePath(std::wstring& path) {
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  std::wstring collapsed;
  collapsed.reserve(path.size());
  for (const wchar_t c : path)
    if (c != L'\\' || collapsed.empty() || collapsed.back() != L'\\') collapsed += c;
  path = std::move(collapsed);
}

bool CreateDirectoryChain(const std::wstring& folder) {
  if (folder.empty()) return false;
  std::wstring path = folder;
  if (path.back() != L'\\') path += L'\\';
  BOOL created = FALSE;
  for (size_t slash = path.find(L'\\'); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1))
    created = CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
  return created != FALSE;
}

int DeleteFolderSilently(const std::wstring& path) {
  if (!PathFileExistsW(path.c_str())) return -1;
  // The whole path and the double terminator the shell wants, whatever the path's length.
  std::wstring from = path;
  from.push_back(L'\0');
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  return SHFileOperationW(&operation);
}

bool IsFileExist(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFileExistByFind(const std::wstring& path) {
  const DWORD attributes = FindAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDirExist(const std::wstring& path) {
  const DWORD attributes = FindAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DeleteFolderTree(const std::wstring& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return RemoveDirectoryW(folder.c_str()) != FALSE;  // the link goes, what it points to stays
  // A folder another thread is walking (the uninstall's file count) lingers after its removal until the
  // walk lets go, so its parent is not empty yet: a tree that stays is taken again a few times.
  constexpr int kPasses = 5;
  constexpr DWORD kPause = 50;
  for (int pass = 1;; ++pass) {
    std::vector<std::wstring> files;
    ListFilesRecursive(folder, files, L"*", L"*.*");
    for (const auto& file : files) DeleteFileW(file.c_str());
    const std::vector<FolderEntry> subfolders = WalkSubFolders(folder, L"*");
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) RemoveDirectoryW(it->path.c_str());
    if (RemoveDirectoryW(folder.c_str()) != FALSE) return true;
    if (pass == kPasses || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    Sleep(kPause);
  }
}

bool RemoveDir(const std::wstring& folder, bool recursive) {
  return recursive ? DeleteFolderTree(folder) : RemoveDirectoryW(folder.c_str()) != FALSE;
}

bool ListSubFolders(const std::wstring& folder, std::vector<std::wstring>& out, const std::wstring& pattern) {
  for (auto& entry : WalkSubFolders(folder, pattern)) out.push_back(std::move(entry.path));
  return !out.empty();
}

bool ListFilesInFolder(const std::wstring& folder, std::vector<std::wstring>& out,
                       const std::wstring& pattern) {
  out.clear();
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      out.push_back(folder + L"\\" + data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return !out.empty();
}

bool ListFilesRecursive(const std::wstring& folder, std::vector<std::wstring>& out,
                        const std::wstring& folderPattern, const std::wstring& filePattern) {
  out.clear();
  std::vector<std::wstring> folders;
  for (auto& entry : WalkSubFolders(folder, folderPattern))
    if (!entry.link) folders.push_back(std::move(entry.path));
  folders.push_back(folder);
  std::vector<std::wstring> files;
  for (const auto& f : folders) {
    ListFilesInFolder(f, files, filePattern);
    out.insert(out.end(), files.begin(), files.end());
  }
  return !out.empty();
}

std::wstring GetEnvironmentValue(const std::wstring& name) {
  std::wstring value(MAX_PATH, L'\0');
  DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
  if (length >= value.size()) {  // the size needed
    value.resize(length);
    length = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length >= value.size()) return L"";
  }
  value.resize(length);
  return value;
}

std::wstring GetUserProfileDir() {
  // Through the Win32 layer, which sets USERPROFILE when the process environment lacks it.
  return GetEnvironmentValue(L"USERPROFILE");
}

std::wstring GetUserDataDir(const std::wstring& name) {
  if (!IsPlainFileName(name)) return L"";
  return FormatWString(L"%s\\ZVX\\%s", GetUserProfileDir().c_str(), name.c_str());
}

std::wstring GetExeDir() {
  // Grows the buffer until the whole path fits, so a long path is never cut to a wrong folder.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

std::wstring GetParentDir(const std::wstring& path) {
  if (path.empty()) return L"";
  std::wstring copy = path;
  NormalizePath(copy);
  if (!copy.empty() && copy.back() == L'\\') copy.pop_back();
  const size_t slash = copy.rfind(L'\\');
  return slash == std::wstring::npos ? L"" : copy.substr(0, slash + 1);
}

std::wstring SelectFolderDialog(HWND owner, const std::wstring& title, const std::wstring& startFolder) {
  IFileDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                              reinterpret_cast<void**>(&dialog))))
    return {};
  std::wstring chosen;
  FILEOPENDIALOGOPTIONS options = 0;
  const bool optionsSet = SUCCEEDED(dialog->GetOptions(&options));
  if (optionsSet) dialog->SetOptions(options | FOS_PICKFOLDERS);
  if (!title.empty()) dialog->SetTitle(title.c_str());
  bool show = optionsSet;
  if (!startFolder.empty()) {
    IShellItem* folder = nullptr;
    show = SUCCEEDED(SHCreateItemFromParsingName(startFolder.c_str(), nullptr, IID_IShellItem,
                                                 reinterpret_cast<void**>(&folder)));
    if (show) {
      dialog->SetFolder(folder);
      folder->Release();
    }
  }
  IShellItem* result = nullptr;
  if (show && dialog->Show(owner) == S_OK && SUCCEEDED(dialog->GetResult(&result))) {
    PWSTR path = nullptr;
    if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path != nullptr) {
      chosen = path;
      CoTaskMemFree(path);
    }
    result->Release();
  }
  dialog->Release();
  return chosen;
}
