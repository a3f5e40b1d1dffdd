#include "pulib/FileUtils.h"

#include <shlwapi.h>
#include <shobjidl.h>
#include <windows.h>

#include "pulib/PathGuard.h"
#include "pulib/StringUtils.h"

namespace {
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A child's path: the parent, one separator, the name (a parent ending in a separator, a drive's root, keeps
// its own).
std::wstring Child(const std::wstring& parent, const std::wstring& name) {
  return !parent.empty() && parent.back() == L'\\' ? parent + name : parent + L"\\" + name;
}

// The entries of one folder that match the pattern, other than "." and "..". An unreadable folder has none.
template <typename Visit>
void ForEachEntry(const TreeEntry& folder, const std::wstring& pattern, Visit visit) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(Child(folder.longPath, pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    visit(TreeEntry{folder.path + L"\\" + name, Child(folder.longPath, name), data.dwFileAttributes});
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

TreeEntry Top(const std::wstring& folder) {
  return TreeEntry{folder, LongPathForm(folder), FILE_ATTRIBUTE_DIRECTORY};
}

// The files that match the pattern in every folder of the walk that is no link, then in the folder itself.
void ForEachFileIn(const std::wstring& folder, const std::vector<TreeEntry>& walk,
                   const std::wstring& filePattern, const std::function<void(const TreeEntry&)>& visit) {
  const auto files = [&](const TreeEntry& each) {
    ForEachEntry(each, filePattern, [&visit](const TreeEntry& entry) {
      if (!entry.IsFolder()) visit(entry);
    });
  };
  for (const TreeEntry& each : walk)
    if (!each.IsLink()) files(each);
  files(Top(folder));
}

// Breadth-first walk below the folder: every entry with the folder attribute that matches the pattern. A link
// to a folder is reported but not entered (known by its attribute), so the walk stays inside the folder and
// cannot run in circles.
std::vector<TreeEntry> WalkSubFolders(const std::wstring& folder, const std::wstring& pattern) {
  std::vector<TreeEntry> found;
  const auto enter = [&found, &pattern](const TreeEntry& parent) {
    ForEachEntry(parent, pattern, [&found](TreeEntry entry) {
      if (entry.IsFolder()) found.push_back(std::move(entry));
    });
  };
  enter(Top(folder));
  for (size_t next = 0; next < found.size(); ++next) {
    if (found[next].IsLink()) continue;
    const TreeEntry current = found[next];  // a copy: the list grows meanwhile
    enter(current);
  }
  return found;
}

// Finds the entry itself (normalised, without trailing separators, a leading pair of separators kept); its
// attributes, or INVALID_FILE_ATTRIBUTES.
DWORD FindAttributes(const std::wstring& path) {
  const bool leadingPair = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  std::wstring copy = path;
  NormalizePath(copy);
  if (leadingPair) copy.insert(copy.begin(), L'\\');
  while (!copy.empty() && copy.back() == L'\\') copy.pop_back();
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(LongPathForm(copy).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  FindClose(find);
  return data.dwFileAttributes;
}
}  // namespace

std::wstring LongPathForm(const std::wstring& path) {
  if (path.size() >= 4 && path.compare(0, 4, L"\\\\?\\") == 0) return path;
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z')) &&
                     path[1] == L':' && IsSeparator(path[2]);
  if (!drive) return path;
  std::vector<std::wstring> parts;
  for (size_t start = 3; start <= path.size();) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::wstring part = path.substr(start, end - start);
    start = end + 1;
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.pop_back();
    if (!part.empty()) parts.push_back(std::move(part));
  }
  std::wstring out = L"\\\\?\\" + path.substr(0, 2) + L"\\";
  for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? L"" : L"\\") + parts[i];
  return out;
}

void WalkFilesBelow(const std::wstring& folder, const std::wstring& folderPattern,
                    const std::wstring& filePattern, const std::function<void(const TreeEntry&)>& visit) {
  ForEachFileIn(folder, WalkSubFolders(folder, folderPattern), filePattern, visit);
}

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
  const std::wstring target = LongPathForm(folder);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return RemoveDirectoryW(target.c_str()) != FALSE;  // the link goes, what it points to stays
  // A folder another thread is walking (the uninstall's file count) lingers after its removal until the
  // walk lets go, so its parent is not empty yet: a tree that stays is taken again a few times.
  constexpr int kPasses = 5;
  constexpr DWORD kPause = 50;
  for (int pass = 1;; ++pass) {
    const std::vector<TreeEntry> subfolders = WalkSubFolders(folder, L"*");
    ForEachFileIn(folder, subfolders, L"*",
                  [](const TreeEntry& file) { DeleteFileW(file.longPath.c_str()); });
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) RemoveDirectoryW(it->longPath.c_str());
    if (RemoveDirectoryW(target.c_str()) != FALSE) return true;
    if (pass == kPasses || GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    Sleep(kPause);
  }
}

bool RemoveDir(const std::wstring& folder, bool recursive) {
  return recursive ? DeleteFolderTree(folder) : RemoveDirectoryW(LongPathForm(folder).c_str()) != FALSE;
}

bool ListSubFolders(const std::wstring& folder, std::vector<std::wstring>& out, const std::wstring& pattern) {
  for (auto& entry : WalkSubFolders(folder, pattern)) out.push_back(std::move(entry.path));
  return !out.empty();
}

bool ListFilesInFolder(const std::wstring& folder, std::vector<std::wstring>& out,
                       const std::wstring& pattern) {
  out.clear();
  ForEachEntry(Top(folder), pattern, [&out](const TreeEntry& entry) {
    if (!entry.IsFolder()) out.push_back(entry.path);
  });
  return !out.empty();
}

bool ListFilesRecursive(const std::wstring& folder, std::vector<std::wstring>& out,
                        const std::wstring& folderPattern, const std::wstring& filePattern) {
  out.clear();
  WalkFilesBelow(folder, folderPattern, filePattern,
                 [&out](const TreeEntry& file) { out.push_back(file.path); });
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
