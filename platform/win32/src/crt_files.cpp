// The C run-time's wide file functions over host paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "file_paths.h"
#include "file_sharing.h"
#include "win32/errors.h"
#include "win32/files.h"

namespace {
// The run-time's errno for a Win32 error code.
int ErrnoFromError(DWORD error) {
  // Several Win32 codes share one errno: a folder where a file was expected and a sharing conflict
  // both read as EACCES, and any code not listed becomes EINVAL.
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_DIRECTORY:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EINVAL;
  }
}

int FailWith(int err) {
  errno = err;
  return -1;
}

// A run-time open mode ("r", "wb+", "a+t", "rbN"...) as a host mode: text and binary are the same here, the
// Windows-only hints are dropped.
bool HostMode(const wchar_t* mode, std::string& out) {
  // The first character must be r, w or a; it alone decides creating, truncating and appending.
  if (mode[0] != L'r' && mode[0] != L'w' && mode[0] != L'a') return false;
  out.assign(1, static_cast<char>(mode[0]));
  bool plus = false;
  bool exclusive = false;
  for (const wchar_t* c = mode + 1; *c != L'\0'; ++c) {
    switch (*c) {
      case L'+':
        plus = true;
        break;
      case L'x':
        exclusive = true;
        break;
      case L'b':
      case L't':
      case L'N':
      case L'D':
      case L'R':
      case L'S':
      case L'T':
      case L'c':
      case L'n':
      case L' ':
        break;
      default:
        return false;  // encodings (", ccs=") and anything unknown
    }
  }
  // x is accepted only with w, so modes such as "rx" or "a+x" are refused.
  if (exclusive && mode[0] != L'w') return false;
  if (plus) out += '+';
  if (exclusive) out += 'x';
  return true;
}

// open(2) flags of a host mode ("r", "w+x"...); the stream is never inherited by a child process.
int OpenFlags(const std::string& mode) {
  const bool plus = mode.find('+') != std::string::npos;
  // "+" always gives read-write, otherwise r reads and w or a write; there is no O_TRUNC, because
  // _wfopen_s truncates only after claiming sharing.
  int flags = (plus ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY) | O_CLOEXEC;
  if (mode[0] != 'r') flags |= O_CREAT;
  if (mode[0] == 'a') flags |= O_APPEND;
  if (mode.find('x') != std::string::npos) flags |= O_EXCL;
  return flags;
}
}  // namespace

errno_t _wfopen_s(FILE** pFile, const wchar_t* filename, const wchar_t* mode) {
  // Each error is both returned and left in errno, as the value of the assignment.
  if (pFile == nullptr) return errno = EINVAL;
  *pFile = nullptr;
  std::string hostMode;
  if (filename == nullptr || mode == nullptr || !HostMode(mode, hostMode)) return errno = EINVAL;
  win32::files::Target target;
  if (const DWORD err = win32::files::Resolve(filename, target); err != ERROR_SUCCESS) {
    SetLastError(err);
    return errno = ErrnoFromError(err);
  }
  // A target that Resolve marks dirOnly is refused before the host is touched.
  if (target.dirOnly) return errno = EINVAL;
  const bool writes = hostMode[0] != 'r' || hostMode.find('+') != std::string::npos;
  const bool reads = hostMode[0] == 'r' || hostMode.find('+') != std::string::npos;
  struct stat st;
  // Writing to a file whose read-only attribute is set fails with EACCES before any descriptor is
  // opened, whatever the host permissions would allow.
  if (writes && ::stat(target.host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && win32::files::IsReadOnly(st))
    return errno = EACCES;
  const int fd = win32::files::OpenShareable(target.host.c_str(), OpenFlags(hostMode));
  // Host errors become what the run-time reports: opening a folder gives EACCES and a path through
  // a non-folder gives ENOENT.
  if (fd < 0) return errno = (errno == EISDIR ? EACCES : errno == ENOTDIR ? ENOENT : errno);
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // a folder is no file
    ::close(fd);
    return errno = EACCES;
  }
  // The secure open shares reading with a stream that only reads, and nothing with one that writes.
  if (const DWORD err = win32::files::ClaimSharing(fd, reads, writes, false, writes ? 0 : FILE_SHARE_READ);
      err != ERROR_SUCCESS) {
    ::close(fd);
    SetLastError(err);
    return errno = ErrnoFromError(err);
  }
  // Truncation comes after the sharing claim, so an open refused by sharing leaves the file's
  // contents intact.
  if (hostMode[0] == 'w' && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    return errno = err;
  }
  // Once fdopen succeeds the stream owns fd; on failure it is closed by hand.
  FILE* file = ::fdopen(fd, hostMode.c_str());
  if (file == nullptr) {
    const int err = errno;
    ::close(fd);
    return errno = err;
  }
  *pFile = file;
  return 0;
}

int _waccess(const wchar_t* path, int mode) {
  // Only the run-time's modes are accepted: 0 for existence, 2 write, 4 read, 6 both.
  if (path == nullptr || (mode != 0 && mode != 2 && mode != 4 && mode != 6)) return FailWith(EINVAL);
  win32::files::Target target;
  if (const DWORD err = win32::files::Resolve(path, target); err != ERROR_SUCCESS)
    return FailWith(ErrnoFromError(err));
  // Worked case: mode 6 becomes W_OK | R_OK, mode 2 just W_OK, mode 0 F_OK.
  const int wanted = mode == 0 ? F_OK : ((mode & 2) != 0 ? W_OK : 0) | ((mode & 4) != 0 ? R_OK : 0);
  struct stat st;
  if ((mode & 2) != 0 && ::stat(target.host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
      win32::files::IsReadOnly(st))
    return FailWith(EACCES);  // the attribute, which the host's superuser would pass
  if (::access(target.host.c_str(), wanted) == 0) return 0;
  // ENOTDIR from a path through a file reads as not found, and a read-only host file system as
  // access denied.
  return FailWith(errno == ENOTDIR ? ENOENT : errno == EROFS ? EACCES : errno);
}

int _wremove(const wchar_t* path) {
  if (path == nullptr) return FailWith(EINVAL);
  // Removal goes through DeleteFileW, and its Win32 error is translated to errno.
  return DeleteFileW(path) ? 0 : FailWith(ErrnoFromError(GetLastError()));
}

int _fseeki64(FILE* stream, int64_t offset, int origin) {
  if (stream == nullptr) return FailWith(EINVAL);
  return ::fseeko(stream, static_cast<off_t>(offset), origin);
}

int64_t _ftelli64(FILE* stream) {
  if (stream == nullptr) return FailWith(EINVAL);
  // A null stream returns -1 from FailWith, the same value ftello gives on failure.
  return static_cast<int64_t>(::ftello(stream));
}

int _fileno(FILE* stream) {
  if (stream == nullptr) return FailWith(EINVAL);
  return ::fileno(stream);
}

int _dup(int fd) {
  // The duplicate is marked close-on-exec, like the streams opened above, and takes the lowest
  // free descriptor.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return copy >= 0 ? copy : FailWith(errno);
}

int _close(int fd) { return ::close(fd) == 0 ? 0 : FailWith(errno); }

int _commit(int fd) {
  // A negative descriptor is refused with EBADF before fsync; any other failure keeps fsync's
  // errno.
  if (fd < 0) return FailWith(EBADF);
  return ::fsync(fd) == 0 ? 0 : FailWith(errno);
}
