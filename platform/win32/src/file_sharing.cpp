#include "file_sharing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>

#include "win32/files.h"

namespace win32 {
namespace files {
namespace {
// One lock byte per fact, at the far end of the offsets a file can have.
enum Fact : off_t { kReads, kWrites, kDeletes, kDeniesRead, kDeniesWrite, kDeniesDelete, kFactCount };
constexpr off_t kFactBase = std::numeric_limits<off_t>::max() - kFactCount;

// Check and record are one step between the threads of the process.
std::mutex& ClaimLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: files may be opened during exit
  return *lock;
}

struct flock FactLock(Fact fact, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kFactBase + fact;
  lock.l_len = 1;
  return lock;
}

// Whether another open file description of fd's file holds the fact.
bool Held(int fd, Fact fact) {
  struct flock lock = FactLock(fact, F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;  // a file system without locks shares all
  return lock.l_type != F_UNLCK;
}
}  // namespace

int OpenShareable(const char* host, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) == O_WRONLY) {
    const int fd = ::open(host, (flags & ~O_ACCMODE) | O_RDWR, mode);
    if (fd >= 0 || (errno != EACCES && errno != EPERM)) return fd;
  }
  return ::open(host, flags, mode);
}

DWORD ClaimSharing(int fd, bool read, bool write, bool del, DWORD shareMode) {
  if (!read && !write && !del) return ERROR_SUCCESS;
  const bool sharesRead = (shareMode & FILE_SHARE_READ) != 0;
  const bool sharesWrite = (shareMode & FILE_SHARE_WRITE) != 0;
  const bool sharesDelete = (shareMode & FILE_SHARE_DELETE) != 0;
  std::lock_guard<std::mutex> guard(ClaimLock());
  if ((read && Held(fd, kDeniesRead)) || (write && Held(fd, kDeniesWrite)) ||
      (del && Held(fd, kDeniesDelete)) || (!sharesRead && Held(fd, kReads)) ||
      (!sharesWrite && Held(fd, kWrites)) || (!sharesDelete && Held(fd, kDeletes)))
    return ERROR_SHARING_VIOLATION;
  // Shared locks need a readable descriptor; one that cannot read records nothing.
  if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) return ERROR_SUCCESS;
  const bool facts[kFactCount] = {read, write, del, !sharesRead, !sharesWrite, !sharesDelete};
  for (int fact = 0; fact < kFactCount; ++fact) {
    if (!facts[fact]) continue;
    struct flock lock = FactLock(static_cast<Fact>(fact), F_RDLCK);
    ::fcntl(fd, F_OFD_SETLK, &lock);
  }
  return ERROR_SUCCESS;
}

bool DeleteDenied(const std::string& host) { return DeleteDeniedAt(AT_FDCWD, host.c_str()); }

bool DeleteDeniedAt(int dirfd, const char* name) {
  const int fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool denied =
      ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && Held(fd, kDeniesDelete);
  ::close(fd);
  return denied;
}
}  // namespace files
}  // namespace win32
