/*
 * Holds the helpers shared by the file and folder calls. Resolve turns each Windows path into a
 * host path and runs the path lookup hook. Other helpers turn errno values into Win32 codes and
 * lstat results into Win32 attributes, times and size. Two process-wide test hooks live in
 * never-destroyed TestHook objects; they are set through SetPathLookupHook and
 * SetHandleInformationHook and run on the calling thread. Read-only state is the owner's write
 * bit, read by IsReadOnly and changed by SetReadOnly, and PaceDelete adds the machine record's
 * delay before each delete.
 */
#include "file_paths.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "win32/errors.h"
#include "win32/files.h"
#include "win32/root.h"
#include "win32/system.h"

namespace win32 {
namespace files {
namespace {
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

FILETIME ToFileTime(const timespec& t) {
  // 100-nanosecond intervals since 1601-01-01.
  constexpr LONGLONG kEpochDelta = 11644473600LL;
  // Example: the Unix epoch, tv_sec 0, gives 11644473600 * 10^7 = 116444736000000000 ticks. Times
  // before 1601 come out negative and are clamped to 0.
  LONGLONG ticks = (static_cast<LONGLONG>(t.tv_sec) + kEpochDelta) * 10000000LL + t.tv_nsec / 100;
  if (ticks < 0) ticks = 0;
  FILETIME ft;
  // The 64-bit tick count is split into the two 32-bit halves FILETIME stores.
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(ticks) >> 32);
  return ft;
}
// A test hook of this layer (win32/files.h): copied under its lock before each call and run outside it, on
// the calling thread; the calls it makes itself do not run it again.
template <typename... Args>
class TestHook {
 public:
  void Set(std::function<void(Args...)> hook) {
    // Declared before the guard, so the replaced hook is destroyed after the lock is released,
    // never under it.
    std::function<void(Args...)> previous;  // let go of outside the lock
    std::lock_guard<std::mutex> guard(lock_);
    previous = std::exchange(hook_, std::move(hook));
  }
  void Call(Args... args) {
    // A hook's own file calls reach Call again on this thread and return here, so a hook never
    // recurses into itself; other threads still run it meanwhile.
    if (inside_) return;
    std::function<void(Args...)> hook;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Copied, so Set on another thread cannot destroy the function while it runs.
      hook = hook_;
    }
    if (!hook) return;
    // The guard clears the flag even when the hook throws.
    struct Inside {
      Inside() { inside_ = true; }
      ~Inside() { inside_ = false; }
      Inside(const Inside&) = delete;
      Inside& operator=(const Inside&) = delete;
    } inside;
    hook(args...);
  }

 private:
  std::mutex lock_;
  std::function<void(Args...)> hook_;
  // One flag per thread and per template instantiation, so the two hooks, with their different
  // arguments, guard themselves separately.
  static thread_local bool inside_;  // set while this thread runs the hook
};
template <typename... Args>
thread_local bool TestHook<Args...>::inside_ = false;

// Never destroyed: asked from threads that may outlive exit.
TestHook<const std::string&>& TheLookupHook() {
  static auto* hook = new TestHook<const std::string&>;
  return *hook;
}
TestHook<const std::string&, DWORD&>& TheHandleInformationHook() {
  static auto* hook = new TestHook<const std::string&, DWORD&>;
  return *hook;
}
}  // namespace

DWORD Resolve(LPCWSTR path, Target& target) {
  // Reset first so that a refused path leaves an empty target; the hook runs only for a path that
  // converted.
  target = Target{};
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  const std::wstring_view view(path);
  const DWORD err = ToHostPath(view, target.host);
  if (err != ERROR_SUCCESS) return err;
  target.dirOnly = !view.empty() && IsSeparator(view.back());
  TheLookupHook().Call(target.host);
  return ERROR_SUCCESS;
}

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
      return ERROR_BUSY;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_GEN_FAILURE;
  }
}

DWORD PathError(int err, const std::string& host) {
  if (err != ENOENT) return ErrorFromErrno(err);
  // For host "<root>/drive_c/a/b.txt": if "<root>/drive_c/a" is a folder the answer is
  // ERROR_FILE_NOT_FOUND, otherwise ERROR_PATH_NOT_FOUND.
  if (IsDriveRoot(host)) return ERROR_PATH_NOT_FOUND;  // no such drive
  struct stat st;
  const std::string parent = HostParent(host);
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                 : ERROR_PATH_NOT_FOUND;
}

bool IsDriveRoot(const std::string& host) {
  if (host == "/") return true;
  const std::string prefix = RootDir() + "/drive_";
  // Example: with RootDir "/r" the prefix "/r/drive_" has 9 characters, so "/r/drive_c" (10)
  // matches, while "/r/drive_c/" and "/r/drive_cd" do not.
  return host.size() == prefix.size() + 1 && host.compare(0, prefix.size(), prefix) == 0;
}

std::string HostParent(const std::string& host) {
  // "/a/b/" loses its trailing slash and answers "/a"; "/a" answers "/", and a name with no slash
  // answers ".".
  std::string path = host;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

EntryInfo InfoFromStat(const struct stat& st, bool linkToFolder) {
  EntryInfo info;
  if (S_ISLNK(st.st_mode)) {
    // A link is a reparse point of its own; a link to a folder is also a folder, as a folder link is.
    info.attributes =
        FILE_ATTRIBUTE_REPARSE_POINT | (linkToFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
  } else if (S_ISDIR(st.st_mode)) {
    info.attributes = FILE_ATTRIBUTE_DIRECTORY;
  } else {
    info.attributes = FILE_ATTRIBUTE_ARCHIVE;
    // Only plain files report a size; folders and links keep 0.
    info.size = static_cast<ULONGLONG>(st.st_size);
  }
  if (IsReadOnly(st)) info.attributes |= FILE_ATTRIBUTE_READONLY;
  // The creation time comes from st_ctim, the host's last status-change time.
  info.creation = ToFileTime(st.st_ctim);
  info.lastAccess = ToFileTime(st.st_atim);
  info.lastWrite = ToFileTime(st.st_mtim);
  return info;
}

bool IsReadOnly(const struct stat& st) { return !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

mode_t ReadOnlyMode(mode_t mode, bool readOnly) {
  // Keeps only the permission bits so the result suits chmod. Example: 0100644 made read-only
  // gives 0444, and made writable again gives 0644.
  mode &= 07777;
  return readOnly ? mode & ~S_IWUSR : mode | S_IWUSR;
}

int SetReadOnly(int fd, bool readOnly) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  const mode_t wanted = ReadOnlyMode(st.st_mode, readOnly);
  // Skips fchmod when the mode would not change.
  if (wanted == (st.st_mode & 07777)) return 0;
  return ::fchmod(fd, wanted) == 0 ? 0 : errno;
}

bool IsFolderEntry(int dirfd, const char* name, const struct stat& linkStat) {
  if (S_ISDIR(linkStat.st_mode)) return true;
  if (!S_ISLNK(linkStat.st_mode)) return false;
  struct stat target;
  // Flags 0 follow the link, so a dangling link is not a folder.
  return ::fstatat(dirfd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
}

void PaceDelete() {
  const DWORD ms = Machine()->deleteDelayMs;
  if (ms == 0) return;
  // Example: 1500 ms becomes {1 s, 500000000 ns}. After EINTR, nanosleep has stored the remaining
  // time in pause, so the wait resumes rather than restarts.
  timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

void CallHandleInformationHook(const std::string& host, DWORD& attributes) {
  TheHandleInformationHook().Call(host, attributes);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}
}  // namespace files

void SetPathLookupHook(std::function<void(const std::string& hostPath)> hook) {
  files::TheLookupHook().Set(std::move(hook));
}

void SetHandleInformationHook(std::function<void(const std::string& hostPath, DWORD& attributes)> hook) {
  files::TheHandleInformationHook().Set(std::move(hook));
}
}  // namespace win32
