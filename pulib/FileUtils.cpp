#include "pulib/FileUtils.h"

#include <shlwapi.h>
#include <shobjidl.h>
#include <windows.h>

#include <algorithm>
#include <memory>

#include "native/native.h"
#include "pulib/PathGuard.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"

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

std::function<void(const std::wstring&)>& ListedHook() {
  static std::function<void(const std::wstring&)> hook;
  return hook;
}

// What the handle has open, as it is now: its attributes, or INVALID_FILE_ATTRIBUTES.
DWORD HeldAttributes(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// Whether the two handles have one object open.
bool SameObject(HANDLE one, HANDLE other) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  return GetFileInformationByHandle(one, &a) && GetFileInformationByHandle(other, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Whether the path, every link on the way followed, still leads to what the handle has open.
bool LeadsTo(const std::wstring& path, HANDLE held) {
  const ScopedFileHandle again(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return again.IsOpen() && SameObject(again.get(), held);
}

// The attributes a program may set (read-only, hidden, system, archive, temporary, offline, not indexed).
constexpr DWORD kSettableAttributes = 0x1 | 0x2 | 0x4 | 0x20 | 0x100 | 0x1000 | 0x2000;

// Sets the attributes of what the handle has open (FILE_WRITE_ATTRIBUTES access).
bool SetHeldAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of zero stay as they are
  basic.FileAttributes = attributes & kSettableAttributes;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// Whether the system does not know a delete disposition's form (rather than refusing the delete): Windows
// before the form answers ERROR_INVALID_PARAMETER, a file system driver that does not know the class may
// answer any of the others.
bool IsUnknownForm(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// FileDispositionInfoEx, the class of the extended delete disposition (some headers offer it only for a
// later Windows than the one the build names).
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Deletes what the handle has open with the newest delete disposition the system takes: the name goes at
// once, even while another program has the entry open sharing deleting (POSIX semantics, Windows 10 1709),
// a read-only entry too (1809); else the classic one, where the name goes with the last handle.
bool Dispose(HANDLE handle) {
  constexpr DWORD kPosix = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  for (const DWORD flags : {kPosix | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE, kPosix}) {
    FILE_DISPOSITION_INFO_EX extended{flags};
    if (SetFileInformationByHandle(handle, kFileDispositionInfoEx, &extended, sizeof extended)) return true;
    if (!IsUnknownForm(GetLastError())) return false;
  }
  FILE_DISPOSITION_INFO classic{TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic) != FALSE;
}

// Deletes exactly what the handle has open (a folder only when empty). A read-only entry that the form taken
// refuses is made writable through the handle and tried again; the attribute is put back when it stays, and
// when another name (a hard link elsewhere) still has the file.
bool DeleteThrough(HANDLE handle) {
  if (Dispose(handle)) return true;
  const DWORD error = GetLastError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (error != ERROR_ACCESS_DENIED || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !SetHeldAttributes(handle, info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY)) {
    SetLastError(error);
    return false;
  }
  const bool gone = Dispose(handle);
  const DWORD after = GetLastError();
  if (!gone || info.nNumberOfLinks > 1) SetHeldAttributes(handle, info.dwFileAttributes);
  SetLastError(gone ? ERROR_SUCCESS : after);
  return gone;
}

bool IsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The top folder of a held walk: its path as the caller spelled it, and for the file calls the final path of
// what the handle has open, so no link or drive mapping above it is taken again; a folder, as it was judged.
TreeEntry HeldTop(HANDLE handle, const std::wstring& folder) {
  const std::wstring final = FinalPathOfHandle(handle);
  return TreeEntry{folder, final.empty() ? LongPathForm(folder) : final, FILE_ATTRIBUTE_DIRECTORY};
}

using Spare = std::function<bool(const TreeEntry&)>;
using Stayed = std::function<void(const TreeEntry&)>;

// Lists the entries of the held folder other than "." and ".." into entries, through its handle (a search by
// its path would be a second open, which wine refuses while the folder is held). Returns whether the listing
// is whole: only the system's answer that no entries are left ends it so (on the first call, also its answer
// that none match). Any other failure, at the start or partway (a file system driver that refuses the
// listing, an error on the way), leaves the entries listed so far, and the folder was not fully seen.
bool ListHeld(HANDLE handle, const TreeEntry& folder, std::vector<TreeEntry>& entries) {
  std::vector<LONGLONG> buffer(8 * 1024);  // aligned as the entries are
  FILE_INFO_BY_HANDLE_CLASS from = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(handle, from, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
    from = FileIdBothDirectoryInfo;
    const char* at = reinterpret_cast<const char*>(buffer.data());
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(WCHAR));
      if (name != L"." && name != L"..")
        entries.push_back(
            TreeEntry{folder.path + L"\\" + name, Child(folder.longPath, name), info->FileAttributes});
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  const DWORD error = GetLastError();
  return error == ERROR_NO_MORE_FILES ||
         (error == ERROR_FILE_NOT_FOUND && from == FileIdBothDirectoryRestartInfo);
}

// A folder of the walk: held from its check until it is gone or the walk leaves it, and listed through that
// handle once it is entered.
struct HeldFolder {
  HeldFolder(HANDLE handle, bool owned, TreeEntry entry, bool keep)
      : handle(handle),
        owned(owned ? handle : INVALID_HANDLE_VALUE),
        folder(std::move(entry)),
        devicePath(DevicePathOfHandle(handle)),
        keep(keep) {}
  HANDLE handle;
  ScopedFileHandle owned;  // the handle, but for the top, which the caller holds across passes
  TreeEntry folder;
  std::wstring devicePath;  // where the handle has it, in the form every volume has (empty when unknown)
  bool keep;                // spare keeps the folder: emptied as spare says, not deleted
  std::vector<TreeEntry> entries;
  bool seenWhole = true;  // its listing was whole
  size_t next = 0;
  bool all = true;  // every entry that was to go went
};
using Walk = std::vector<std::unique_ptr<HeldFolder>>;

// Whether the entry the handle has open is where the walk listed it: its final path in the device form, which
// every local volume has with or without a drive letter, is the held folder's and the listed name. A folder
// on the way that became a link or a mount point since the listing leads the open elsewhere (another volume
// too), and the entry found there is not the one listed. An entry whose place cannot be named counts as found
// elsewhere; only on wine, whose final paths end at MAX_PATH, the held folder's path must instead still lead
// to the held folder once the entry is open.
bool IsWhereListed(HANDLE handle, const TreeEntry& entry, const HeldFolder& parent) {
  const std::wstring final = DevicePathOfHandle(handle);
  if (!final.empty() && !parent.devicePath.empty()) {
    const std::wstring name = entry.longPath.substr(entry.longPath.rfind(L'\\') + 1);
    return PULIB::ToLower(final) == PULIB::ToLower(Child(parent.devicePath, name));
  }
  return native::RunsOnWine() && LeadsTo(parent.folder.longPath, parent.handle);
}

void Enter(Walk& walk, std::unique_ptr<HeldFolder> folder) {
  folder->seenWhole = ListHeld(folder->handle, folder->folder, folder->entries);
  if (ListedHook()) ListedHook()(folder->folder.path);
  walk.push_back(std::move(folder));
}

// One entry of a held folder, listed with the listing's attributes: opened as itself and held, found where
// it was listed, then judged by its handle. A folder to enter comes back held, to be walked; any other entry
// is dealt with here, and done says whether it is gone or kept as spare says.
std::unique_ptr<HeldFolder> TakeEntry(const HeldFolder& parent, TreeEntry entry, const Spare& spare,
                                      bool& done) {
  done = true;
  // What spare keeps by its listing is left alone, unopened, but for a folder to enter (once its handle shows
  // a folder).
  const bool keptAsListed = spare && spare(entry);
  if (keptAsListed && (!entry.IsFolder() || entry.IsLink())) return nullptr;
  ScopedFileHandle held(OpenHeldEntry(entry.longPath));
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (held.IsOpen()) {
    attributes = HeldAttributes(held.get());
  } else if (IsGone(GetLastError())) {
    return nullptr;  // gone meanwhile
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    done = false;
    return nullptr;
  }
  const bool heldLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool listedLink = entry.IsLink();
  // A link by the handle, or by the listing: wine opens what a link points to and shows the link only in its
  // listing; on Windows the entry was a link a moment ago. Either way it is not entered.
  entry.attributes = attributes | (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  const bool kept = keptAsListed || (spare && spare(entry));
  if (listedLink && !heldLink && native::RunsOnWine()) {
    // Wine's handle has what the link points to: the link goes by its name, as Windows removes a name (the
    // last part is never followed), while the held folder's path still leads to that folder. On Windows the
    // entry is judged and deleted through its handle as any other (it is no link now).
    held.Close();
    if (kept) return nullptr;
    const std::wstring& name = entry.longPath;
    done = LeadsTo(parent.folder.longPath, parent.handle) &&
           ((entry.IsFolder() ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str())) ||
            IsGone(GetLastError()));
    return nullptr;
  }
  if (!IsWhereListed(held.get(), entry, parent)) {
    done = false;  // found elsewhere: neither deleted nor entered
    return nullptr;
  }
  if (entry.IsFolder() && !entry.IsLink())
    return std::make_unique<HeldFolder>(held.Release(), true, std::move(entry), kept);
  if (!kept) done = DeleteThrough(held.get());
  return nullptr;
}

// One pass of the held walk below the top, without recursion (its list of folders still to empty is its
// own, so any depth is walked): every folder is held from its check until it is gone, the whole chain from
// the top down. The top goes too unless keepTop. What was to go and did not is added to left. Returns whether
// everything that was to go went.
bool WalkHeldOnce(HANDLE top, const TreeEntry& folder, bool keepTop, const Spare& spare,
                  std::vector<TreeEntry>& left) {
  Walk walk;
  Enter(walk, std::make_unique<HeldFolder>(top, false, folder, keepTop));
  for (;;) {
    HeldFolder& current = *walk.back();
    if (current.next < current.entries.size()) {
      TreeEntry& entry = current.entries[current.next++];
      bool done = true;
      if (auto below = TakeEntry(current, entry, spare, done)) {
        Enter(walk, std::move(below));
      } else if (!done) {
        current.all = false;
        left.push_back(std::move(entry));
      }
      continue;
    }
    // A folder that still holds something, or may (its listing was not whole), is not asked to go (wine would
    // take the delete of a folder that is not empty, and leave it when its handle closes). One not fully seen
    // counts as stayed even where spare keeps it.
    const bool whole = current.seenWhole;
    const bool done = whole && current.all && (current.keep || DeleteThrough(current.handle));
    const bool stayed = !whole || (!done && !current.keep);
    TreeEntry emptied = std::move(current.folder);
    walk.pop_back();  // let go
    if (stayed) left.push_back(std::move(emptied));
    if (walk.empty()) return done;
    if (!done) walk.back()->all = false;
  }
}

// The held walk, passed again while something that was to go stays: an entry another program holds for a
// moment (a folder watch, a search indexer, a virus scanner, the uninstall's own file count on another
// thread), or a name that lingers until such a handle closes, is outlasted. The pauses grow, a few seconds in
// all. stayed hears of what stays after the last pass.
bool WalkHeld(HANDLE top, const TreeEntry& folder, bool keepTop, const Spare& spare, const Stayed& stayed) {
  constexpr DWORD kFirstPause = 50;
  constexpr DWORD kLongestPause = 1000;
  constexpr DWORD kPatience = 4000;
  for (DWORD pause = kFirstPause, waited = 0;; pause = std::min(2 * pause, kLongestPause)) {
    std::vector<TreeEntry> left;
    if (WalkHeldOnce(top, folder, keepTop, spare, left)) return true;
    if (waited >= kPatience) {
      if (stayed)
        for (const TreeEntry& entry : left) stayed(entry);
      return false;
    }
    Sleep(pause);
    waited += pause;
  }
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

HANDLE OpenHeldEntry(const std::wstring& path, bool throughLink) {
  const std::wstring longPath = LongPathForm(path);
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (throughLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const auto open = [&longPath, flags](DWORD access) {
    return CreateFileW(longPath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       flags, nullptr);
  };
  constexpr DWORD kHold = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE;
  HANDLE held = open(DELETE | FILE_WRITE_ATTRIBUTES | kHold);  // a read-only entry is made writable to go
  if (held == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) held = open(DELETE | kHold);
  if (held != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return held;
  return open(kHold);  // in use by a handle that does not share deleting: held all the same, not deleted
}

HeldKind KindOfHandle(HANDLE held) {
  const DWORD attributes = HeldAttributes(held);
  if (attributes == INVALID_FILE_ATTRIBUTES) return HeldKind::kUnknown;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return HeldKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HeldKind::kFolder : HeldKind::kFile;
}

HeldKind KindOfHeldEntry(HANDLE held, const std::wstring& path) {
  const HeldKind kind = KindOfHandle(held);
  if (kind == HeldKind::kUnknown || kind == HeldKind::kLink || !native::RunsOnWine()) return kind;
  const DWORD attributes = GetFileAttributesW(LongPathForm(path).c_str());
  const bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return link ? HeldKind::kLink : kind;
}

namespace {
// GetFinalPathNameByHandleW in the volume form asked for, at any length; empty when unknown.
std::wstring FinalPathIn(HANDLE handle, DWORD volumeForm) {
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length =
      GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), volumeForm);
  if (length >= buffer.size()) {  // the size needed
    buffer.resize(length);
    length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), volumeForm);
  }
  if (length == 0 || length >= buffer.size()) return std::wstring();
  buffer.resize(length);
  return buffer;
}
}  // namespace

std::wstring FinalPathOfHandle(HANDLE handle) { return FinalPathIn(handle, VOLUME_NAME_DOS); }

std::wstring DevicePathOfHandle(HANDLE handle) { return FinalPathIn(handle, VOLUME_NAME_NT); }

bool DeleteFolderTree(const std::wstring& folder) {
  const HANDLE held = OpenHeldEntry(folder);
  return held != INVALID_HANDLE_VALUE && DeleteHeldFolderTree(held, folder, KindOfHeldEntry(held, folder));
}

bool DeleteHeldFolderTree(HANDLE held, const std::wstring& folder, HeldKind judged) {
  ScopedFileHandle top(held);
  const HeldKind now = KindOfHandle(top.get());
  if (judged == HeldKind::kLink && now != HeldKind::kLink && native::RunsOnWine()) {
    top.Close();  // wine: the handle has what the link points to; the link goes by its name
    return RemoveDirectoryW(LongPathForm(folder).c_str()) != FALSE;
  }
  if (now != judged) return false;  // no longer what was judged: neither walked nor deleted
  if (judged == HeldKind::kLink) return DeleteThrough(top.get());  // the link goes, what it points to stays
  if (judged != HeldKind::kFolder) return false;
  const TreeEntry tree = HeldTop(top.get(), folder);
  if (!WalkHeld(top.get(), tree, false, nullptr, nullptr)) return false;
  if (!native::RunsOnWine()) return true;  // deleted through its handle: gone, or going once others let go
  top.Close();
  // Wine may take the delete of a folder that is not empty after a listing through its handle (and leave it
  // when the handle closes): it is asked again.
  return GetFileAttributesW(tree.longPath.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool DeleteHeldFolderContents(HANDLE held, const std::wstring& folder, HeldKind judged,
                              const std::function<bool(const TreeEntry&)>& spare,
                              const std::function<void(const TreeEntry&)>& stayed) {
  ScopedFileHandle top(held);
  const TreeEntry tree = HeldTop(top.get(), folder);
  if (judged == HeldKind::kFolder && KindOfHandle(top.get()) == HeldKind::kFolder)
    return WalkHeld(top.get(), tree, true, spare, stayed);
  if (stayed) stayed(tree);  // no longer what was judged, or never a folder: neither walked nor deleted
  return false;
}

void SetTreeDeleteListedHook(std::function<void(const std::wstring& folder)> hook) {
  ListedHook() = std::move(hook);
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
