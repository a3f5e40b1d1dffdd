// Windows' sharing rules between the open handles of a file or folder (CreateFileW's share mode, the
// run-time's sharing of its streams), for every open of the layer. Each open records what it does (reads,
// writes, may delete) and what it denies to the others (the rights its share mode leaves out) as shared locks
// of its own open file description, far beyond any file's end (the host takes them on folders too): they hold
// between processes and go when the handle's last descriptor is closed, however it is closed (CloseHandle,
// fclose, the end of the process). A link opened as itself has no lockable descriptor and records nothing.
#pragma once

#include <sys/types.h>

#include <string>

#include "win32/types.h"

namespace win32 {
namespace files {
// open(2) for a handle whose sharing is recorded: a descriptor that only writes is opened for reading too
// where the host allows it (a lock is taken through a readable descriptor); the handle keeps its own access
// checks.
int OpenShareable(const char* host, int flags, mode_t mode = 0666);
// Checks an open of fd's file or folder with this access (reading, writing, DELETE) and share mode
// (FILE_SHARE_*) against its other open handles and records it: ERROR_SUCCESS, or ERROR_SHARING_VIOLATION
// (nothing recorded) when an open handle denies an access asked for, or the share mode denies an access an
// open handle has. An open that neither reads, writes nor deletes is not checked.
DWORD ClaimSharing(int fd, bool read, bool write, bool del, DWORD shareMode);
// Whether an open handle of the file or folder at host (a link is not followed) denies deleting or renaming
// it (its share mode lacks FILE_SHARE_DELETE). The same for the entry name in the folder dirfd.
bool DeleteDenied(const std::string& host);
bool DeleteDeniedAt(int dirfd, const char* name);
}  // namespace files
}  // namespace win32
