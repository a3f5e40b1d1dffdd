#include "pulib/PathGuard.h"

// The Win32 headers in the order they need.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <cwchar>
#include <functional>
#include <vector>

#include "filelog/timber.h"
#include "native/native.h"
#include "pulib/FileUtils.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"

namespace {
bool IsDriveLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

std::wstring Lower(const std::wstring& text) { return native::FoldCase(text); }

bool IsReservedDeviceName(const std::wstring& name) {
  // The device name counts with any extension behind it and with trailing spaces before the dot.
  std::wstring stem = Lower(name.substr(0, name.find(L'.')));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  for (const wchar_t* device : {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"})
    if (stem == device) return true;
  return stem.size() == 4 && (stem.compare(0, 3, L"com") == 0 || stem.compare(0, 3, L"lpt") == 0) &&
         stem[3] >= L'1' && stem[3] <= L'9';
}

// The root ("c:" or "\\server\share") and the parts below it; false with the reason when the path is no
// normalised absolute path.
bool SplitAbsolutePath(const std::wstring& input, std::wstring& root, std::vector<std::wstring>& parts,
                       std::string& reason) {
  std::wstring path = input;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  if (path.size() > 1 && path.back() == L'\\') path.pop_back();
  std::vector<std::wstring> pieces;
  size_t start = 0;
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') {
    if (path.size() > 2 && path[2] != L'\\') {
      reason = "not an absolute path";
      return false;
    }
    root = path.substr(0, 2);
    start = 3;
  } else if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\') {
    const size_t server = path.find(L'\\', 2);
    const size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
    const std::wstring serverName = path.substr(2, server == std::wstring::npos ? server : server - 2);
    const std::wstring shareName =
        server == std::wstring::npos
            ? L""
            : path.substr(server + 1, share == std::wstring::npos ? share : share - server - 1);
    if (!IsPlainFileName(serverName) || !IsPlainFileName(shareName)) {
      reason = "not a plain share name";
      return false;
    }
    root = path.substr(0, share);
    start = share == std::wstring::npos ? path.size() + 1 : share + 1;
  } else {
    reason = "not an absolute path";
    return false;
  }
  parts.clear();
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) {
    reason = "a drive or share root";
    return false;
  }
  for (const std::wstring& part : parts) {
    if (!IsPlainFileName(part)) {
      reason = "not normalised, or a part that is no plain name";
      return false;
    }
  }
  return true;
}

// The path without a trailing separator, "\" for "/", lower case; empty for a path that is not absolute.
std::wstring Comparable(const std::wstring& path) {
  std::wstring out = Lower(path);
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  while (out.size() > 1 && out.back() == L'\\') out.pop_back();
  const bool drive = out.size() >= 2 && IsDriveLetter(out[0]) && out[1] == L':';
  const bool share = out.size() > 2 && out[0] == L'\\' && out[1] == L'\\';
  return drive || share ? out : std::wstring();
}

bool IsAtOrAbove(const std::wstring& candidate, const std::wstring& folder) {
  return folder == candidate || folder.compare(0, candidate.size() + 1, candidate + L"\\") == 0;
}

bool IsInside(const std::wstring& candidate, const std::wstring& folder) {
  return candidate.compare(0, folder.size() + 1, folder + L"\\") == 0;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr) out = path;
  CoTaskMemFree(path);
  return out;
}

std::wstring SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  return SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE) ? std::wstring(path) : std::wstring();
}

// The final path of what the handle has open, every link, substituted or mapped drive and short name
// resolved, without the "\\?\" prefix: "C:\..." for a local folder, "UNC\server\share\..." for a network one.
// The reason when it is unknown.
std::string FinalPathOf(HANDLE handle, std::wstring& final) {
  final = FinalPathOfHandle(handle);
  if (final.empty()) return "its final path is unknown (error " + std::to_string(GetLastError()) + ")";
  if (final.compare(0, 4, L"\\\\?\\") == 0) final.erase(0, 4);
  return std::string();
}

// The same for what the path names (opened at any length, links followed). Empty with "" when nothing is
// there; the reason when what is there cannot be opened.
std::string FinalPathOf(const std::wstring& path, std::wstring& final) {
  final.clear();
  const HANDLE handle = CreateFileW(LongPathForm(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::string();
    return "cannot be opened to learn what it is (error " + std::to_string(error) + ")";
  }
  const std::string reason = FinalPathOf(handle, final);
  CloseHandle(handle);
  return reason;
}

struct ProtectedFolders {
  std::vector<std::wstring> folders;      // refused with every folder above them
  std::vector<std::wstring> system;       // refused with everything in them too
  std::vector<std::wstring> userParents;  // every folder right below one is a user's profile
};

ProtectedFolders LookUpProtectedFolders() {
  ProtectedFolders found;
  const auto add = [](std::vector<std::wstring>& list, const std::wstring& path) {
    const std::wstring folder = Comparable(path);
    if (!folder.empty()) list.push_back(folder);
  };
  add(found.system, KnownFolder(FOLDERID_Windows));
  add(found.system, SpecialFolder(CSIDL_WINDOWS));
  add(found.system, GetEnvironmentValue(L"SystemRoot"));
  add(found.system, GetEnvironmentValue(L"windir"));
  for (const KNOWNFOLDERID* id :
       {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramData, &FOLDERID_UserProfiles,
        &FOLDERID_Public, &FOLDERID_Profile, &FOLDERID_Desktop, &FOLDERID_Documents, &FOLDERID_Downloads,
        &FOLDERID_Pictures, &FOLDERID_Music, &FOLDERID_Videos, &FOLDERID_RoamingAppData,
        &FOLDERID_LocalAppData, &FOLDERID_LocalAppDataLow})
    add(found.folders, KnownFolder(*id));
  for (const int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_COMMON_APPDATA, CSIDL_PROFILE,
                          CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA,
                          CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_DOCUMENTS})
    add(found.folders, SpecialFolder(csidl));
  // A 32-bit process asks the registry for the 64-bit Program Files folder.
  add(found.folders, PULIB::GetProgramFilesDir());
  for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"ProgramData",
                              L"ALLUSERSPROFILE", L"PUBLIC", L"USERPROFILE", L"APPDATA", L"LOCALAPPDATA"})
    add(found.folders, GetEnvironmentValue(name));
  add(found.userParents, KnownFolder(FOLDERID_UserProfiles));
  const std::wstring profile = Comparable(GetUserProfileDir());
  const size_t slash = profile.rfind(L'\\');
  if (slash != std::wstring::npos && slash > 2) found.userParents.push_back(profile.substr(0, slash));
  // Each folder also by what it is: a folder reached through a link, another drive letter or a short name has
  // that final path too.
  for (std::vector<std::wstring>* list : {&found.system, &found.folders, &found.userParents}) {
    const size_t spelled = list->size();
    for (size_t i = 0; i < spelled; ++i) {
      std::wstring final;
      if (FinalPathOf((*list)[i], final).empty()) add(*list, final);
    }
  }
  return found;
}

// Why a folder, in Comparable form, is protected; "" when it is not.
std::string ProtectedBy(const std::wstring& candidate, const ProtectedFolders& protectedFolders) {
  for (const std::wstring& system : protectedFolders.system)
    if (IsAtOrAbove(candidate, system) || IsInside(candidate, system)) return "the Windows folder or in it";
  for (const std::wstring& protectedFolder : protectedFolders.folders)
    if (IsAtOrAbove(candidate, protectedFolder)) return "a system or user folder, or one above it";
  const size_t slash = candidate.rfind(L'\\');
  for (const std::wstring& users : protectedFolders.userParents)
    if (slash != std::wstring::npos && candidate.compare(0, slash, users) == 0 && slash == users.size())
      return "a user's profile folder";
  return std::string();
}

// The checks of the folder as spelled: its form, then the protected folders (looked up into
// protectedFolders) by name. Why it is refused; "" when it passes.
std::string CheckSpelling(const std::wstring& folder, ProtectedFolders& protectedFolders) {
  // Only a plain drive path: no share (an administrative one reaches any drive), no namespace form
  // ("\\?\", "\\.\", "\??\", "\\?\UNC\", "\\?\GLOBALROOT").
  if (!folder.empty() && (folder[0] == L'\\' || folder[0] == L'/'))
    return "a network share or a namespace path, not a path on a drive";
  std::wstring root;
  std::vector<std::wstring> parts;
  std::string reason;
  if (!SplitAbsolutePath(folder, root, parts, reason)) return reason;
  for (const std::wstring& part : parts) {
    const size_t tilde = part.find(L'~');
    if (tilde != std::wstring::npos && tilde + 1 < part.size() && std::iswdigit(part[tilde + 1]))
      return "a part that may be a short name";
  }
  protectedFolders = LookUpProtectedFolders();
  return ProtectedBy(Comparable(folder), protectedFolders);
}

// Then by what the folder is: a protected folder reached through a junction or link, a substituted or mapped
// drive or a short name has a final path that gives it away.
std::string CheckFinalPath(const std::wstring& final, const ProtectedFolders& protectedFolders) {
  const std::wstring comparable = Comparable(final);
  if (comparable.empty()) return "is on a network share or a device (" + WideToUtf8(final) + ")";
  const std::string reason = ProtectedBy(comparable, protectedFolders);
  if (!reason.empty()) return "is " + WideToUtf8(final) + ", " + reason;
  return std::string();
}

void LogRefusal(const std::wstring& folder, const std::string& reason) {
  LOGE("refused to remove folder [%s]: %s", WideToUtf8(folder).c_str(), reason.c_str());
}

// The folder held (OpenHeldEntry; through a link at the top with throughLink) and judged by that handle, so
// that what is deleted is what was judged. What it is, kind, comes from one read of it (KindOfHeldEntry, or
// KindOfHandle through a link), and the judgement and the delete both go by that read. A folder that is a
// link itself, held as itself, is judged by what it reaches. INVALID_HANDLE_VALUE when refused (logged) or
// when nothing is there.
HANDLE HoldJudged(const std::wstring& folder, bool throughLink, HeldKind& kind) {
  ProtectedFolders protectedFolders;
  std::string reason = CheckSpelling(folder, protectedFolders);
  HANDLE held = INVALID_HANDLE_VALUE;
  kind = HeldKind::kUnknown;
  if (reason.empty()) {
    held = OpenHeldEntry(folder, throughLink);
    const DWORD error = GetLastError();
    if (held == INVALID_HANDLE_VALUE && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
      return held;
    if (held == INVALID_HANDLE_VALUE)
      reason = "cannot be opened to be held (error " + std::to_string(error) + ")";
  }
  if (reason.empty()) {
    kind = throughLink ? KindOfHandle(held) : KindOfHeldEntry(held, folder);
    std::wstring final;
    if (kind == HeldKind::kLink) {
      reason = FinalPathOf(folder, final);  // what the link reaches
      if (reason.empty() && !final.empty()) reason = CheckFinalPath(final, protectedFolders);
    } else {
      reason = FinalPathOf(held, final);
      if (reason.empty()) reason = CheckFinalPath(final, protectedFolders);
    }
  }
  if (reason.empty()) return held;
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  LogRefusal(folder, reason);
  return INVALID_HANDLE_VALUE;
}
}  // namespace

bool IsPlainFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (const wchar_t c : name)
    if (c < 0x20 || c == 0x7F || std::wcschr(L"<>:\"/\\|?*", c) != nullptr) return false;
  if (name.back() == L'.' || name.back() == L' ') return false;
  return !IsReservedDeviceName(name);
}

bool IsPlainFileName(const std::string& utf8Name) {
  // A name that does not survive the round trip (bad UTF-8, an embedded zero) is no plain name.
  const std::wstring wide = Utf8ToWide(utf8Name);
  return WideToUtf8(wide) == utf8Name && IsPlainFileName(wide);
}

std::string CheckAbsolutePath(const std::wstring& path) {
  std::wstring root;
  std::vector<std::wstring> parts;
  std::string reason;
  return SplitAbsolutePath(path, root, parts, reason) ? std::string() : reason;
}

std::string CheckRemovableFolder(const std::wstring& folder) {
  ProtectedFolders protectedFolders;
  std::string reason = CheckSpelling(folder, protectedFolders);
  if (!reason.empty()) return reason;
  std::wstring final;
  reason = FinalPathOf(folder, final);
  if (!reason.empty() || final.empty()) return reason;
  return CheckFinalPath(final, protectedFolders);
}

bool IsRemovableFolder(const std::wstring& folder) {
  const std::string reason = CheckRemovableFolder(folder);
  if (reason.empty()) return true;
  LogRefusal(folder, reason);
  return false;
}

bool RemoveOwnedFolder(const std::wstring& folder) {
  HeldKind judged;
  const HANDLE held = HoldJudged(folder, false, judged);
  return held != INVALID_HANDLE_VALUE && DeleteHeldFolderTree(held, folder, judged);
}

bool RemoveOwnedFolderContents(const std::wstring& folder, const std::function<bool(const TreeEntry&)>& spare,
                               const std::function<void(const TreeEntry&)>& stayed) {
  HeldKind judged;
  const HANDLE held = HoldJudged(folder, true, judged);
  return held != INVALID_HANDLE_VALUE && DeleteHeldFolderContents(held, folder, judged, spare, stayed);
}
