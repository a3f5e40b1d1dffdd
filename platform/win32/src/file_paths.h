// Shared by the file and folder calls: turning a caller's Windows path into a host path, errno to Win32
// error codes, and the Win32 view of a host entry (attributes, times, size).
#pragma once

#include <sys/stat.h>

#include <string>

#include "win32/types.h"

namespace win32 {
namespace files {
// A caller's path as a host path. dirOnly: the Windows path ended in a separator, so it names a folder.
struct Target {
  std::string host;
  bool dirOnly = false;
};

// ERROR_SUCCESS, or why the path was refused (null: ERROR_INVALID_PARAMETER; else ToHostPath's answer).
// Every file and folder call turns each of its paths into a host path here, once, and the hook of
// SetPathLookupHook (win32/files.h) runs here with the host path before the call looks at it.
DWORD Resolve(LPCWSTR path, Target& target);
// Win32 error for an errno (ENOENT: ERROR_FILE_NOT_FOUND).
DWORD ErrorFromErrno(int err);
// As ErrorFromErrno for a call on host: a missing entry in an existing folder is ERROR_FILE_NOT_FOUND, a
// missing folder on the way ERROR_PATH_NOT_FOUND.
DWORD PathError(int err, const std::string& host);
// Whether host is the root folder of a drive (<root>/drive_x, or / for Z:).
bool IsDriveRoot(const std::string& host);
// The folder part of a host path ("/" for a top-level entry).
std::string HostParent(const std::string& host);

// The Win32 view of an entry, from its lstat; linkToFolder: a link whose target is a folder.
struct EntryInfo {
  DWORD attributes = 0;
  FILETIME creation{};
  FILETIME lastAccess{};
  FILETIME lastWrite{};
  ULONGLONG size = 0;
};
EntryInfo InfoFromStat(const struct stat& linkStat, bool linkToFolder);
// Whether an entry is read-only (FILE_ATTRIBUTE_READONLY): a file or folder whose owner may not write it; a
// link never is. Permission checks do not decide it, as the process may run as the host's superuser.
bool IsReadOnly(const struct stat& linkStat);
// The permissions of a host mode with the owner's write permission taken away (read-only) or given back, the
// other permissions kept.
mode_t ReadOnlyMode(mode_t mode, bool readOnly);
// Sets or clears the owner's write permission of an open file or folder (ReadOnlyMode); 0 or an errno.
int SetReadOnly(int fd, bool readOnly);
// Whether the entry behind an lstat result is a folder or a link to one (dirfd/name as for fstatat).
bool IsFolderEntry(int dirfd, const char* name, const struct stat& linkStat);

// Waits before a delete as long as the machine record's "delete_delay_ms" says (a slow disk for tests);
// every call of the layer that deletes a file, a link or a folder waits here once per entry.
void PaceDelete();

// Runs the hook of SetHandleInformationHook (win32/files.h) with the host path a handle has open and the
// attributes the call is about to answer for it.
void CallHandleInformationHook(const std::string& host, DWORD& attributes);

// Sets the last-error code and returns FALSE, for the one-line failure paths.
BOOL Fail(DWORD error);
}  // namespace files
}  // namespace win32
