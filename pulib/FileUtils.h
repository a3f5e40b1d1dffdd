// Path and folder helpers. Paths are Windows paths (wide, backslashes).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// A file or folder handle owned by a scope: closed when it goes, or earlier by Close. INVALID_HANDLE_VALUE
// stands for none.
class ScopedFileHandle {
 public:
  explicit ScopedFileHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedFileHandle() { Close(); }
  ScopedFileHandle(const ScopedFileHandle&) = delete;
  ScopedFileHandle& operator=(const ScopedFileHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  // The handle, no longer closed here.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void Close() {
    if (IsOpen()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// Makes every "/" a backslash and every run of backslashes one backslash (a leading pair too).
void NormalizePath(std::wstring& path);

// Creates the folder level by level (CreateDirectoryW of every prefix ending before a backslash). True only
// when the last level was newly created: false for an empty path and for a folder that exists already.
bool CreateDirectoryChain(const std::wstring& folder);
// Deletes a file or a folder with all it holds through the shell, silently. -1 when nothing is there,
// otherwise the shell's result (0 on success).
int DeleteFolderSilently(const std::wstring& path);

// Whether the entry exists and is no folder (by its attributes).
bool IsFileExist(const std::wstring& path);
// Whether the entry exists and is no folder / is a folder, found by a search for the normalised path without
// trailing separators.
bool IsFileExistByFind(const std::wstring& path);
bool IsDirExist(const std::wstring& path);

// The form a drive path takes for the file calls at any length, past MAX_PATH too: normalised as Windows
// normalises a path ("/" made "\", runs of separators one, "." and ".." resolved, trailing dots and spaces of
// a name dropped) with "\\?\" in front. A path that has the prefix already, and any path that is not on a
// drive (relative, a share), comes back as given. Only for the calls: decisions look at the path itself.
std::wstring LongPathForm(const std::wstring& path);

// An entry the walk below a folder meets: its path as the caller spelled the folder (the folder, "\", the
// names), the same in LongPathForm for the file calls, and its attributes.
struct TreeEntry {
  std::wstring path;
  std::wstring longPath;
  DWORD attributes = 0;
  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  // A junction, a symbolic link or a mount point: known by its attribute, reported, never entered.
  bool IsLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
};
// The one walk that the lists and the file count share, working at any depth (the tree delete walks by the
// handles it holds: DeleteFolderTree). Calls visit for every entry without the folder attribute (file links
// among them) whose name matches filePattern: first in each subfolder below the folder whose name matches
// folderPattern (breadth first; a link is not entered), then in the folder itself. A folder that cannot be
// read is passed over.
void WalkFilesBelow(const std::wstring& folder, const std::wstring& folderPattern,
                    const std::wstring& filePattern, const std::function<void(const TreeEntry&)>& visit);

// Deletes everything below the folder, then the folder, at any depth (the walk keeps its own list of the
// folders still to empty; it does not recurse). What it deletes it holds: every folder is opened as itself
// and kept open without FILE_SHARE_DELETE from the moment it is looked at until it is gone (OpenHeldEntry),
// the whole chain from the top down, so no folder on the way can be renamed or replaced meanwhile; it is
// listed through that handle, each entry listed is opened as itself in turn, and before anything is done with
// it the entry's handle must show it where it was listed (its final path in the device form, which every
// volume has, is the held folder's and the name): a folder emptied and made a link or a mount point after its
// listing leads the opens elsewhere, another volume too, and what they find there is neither deleted nor
// entered; nor is an entry whose place cannot be named. What the entry is, a link above all, is taken from
// its handle (and from the listing, where that said link). A link met at any depth is removed itself, never
// entered; nothing it points to is touched. After its judgement nothing is done by a path: files, links and
// emptied folders are deleted through their own handle, so nothing else that took a name meanwhile is
// deleted (wine alone, which opens what a link points to, removes a listed link by its name after checking
// that the held folder's path still leads to it): with the newest delete disposition the
// system takes (the name goes at once, read-only entries too), else the classic one; a read-only entry the
// form refuses is made writable through its handle and the attribute put back when it stays or has another
// name. While something stays (another program holds an entry for a moment, or a name lingers until its
// handle closes), the walk is passed again after growing pauses, a few seconds in all. A folder whose listing
// is not whole (the file system refused it or broke it off with an error) was not fully seen: what was listed
// is dealt with, and the folder stays. Returns whether the folder itself was removed; a folder that is a
// link: the link alone is removed.
bool DeleteFolderTree(const std::wstring& folder);

// The hold of the tree delete: the entry opened as itself (a link is opened, not what it points to; with
// throughLink the path is followed to the end), sharing reading and writing but not deleting, so that while
// the handle is open nobody renames, replaces or deletes the entry; with DELETE access, so it can be deleted
// through the handle, and FILE_WRITE_ATTRIBUTES where granted, so a read-only entry can be made to go, unless
// another handle that does not share deleting has it open (a process's current folder): then it is held
// without, and stays. The caller closes it. INVALID_HANDLE_VALUE with the last error when it cannot be opened
// so.
HANDLE OpenHeldEntry(const std::wstring& path, bool throughLink = false);
// What a held entry was judged to be, from one read of it.
enum class HeldKind { kUnknown, kFile, kFolder, kLink };
// What the handle has open, from one read of its attributes: a link (FILE_ATTRIBUTE_REPARSE_POINT: a
// junction, a symbolic link, a mount point), a folder or a file; kUnknown when it cannot be read.
HeldKind KindOfHandle(HANDLE held);
// What the entry OpenHeldEntry opened as itself at the path is: KindOfHandle, but on wine alone a link is
// also known by the entry's attributes at the path (wine opens what a link points to even when asked for the
// link, and shows the link only there).
HeldKind KindOfHeldEntry(HANDLE held, const std::wstring& path);
// The final path of what the handle has open, every link and drive mapping resolved, at any length
// (GetFinalPathNameByHandleW): "\\?\C:\..." or "\\?\UNC\server\share\..."; empty when unknown (a volume
// without a drive letter has none).
std::wstring FinalPathOfHandle(HANDLE handle);
// The same in the device form, which every local volume has, with a drive letter or not:
// "\Device\HarddiskVolume3\...", "\Device\Mup\server\share\..."; empty when unknown.
std::wstring DevicePathOfHandle(HANDLE handle);
// DeleteFolderTree of what OpenHeldEntry(folder) gave, which the caller judged (judged, from
// KindOfHeldEntry): the handle is taken (and closed), and the delete acts on that judgement through it, so
// what is deleted is what the caller had open and judged: a link goes itself, a folder with all it holds.
// When the handle now shows something else (a folder made a mount point since, or a link made a folder),
// nothing is walked or deleted. Only on wine, whose handle has what a link points to, a link is removed by
// its name. True only when the top itself went.
bool DeleteHeldFolderTree(HANDLE held, const std::wstring& folder, HeldKind judged);
// Deletes what the held folder holds (OpenHeldEntry(folder), taken and closed) with the hold of
// DeleteFolderTree, except what spare keeps. The folder must have been judged a folder (judged, from
// KindOfHandle) and its handle still show one; else nothing is walked or deleted, and stayed hears of the
// folder. spare is asked first with what the listing says: a file or link it keeps stays untouched; a folder
// it keeps stays and is entered once its handle shows a folder, its entries asked in turn. An entry it does
// not keep is opened and asked again with what its handle says. A folder not kept goes with all it holds.
// stayed (if set) hears of every entry that was to go and did not (after the last pass; an entry found
// elsewhere than listed among them), and of every folder whose listing was not whole, kept or not (the held
// folder among them). Returns whether every entry not kept went and every listing was whole.
bool DeleteHeldFolderContents(HANDLE held, const std::wstring& folder, HeldKind judged,
                              const std::function<bool(const TreeEntry&)>& spare,
                              const std::function<void(const TreeEntry&)>& stayed);
// For tests only: a call the tree delete makes in each folder after listing it and before opening the
// entries listed, with the folder's path as the caller spelled it, so a test can change the tree at exactly
// that point. Empty (the default) in the product.
void SetTreeDeleteListedHook(std::function<void(const std::wstring& folder)> hook);
// With recursive DeleteFolderTree, else the removal of an empty folder.
bool RemoveDir(const std::wstring& folder, bool recursive);

// Appends every subfolder below the folder whose name matches the pattern, breadth first, as
// folder\name...; out is not cleared. A link to a folder is listed but not entered. Works at any depth (the
// paths listed are as long as they are). Returns !out.empty().
bool ListSubFolders(const std::wstring& folder, std::vector<std::wstring>& out,
                    const std::wstring& pattern = L"*");
// Replaces out with the files of the folder (one level) that match the pattern. Returns !out.empty().
bool ListFilesInFolder(const std::wstring& folder, std::vector<std::wstring>& out,
                       const std::wstring& pattern = L"*");
// Replaces out with the files of every subfolder (ListSubFolders order, links not entered), then of the
// folder itself. Returns !out.empty().
bool ListFilesRecursive(const std::wstring& folder, std::vector<std::wstring>& out,
                        const std::wstring& folderPattern = L"*", const std::wstring& filePattern = L"*");

// An environment variable; empty when it is not set.
std::wstring GetEnvironmentValue(const std::wstring& name);
// The USERPROFILE environment variable.
std::wstring GetUserProfileDir();
// "%s\ZVX\%s" with the user profile folder and the name; empty for a name that is no plain folder name
// (IsPlainFileName, pulib/PathGuard.h), so no name ever leads out of the user's ZVX folder.
std::wstring GetUserDataDir(const std::wstring& name);
// The folder of the running executable (not of this library); empty when unknown.
std::wstring GetExeDir();
// The folder that holds the path, with its trailing backslash: C:\a\b\c and C:\a\b\c\ give C:\a\b\. Empty for
// an empty path and when no backslash is left.
std::wstring GetParentDir(const std::wstring& path);

// The shell's folder dialog, modal over the owner: the chosen folder, or empty when cancelled or when the
// dialog or the start folder's item cannot be made. COM must be initialised on the calling thread.
std::wstring SelectFolderDialog(HWND owner, const std::wstring& title, const std::wstring& startFolder);
