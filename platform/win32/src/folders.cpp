// Folders, entry attributes, free disk space and the shell's delete.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <string>
#include <vector>

#include "file_paths.h"
#include "file_sharing.h"
#include "win32/errors.h"
#include "win32/files.h"

using win32::files::Fail;
using win32::files::PathError;
using win32::files::Resolve;
using win32::files::Target;

namespace {
// The attributes and details of a caller's path, links not followed.
DWORD QueryEntry(LPCWSTR path, win32::files::EntryInfo& info) {
  // lstat does not follow links, so a link reports its own details. IsFolderEntry, not S_ISDIR
  // alone, decides whether it counts as a folder. A target that Resolve marks dirOnly must be a
  // folder, or the result is ERROR_INVALID_NAME.
  Target target;
  if (const DWORD err = Resolve(path, target); err != ERROR_SUCCESS) return err;
  struct stat st;
  if (::lstat(target.host.c_str(), &st) != 0) return PathError(errno, target.host);
  const bool folder = win32::files::IsFolderEntry(AT_FDCWD, target.host.c_str(), st);
  if (target.dirOnly && !folder) return ERROR_INVALID_NAME;
  info = win32::files::InfoFromStat(st, folder);
  return ERROR_SUCCESS;
}

// Deletes what a folder holds, through descriptors so that no link is ever followed.
DWORD RemoveFolderContents(int dirfd) {
  // closedir also closes the descriptor that fdopendir took, so listing runs on a duplicate; dirfd
  // stays open for the fstatat, openat and unlinkat calls below.
  const int listfd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  DIR* dir = listfd < 0 ? nullptr : ::fdopendir(listfd);
  if (dir == nullptr) {
    const int err = errno;
    if (listfd >= 0) ::close(listfd);
    return win32::files::ErrorFromErrno(err);
  }
  // All names are gathered and the listing is closed before anything is removed, so deletions
  // can't disturb readdir.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished after listing is skipped.
      if (errno == ENOENT) continue;
      return win32::files::ErrorFromErrno(errno);
    }
    if (S_ISDIR(st.st_mode)) {
      // Only entries that the no-follow stat shows as real folders are entered. O_NOFOLLOW makes
      // the open fail if a link replaced the entry after the stat. Each nesting level holds one
      // descriptor open while it recurses.
      const int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) return win32::files::ErrorFromErrno(errno);
      const DWORD err = RemoveFolderContents(sub);
      ::close(sub);
      if (err != ERROR_SUCCESS) return err;
    }
    // Each entry is checked for denial just before removal. A denial stops the whole delete, and
    // entries removed before it stay gone.
    if (win32::files::DeleteDeniedAt(dirfd, name.c_str())) return ERROR_SHARING_VIOLATION;
    win32::files::PaceDelete();
    // A folder is emptied by the recursion above before AT_REMOVEDIR removes it. An entry already
    // gone counts as removed.
    if (::unlinkat(dirfd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
      return win32::files::ErrorFromErrno(errno);
  }
  return ERROR_SUCCESS;
}

// Deletes a file, a link or a folder with everything in it.
DWORD DeleteTree(const std::string& host) {
  struct stat st;
  // lstat means a link, even one to a folder, is removed itself rather than having its target
  // emptied.
  if (::lstat(host.c_str(), &st) != 0) return PathError(errno, host);
  if (!S_ISDIR(st.st_mode)) {
    if (win32::files::DeleteDenied(host)) return ERROR_SHARING_VIOLATION;
    win32::files::PaceDelete();
    return ::unlink(host.c_str()) == 0 ? ERROR_SUCCESS : PathError(errno, host);
  }
  // O_NOFOLLOW makes the open fail, rather than follow the link, if a link replaced the folder
  // after the lstat.
  const int dirfd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirfd < 0) return PathError(errno, host);
  const DWORD err = RemoveFolderContents(dirfd);
  ::close(dirfd);
  if (err != ERROR_SUCCESS) return err;
  // Only after its contents are gone is the folder itself checked for denial and removed.
  if (win32::files::DeleteDenied(host)) return ERROR_SHARING_VIOLATION;
  win32::files::PaceDelete();
  return ::rmdir(host.c_str()) == 0 ? ERROR_SUCCESS : PathError(errno, host);
}
}  // namespace

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  Target target;
  if (const DWORD err = Resolve(lpPathName, target); err != ERROR_SUCCESS) return Fail(err);
  // At a drive root, an existing root gives access-denied and a missing one path-not-found.
  if (win32::files::IsDriveRoot(target.host)) {  // drives are not made by creating folders
    struct stat st;
    return Fail(::stat(target.host.c_str(), &st) == 0 ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
  }
  // The security attributes are ignored. Mode 0777 is narrowed by the process umask.
  if (::mkdir(target.host.c_str(), 0777) == 0) return TRUE;
  const int err = errno;
  // Any existing entry, file or folder, gives ERROR_ALREADY_EXISTS; a missing parent gives
  // path-not-found.
  return Fail(err == EEXIST   ? ERROR_ALREADY_EXISTS
              : err == ENOENT ? ERROR_PATH_NOT_FOUND
                              : PathError(err, target.host));
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  Target target;
  if (const DWORD err = Resolve(lpPathName, target); err != ERROR_SUCCESS) return Fail(err);
  if (win32::files::IsDriveRoot(target.host)) return Fail(ERROR_ACCESS_DENIED);
  struct stat st;
  if (::lstat(target.host.c_str(), &st) != 0) return Fail(PathError(errno, target.host));
  // The checks run in order: drive root, existence, folder test, sharing denial, then read-only.
  // No folder is removed until all of them pass.
  if (!win32::files::IsFolderEntry(AT_FDCWD, target.host.c_str(), st)) return Fail(ERROR_DIRECTORY);
  if (win32::files::DeleteDenied(target.host)) return Fail(ERROR_SHARING_VIOLATION);
  if (win32::files::IsReadOnly(st)) return Fail(ERROR_ACCESS_DENIED);
  win32::files::PaceDelete();
  // An entry that IsFolderEntry counts as a folder but that is a link is unlinked, which leaves
  // its target alone.
  const int result = S_ISLNK(st.st_mode) ? ::unlink(target.host.c_str()) : ::rmdir(target.host.c_str());
  if (result == 0) return TRUE;
  // Only EEXIST becomes ERROR_DIR_NOT_EMPTY. Every other errno, ENOTEMPTY included, goes through
  // PathError.
  return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : PathError(errno, target.host));
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  win32::files::EntryInfo info;
  if (const DWORD err = QueryEntry(lpFileName, info); err != ERROR_SUCCESS) {
    SetLastError(err);
    return INVALID_FILE_ATTRIBUTES;
  }
  return info.attributes;
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  Target target;
  if (const DWORD err = Resolve(lpFileName, target); err != ERROR_SUCCESS) return Fail(err);
  if (win32::files::IsDriveRoot(target.host)) return Fail(ERROR_ACCESS_DENIED);
  struct stat st;
  // Unlike QueryEntry, this uses stat, so a link's target is changed.
  if (::stat(target.host.c_str(), &st) != 0) return Fail(PathError(errno, target.host));
  if (target.dirOnly && !S_ISDIR(st.st_mode)) return Fail(ERROR_INVALID_NAME);
  // Only the read-only bit of the requested attributes is used; all other bits are ignored.
  const mode_t wanted =
      win32::files::ReadOnlyMode(st.st_mode, (dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0);
  // Masking to 07777 compares only permission bits, and chmod runs only when they would change.
  if (wanted != (st.st_mode & 07777) && ::chmod(target.host.c_str(), wanted) != 0)
    return Fail(PathError(errno, target.host));
  return TRUE;
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
  // Only the standard information level is supported.
  if (fInfoLevelId != GetFileExInfoStandard || lpFileInformation == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  win32::files::EntryInfo info;
  if (const DWORD err = QueryEntry(lpFileName, info); err != ERROR_SUCCESS) return Fail(err);
  auto* data = static_cast<LPWIN32_FILE_ATTRIBUTE_DATA>(lpFileInformation);
  data->dwFileAttributes = info.attributes;
  data->ftCreationTime = info.creation;
  data->ftLastAccessTime = info.lastAccess;
  data->ftLastWriteTime = info.lastWrite;
  data->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
  return TRUE;
}

// Any failure, not only a missing path, makes this report FALSE.
BOOL PathFileExistsW(LPCWSTR pszPath) { return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES; }

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  Target target;
  // A null folder means the current one, and Resolve is not called for it.
  if (lpDirectoryName == nullptr) {
    target.host = ".";
  } else if (const DWORD err = Resolve(lpDirectoryName, target); err != ERROR_SUCCESS) {
    return Fail(err);
  }
  // Climbs through HostParent until it reaches an existing folder, so a path below a missing
  // folder still reports its volume. The climb fails with path-not-found once it reaches "." or a
  // drive root.
  for (struct stat st; ::stat(target.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);) {
    if (target.host == "." || win32::files::IsDriveRoot(target.host)) return Fail(ERROR_PATH_NOT_FOUND);
    target.host = win32::files::HostParent(target.host);
  }
  struct statvfs vfs;
  if (::statvfs(target.host.c_str(), &vfs) != 0) return Fail(PathError(errno, target.host));
  // statvfs counts blocks in f_frsize units, with f_bsize used when f_frsize is 0. For example,
  // 4096 * 1000 available blocks gives 4,096,000 bytes.
  const ULONGLONG unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail counts the blocks open to the caller, and f_bfree also counts reserved blocks. Each
  // output is written only if it was passed.
  if (lpFreeBytesAvailableToCaller != nullptr) lpFreeBytesAvailableToCaller->QuadPart = unit * vfs.f_bavail;
  if (lpTotalNumberOfBytes != nullptr) lpTotalNumberOfBytes->QuadPart = unit * vfs.f_blocks;
  if (lpTotalNumberOfFreeBytes != nullptr) lpTotalNumberOfFreeBytes->QuadPart = unit * vfs.f_bfree;
  return TRUE;
}

int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp) {
  // The error is the return value, not the last error, and 0 means success. Only FO_DELETE is
  // supported.
  if (lpFileOp == nullptr) return ERROR_INVALID_PARAMETER;
  lpFileOp->fAnyOperationsAborted = FALSE;
  if (lpFileOp->wFunc != FO_DELETE || lpFileOp->pFrom == nullptr || *lpFileOp->pFrom == L'\0')
    return ERROR_INVALID_PARAMETER;
  // Every path is checked before anything is deleted.
  std::vector<std::string> hosts;
  // pFrom is a list of strings, each ended by a zero, and an empty string ends the list; for
  // example, L"a\0b\0\0" yields "a" then "b".
  for (LPCWSTR path = lpFileOp->pFrom; *path != L'\0'; path += std::wcslen(path) + 1) {
    Target target;
    if (const DWORD err = Resolve(path, target); err != ERROR_SUCCESS) return static_cast<int>(err);
    if (win32::files::IsDriveRoot(target.host)) return ERROR_ACCESS_DENIED;
    hosts.push_back(target.host);
  }
  // Deletes in list order and stops at the first failure. Anything deleted before it stays gone,
  // and fAnyOperationsAborted stays FALSE.
  for (const auto& host : hosts)
    if (const DWORD err = DeleteTree(host); err != ERROR_SUCCESS) return static_cast<int>(err);
  return 0;
}
