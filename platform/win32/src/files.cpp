// File handles, moving and deleting files.
#include "win32/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "file_paths.h"
#include "file_sharing.h"
#include "file_streams.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/root.h"
#include "win32/system.h"

using win32::files::Fail;
using win32::files::PathError;
using win32::files::Resolve;
using win32::files::Target;

namespace {
// An open file, folder or link: the descriptor keeps the file pointer of the handle (a link opened as itself
// has an O_PATH descriptor of the link).
class FileObject : public win32::KernelObject {
 public:
  // Takes ownership of fd, which the destructor closes. The rights are fixed here from the desired
  // access, and ReadFile, WriteFile, SetEndOfFile, FlushFileBuffers, SetBasicInfo and the delete
  // calls check these flags rather than the host permissions. CreateFileW sets canList only for a
  // folder opened with read access; a link opened as itself gets neither read nor write.
  FileObject(int fd, bool canRead, bool canWrite, bool canDelete = false, bool canList = false,
             bool canWriteAttributes = false)
      : fd_(fd),
        canRead_(canRead),
        canWrite_(canWrite),
        canDelete_(canDelete),
        canList_(canList),
        canWriteAttributes_(canWriteAttributes) {}
  // The descriptor lives as long as the object; the handle table holds it through a shared_ptr, so
  // a call still using a looked-up handle keeps the descriptor open.
  ~FileObject() override { ::close(fd_); }
  // Copying is deleted because two copies would close the same descriptor twice.
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  // For a StreamObject this is the memory file, so reads, writes, seeks, sizes and flushes act on
  // the stream's bytes, while entryFd gives the file whose attributes and times are changed.
  int fd() const { return fd_; }
  bool canRead() const { return canRead_; }
  bool canWrite() const { return canWrite_; }
  bool canDelete() const { return canDelete_; }
  bool canList() const { return canList_; }
  bool canWriteAttributes() const { return canWriteAttributes_; }
  // The descriptor of the file or folder whose attributes the handle has (a stream's: its file's).
  virtual int entryFd() const { return fd_; }
  // The listing through the handle: the names taken at its start, the next one to give and the calls so far.
  std::vector<std::string>& listing() { return listing_; }
  // Index into listing() of the next name to return; GetFileInformationByHandleEx advances it
  // through this reference, so the next call carries on where the last one stopped.
  size_t& nextListed() { return nextListed_; }
  // False until the first listing call; while false, or on a restart class, the folder is read
  // again.
  bool& listed() { return listed_; }
  // Count of listing calls since the last (re)read, compared with the machine record's
  // failsAtAnswer to make that answer and all later ones fail.
  DWORD& listAnswers() { return listAnswers_; }
  // After a write or a cut through the handle: ERROR_SUCCESS, or why the change is not kept.
  virtual DWORD Changed() { return ERROR_SUCCESS; }

 private:
  int fd_;
  bool canRead_;
  bool canWrite_;
  bool canDelete_;
  bool canList_;
  bool canWriteAttributes_;
  // Host names (UTF-8) as read at the start of the listing, with "." and ".." first except at a
  // drive root; they are not refreshed until a restart.
  std::vector<std::string> listing_;
  size_t nextListed_ = 0;
  bool listed_ = false;
  DWORD listAnswers_ = 0;
};

// An open named stream (file_streams.h): its bytes in a memory file, stored in the entry after each change.
class StreamObject : public FileObject {
 public:
  // fd is the memory file from OpenStream; entryFd is a descriptor of the host entry that this
  // object now owns and uses to store the stream back. A stream handle never has delete or list
  // rights.
  StreamObject(int fd, bool canRead, bool canWrite, bool canWriteAttributes, int entryFd, std::wstring name)
      : FileObject(fd, canRead, canWrite, false, false, canWriteAttributes),
        entryFd_(entryFd),
        name_(std::move(name)) {}
  // Only entryFd is closed here; the base destructor, which runs after this body, closes the
  // memory file.
  ~StreamObject() override { ::close(entryFd_); }
  int entryFd() const override { return entryFd_; }
  // Called after every WriteFile and SetEndOfFile, so the whole memory file is written back each
  // time. If the stream has grown past what the attribute holds, the bytes stay in the memory file
  // but the call fails with ERROR_DISK_FULL.
  DWORD Changed() override { return win32::files::StoreStream(entryFd_, name_, fd()); }

 private:
  int entryFd_;
  std::wstring name_;
};

// The host path the descriptor has open now (the kernel follows renames); empty when unknown or deleted.
std::string CurrentHostPath(int fd) {
  // readlink does not add a terminator, so one byte is kept free and the string is built from the
  // returned length.
  char host[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), host, sizeof host - 1);
  // On failure errno is left as readlink set it; GetFinalPathNameByHandleW reports it from there.
  if (length <= 0) return std::string();
  return std::string(host, static_cast<size_t>(length));
}

// Whether host is the folder itself or lies below it, compared name by name ("/a/efi" holds "/a/efi/x", not
// "/a/efi2").
bool IsWithin(const std::string& host, const std::string& folder) {
  // The root folder holds every absolute path.
  if (folder == "/") return !host.empty() && host[0] == '/';
  // Example: host "/a/efi/x", folder "/a/efi": the six-character prefix matches and host[6] is
  // '/', so true; for host "/a/efi2", host[6] is '2', so false.
  return host.compare(0, folder.size(), folder) == 0 &&
         (host.size() == folder.size() || host[folder.size()] == '/');
}

// The volume that holds a host path: its number (drive X: is X - 'A' + 1; a folder of the machine record's
// "volumes_without_letter" is 27 + its index, the deepest one holding the path counting), its drive letter
// (0 for none) and the path on it from its root ("\..."; the root itself: "\").
struct VolumePath {
  // 1 to 26 for drive letters, 27 and up for letterless folders.
  DWORD number = 0;
  wchar_t letter = 0;
  std::wstring onVolume;
};

// Looks for the letterless folder that holds host. Example: folders {"/mnt/d", "/mnt/d/sub"} and
// host "/mnt/d/sub/x": both hold it, the longer one wins, so the number is 28 and onVolume is
// "\x".
VolumePath VolumeOf(const std::string& host) {
  const auto machine = win32::Machine();
  const std::vector<std::wstring>& folders = machine->volumesWithoutLetter;
  // found equal to folders.size() means that no folder holds the path yet.
  size_t found = folders.size();
  std::string root;
  for (size_t i = 0; i < folders.size(); ++i) {
    std::string folder;
    // A folder whose Windows path does not convert is skipped and keeps its index, so the numbers
    // of the other folders do not shift.
    if (win32::ToHostPath(folders[i], folder) != ERROR_SUCCESS) continue;
    // The handle's path has every link resolved, so the folder's is compared with its links resolved too.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
      folder = real;
      std::free(real);
    }
    // The comparison is strict, so of two folders with resolved paths of equal length, the one
    // listed first is kept.
    if (IsWithin(host, folder) && (found == folders.size() || folder.size() > root.size())) {
      found = i;
      root = folder;
    }
  }
  VolumePath where;
  // No letterless folder holds the path, so the drive comes from its Windows form. For example
  // "C:\dir\f" gives letter 'C', number 3 and onVolume "\dir\f".
  if (found == folders.size()) {
    const std::wstring windows = win32::WindowsPath(host);
    where.letter = windows[0];
    where.number = static_cast<DWORD>(windows[0] - L'A' + 1);
    where.onVolume = windows.substr(2);
    return where;
  }
  where.number = static_cast<DWORD>(27 + found);
  where.onVolume = win32::Utf8ToWide(root == "/" ? host : host.substr(root.size()));
  std::replace(where.onVolume.begin(), where.onVolume.end(), L'/', L'\\');
  if (where.onVolume.empty()) where.onVolume = L"\\";
  return where;
}

// Opens the link at host as itself (FILE_FLAG_OPEN_REPARSE_POINT); INVALID_HANDLE_VALUE with the error when
// the open is not one a link takes.
HANDLE OpenLinkItself(const std::string& host, const struct stat& linkStat, DWORD access, DWORD disposition,
                      DWORD flags) {
  // A link is an existing entry, so an exclusive create on it fails as for any file.
  if (disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  // A link to a folder is opened like a folder and needs backup semantics.
  const bool toFolder = win32::files::IsFolderEntry(AT_FDCWD, host.c_str(), linkStat);
  // Only dispositions that open are taken; CREATE_ALWAYS and TRUNCATE_EXISTING would rewrite the
  // link and are refused.
  if ((disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) ||
      (toFolder && (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // O_PATH with O_NOFOLLOW gives a descriptor of the link itself; it can be neither read nor
  // written, which is why the object gets no read or write rights.
  const int fd = ::open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(PathError(errno, host));
    return INVALID_HANDLE_VALUE;
  }
  // As in CreateFileW, success with OPEN_ALWAYS on an existing entry still sets
  // ERROR_ALREADY_EXISTS.
  SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  // Delete and attribute rights are kept, so DeleteHeld can remove the link; SetBasicInfo returns
  // success on a link without changing anything.
  return win32::NewHandle(
      std::make_shared<FileObject>(fd, false, false, (access & DELETE) != 0, false,
                                   (access & (FILE_WRITE_ATTRIBUTES | GENERIC_WRITE)) != 0));
}

// Returns null for a handle that is not a FileObject, with the last error already set, so callers
// can return FALSE or 0 at once.
std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  auto file = win32::LookupHandleAs<FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// The Win32 view of what the handle has open, with its host status; ERROR_SUCCESS or why not.
DWORD DescribeHeld(const FileObject& file, struct stat& st, win32::files::EntryInfo& info) {
  // For an O_PATH link descriptor, fstat describes the link itself, which the S_ISLNK branch
  // relies on.
  if (::fstat(file.fd(), &st) != 0) return win32::files::ErrorFromErrno(errno);
  bool linkToFolder = false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    // stat follows the link from its current name; a dangling link or a failed stat counts as not
    // pointing to a folder.
    linkToFolder = ::stat(CurrentHostPath(file.fd()).c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  }
  info = win32::files::InfoFromStat(st, linkToFolder);
  // The hook gets the current host path and may change the attributes before they are returned.
  win32::files::CallHandleInformationHook(CurrentHostPath(file.fd()), info.attributes);
  return ERROR_SUCCESS;
}

LARGE_INTEGER ToLarge(const FILETIME& time) {
  LARGE_INTEGER out{};
  // FILETIME keeps a 64-bit count of 100-ns intervals in two 32-bit halves; they are joined high
  // half first.
  out.QuadPart =
      static_cast<LONGLONG>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return out;
}

// A time of FILE_BASIC_INFO for futimens: 0 and -1 (and any other negative value) leave the time as it is.
timespec ToHostTime(const LARGE_INTEGER& time) {
  // UTIME_OMIT in tv_nsec makes futimens leave that time as it is; tv_sec is then ignored.
  if (time.QuadPart <= 0) return timespec{0, UTIME_OMIT};
  constexpr LONGLONG kEpochDelta = 11644473600LL;  // seconds from 1601-01-01 to 1970-01-01
  // Example: 116444736000000015 divided by 10000000 is 11644473600, which gives second 0; the
  // remainder 15 gives 1500 ns.
  return timespec{static_cast<time_t>(time.QuadPart / 10000000LL - kEpochDelta),
                  static_cast<long>(time.QuadPart % 10000000LL) * 100L};
}

// SetFileInformationByHandle(FileBasicInfo) on what the handle has open (files.h).
DWORD SetBasicInfo(const FileObject& file, const FILE_BASIC_INFO& basic) {
  // Checks the access asked for at open, not what the host would let this process change.
  if (!file.canWriteAttributes()) return ERROR_ACCESS_DENIED;
  struct stat st;
  // entryFd: for a stream handle this is its file, so the attributes and times set are the file's.
  if (::fstat(file.entryFd(), &st) != 0) return win32::files::ErrorFromErrno(errno);
  if (S_ISLNK(st.st_mode)) return ERROR_SUCCESS;  // the host keeps neither permissions nor times of a link
  // The root of a drive keeps its attributes and times.
  if (win32::files::IsDriveRoot(CurrentHostPath(file.entryFd()))) return ERROR_ACCESS_DENIED;
  // Zero means "leave the attributes alone"; any other value only sets or clears read-only, and
  // the remaining bits are ignored.
  if (basic.FileAttributes != 0) {
    const int err =
        win32::files::SetReadOnly(file.entryFd(), (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0);
    if (err != 0) return win32::files::ErrorFromErrno(err);
  }
  // futimens takes the access time first and the modification time second; CreationTime and
  // ChangeTime are not applied.
  const timespec times[2] = {ToHostTime(basic.LastAccessTime), ToHostTime(basic.LastWriteTime)};
  // When both times are left as they are, futimens is not called at all.
  if ((times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT) &&
      ::futimens(file.entryFd(), times) != 0)
    return win32::files::ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

// Deletes exactly the object the handle has open, under the name it has now (files.h); ignoreReadOnly lets a
// read-only one go too.
DWORD DeleteHeld(const FileObject& file, bool ignoreReadOnly) {
  // Deletes by what the descriptor holds, not by the path given at open, so a renamed file is
  // deleted under its new name.
  struct stat held;
  if (::fstat(file.fd(), &held) != 0) return win32::files::ErrorFromErrno(errno);
  // No links left means that the last name is already gone; this counts as success.
  if (held.st_nlink == 0) return ERROR_SUCCESS;  // deleted already
  // The name the object has now, checked in its folder to be this very object; the folder's descriptor keeps
  // the check and the delete on one folder.
  const std::string host = CurrentHostPath(file.fd());
  // The host path is absolute, so rfind always finds a slash; the name is what follows it.
  if (host.empty() || win32::files::IsDriveRoot(host)) return ERROR_ACCESS_DENIED;
  const size_t slash = host.rfind('/');
  const std::string name = host.substr(slash + 1);
  const int dirfd = ::open(win32::files::HostParent(host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return win32::files::ErrorFromErrno(errno);
  struct stat named;
  DWORD error = ERROR_SUCCESS;
  // The name may now belong to another entry; matching device and inode proves that it is the held
  // object, else the delete is refused rather than removing something else.
  if (::fstatat(dirfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino) {
    error = ERROR_ACCESS_DENIED;
  } else if (!ignoreReadOnly && win32::files::IsReadOnly(named)) {
    error = ERROR_ACCESS_DENIED;
  } else {
    // PaceDelete runs just before every unlink here and in DeleteFileW.
    win32::files::PaceDelete();
    // A folder needs AT_REMOVEDIR. A non-empty folder fails with ENOTEMPTY or EEXIST depending on
    // the file system, and both give ERROR_DIR_NOT_EMPTY.
    if (::unlinkat(dirfd, name.c_str(), S_ISDIR(held.st_mode) ? AT_REMOVEDIR : 0) != 0)
      error =
          errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : win32::files::ErrorFromErrno(errno);
  }
  ::close(dirfd);
  return error;
}

// SetFileInformationByHandle(FileDispositionInfoEx), as the machine's Windows takes it (files.h).
DWORD DisposeEx(const FileObject& file, DWORD flags) {
  // The machine record decides how this Windows treats the class: refused outright, POSIX form, or
  // the full set of flags.
  const win32::DispositionEx form = win32::Machine()->dispositionEx;
  // A file system driver that does not know the class refuses it before anything else.
  if (form == win32::DispositionEx::kInvalidFunction) return ERROR_INVALID_FUNCTION;
  if (form == win32::DispositionEx::kNotImplemented) return ERROR_CALL_NOT_IMPLEMENTED;
  // Every flag this code knows; any other bit refuses the call.
  constexpr DWORD kKnown = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                           FILE_DISPOSITION_FLAG_FORCE_IMAGE_SECTION_CHECK | FILE_DISPOSITION_FLAG_ON_CLOSE |
                           FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  const bool ignoreReadOnly = (flags & FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE) != 0;
  // Parameter errors come before the access check. ON_CLOSE is refused, and so is ignoring
  // read-only on the kPosix form.
  if (form == win32::DispositionEx::kNone || (flags & ~kKnown) != 0 ||
      (flags & FILE_DISPOSITION_FLAG_ON_CLOSE) != 0 ||
      (ignoreReadOnly && form == win32::DispositionEx::kPosix))
    return ERROR_INVALID_PARAMETER;
  if (!file.canDelete()) return ERROR_ACCESS_DENIED;
  // Without the delete flag the call succeeds once the checks pass, and nothing changes.
  if ((flags & FILE_DISPOSITION_FLAG_DELETE) == 0) return ERROR_SUCCESS;
  return DeleteHeld(file, ignoreReadOnly);
}

// Opens per disposition; existed tells whether the file was there before. Returns the descriptor or -1 with
// errno set. Nothing is cut here: the caller cuts once the sharing rules let the open through.
int OpenWithDisposition(const std::string& host, int access, int extra, DWORD disposition, bool& existed) {
  // Only the OPEN_ALWAYS and CREATE_ALWAYS paths set this to true.
  existed = false;
  const int base = access | extra | O_CLOEXEC;
  // Truncation needs write access on the descriptor even when the handle only reads.
  const int truncating = (access == O_RDONLY ? O_RDWR : access) | extra | O_CLOEXEC;
  const char* path = host.c_str();
  // O_CREAT|O_EXCL fails with EEXIST on any existing name, a link included, and CreateFileW maps
  // that to ERROR_FILE_EXISTS.
  if (disposition == CREATE_NEW) return win32::files::OpenShareable(path, base | O_CREAT | O_EXCL);
  if (disposition == OPEN_EXISTING) return win32::files::OpenShareable(path, base);
  if (disposition == TRUNCATE_EXISTING) return win32::files::OpenShareable(path, truncating);
  // OPEN_ALWAYS / CREATE_ALWAYS: open what is there, else create it; a few rounds against a racing creator
  // (a dangling link stays not found: nothing is created at its target).
  int fd = -1;
  // Each round opens what is there, else creates it exclusively. EEXIST on the create means
  // another process created it in between, so the round repeats. After three such rounds the call
  // fails with ENOENT; a dangling link always ends this way.
  for (int round = 0; round < 3; ++round) {
    fd = win32::files::OpenShareable(path, disposition == CREATE_ALWAYS ? truncating : base);
    if (fd >= 0) {
      existed = true;
      return fd;
    }
    // Any error other than "not there" is returned as it is, with errno intact.
    if (errno != ENOENT) return -1;
    fd = win32::files::OpenShareable(path, base | O_CREAT | O_EXCL);
    if (fd >= 0 || errno != EEXIST) return fd;
    errno = ENOENT;
  }
  return -1;
}

// Reads until n bytes or the end of the file; 0 or an errno, with the bytes read.
int ReadAll(int fd, char* data, size_t n, size_t& done) {
  // Retries on EINTR; a count below n comes only from the end of the file or an error.
  done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, data + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return 0;
}

// Writes all n bytes; 0 or an errno, with the bytes written.
int WriteAll(int fd, const char* data, size_t n, size_t& done) {
  // Retries on EINTR and continues after short writes until all n bytes are written or an error
  // occurs.
  done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd, data + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    // A write that puts no bytes is reported as no space, so the loop cannot spin forever.
    if (put == 0) return ENOSPC;
    done += static_cast<size_t>(put);
  }
  return 0;
}

// Syncs the folder that holds host, so that a rename into it is on disk; false if the folder
// cannot be opened or synced.
bool FsyncFolderOf(const std::string& host) {
  const int dir = ::open(win32::files::HostParent(host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool ok = ::fsync(dir) == 0;
  ::close(dir);
  return ok;
}

// Copies a regular file to target through a temporary file beside it, then renames it into place.
DWORD CopyFileOver(const std::string& source, const std::string& target, bool writeThrough) {
  // The source is opened by name and deleted by name at the end.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return PathError(errno, source);
  struct stat st;
  if (::fstat(in, &st) != 0) {
    const int err = errno;
    ::close(in);
    return win32::files::ErrorFromErrno(err);
  }
  // The temporary file sits in the target's folder so that the final rename stays on one file
  // system; mkostemp replaces the XXXXXX in place.
  std::string temp = win32::files::HostParent(target) + "/.zvx-move-XXXXXX";
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return PathError(err, target);
  }
  DWORD error = ERROR_SUCCESS;
  char buffer[64 * 1024];
  // A chunk shorter than the buffer ends the copy. Example: 100 KiB copies as 64 KiB then 36 KiB.
  // For exactly 64 KiB, a second read returns 0, nothing is written, and the loop stops.
  for (size_t got = 0, put = 0;;) {
    if (const int err = ReadAll(in, buffer, sizeof buffer, got); err != 0) {
      error = win32::files::ErrorFromErrno(err);
      break;
    }
    if (const int err = WriteAll(out, buffer, got, put); err != 0) {
      error = win32::files::ErrorFromErrno(err);
      break;
    }
    if (got < sizeof buffer) break;
  }
  // Named streams are copied while both descriptors are still open.
  if (error == ERROR_SUCCESS) win32::files::CopyStreams(in, out);
  ::close(in);
  // Only the permission bits are copied; owner and times are not.
  if (error == ERROR_SUCCESS) ::fchmod(out, st.st_mode & 07777);
  if (error == ERROR_SUCCESS && writeThrough && ::fsync(out) != 0)
    error = win32::files::ErrorFromErrno(errno);
  ::close(out);
  // rename replaces any existing target in a single step.
  if (error == ERROR_SUCCESS && ::rename(temp.c_str(), target.c_str()) != 0) error = PathError(errno, target);
  // On any failure the temporary file is removed and the source is kept.
  if (error != ERROR_SUCCESS) {
    ::unlink(temp.c_str());
    return error;
  }
  // The source is removed only once the copy is in place; if this unlink fails, both copies
  // remain.
  if (::unlink(source.c_str()) != 0) return PathError(errno, source);
  return ERROR_SUCCESS;
}

// CreateFileW for a path that names a named stream ("<entry>:<name>", file_streams.h); false for any other
// path. The entry is opened (a missing file is created by a disposition that creates), then its stream. Share
// modes are not played between the handles of a stream.
bool OpenIfStream(LPCWSTR path, DWORD access, DWORD disposition, HANDLE& handle) {
  // The disposition goes on to OpenStream, which applies it to the stream; here it only decides
  // whether a missing entry is created.
  std::wstring entry;
  std::wstring name;
  const auto form =
      path == nullptr ? win32::files::StreamPath::kNone : win32::files::SplitStreamPath(path, entry, name);
  if (form == win32::files::StreamPath::kNone) return false;
  handle = INVALID_HANDLE_VALUE;
  const bool read = (access & (GENERIC_READ | FILE_READ_DATA)) != 0;
  const bool write = (access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
  const bool writeAttributes = (access & (GENERIC_WRITE | FILE_WRITE_ATTRIBUTES)) != 0;
  Target target;
  // Errors are checked in this order: a bad stream part, then a path that is too long, then
  // resolving the entry.
  DWORD error = form == win32::files::StreamPath::kInvalid ? ERROR_INVALID_NAME
                : win32::ExceedsMaxPath(path)              ? ERROR_FILENAME_EXCED_RANGE
                                                           : Resolve(entry.c_str(), target);
  // The disposition must be one of CREATE_NEW through TRUNCATE_EXISTING, and TRUNCATE_EXISTING
  // also needs write access, as in CreateFileW.
  if (error == ERROR_SUCCESS && (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
                                 (disposition == TRUNCATE_EXISTING && !write)))
    error = ERROR_INVALID_PARAMETER;
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return true;
  }
  // Read-only is enough, because the stream lives in an attribute and not in the file's data.
  int entryFd = ::open(target.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a pipe does not block
  // A missing file is created only by a creating disposition and only for a name that does not end
  // in a separator; the stream's own disposition is applied afterwards.
  if (entryFd < 0 && errno == ENOENT && !target.dirOnly &&
      (disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
    entryFd = ::open(target.host.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (entryFd < 0) {
    SetLastError(PathError(errno, target.host));
    return true;
  }
  struct stat held;
  // Writing a stream needs both host write permission on the entry and an entry that is not
  // read-only.
  if (write && (::access(target.host.c_str(), W_OK) != 0 ||
                (::fstat(entryFd, &held) == 0 && win32::files::IsReadOnly(held)))) {
    ::close(entryFd);
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
  }
  bool existed = false;
  // On failure error holds the Win32 code and the descriptor is -1; on success the memory file's
  // pointer is at 0.
  const int fd = win32::files::OpenStream(entryFd, name, disposition, existed, error);
  if (fd < 0) {
    ::close(entryFd);
    SetLastError(error);
    return true;
  }
  // entryFd now belongs to the StreamObject and is closed with it.
  handle = win32::NewHandle(std::make_shared<StreamObject>(fd, read, write, writeAttributes, entryFd, name));
  const bool reportExisting = existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return true;
}
}  // namespace

// Stream paths go first, then the path is resolved and the access bits are read. A link is opened
// as itself, a folder as a folder, and anything else as a file through OpenWithDisposition and the
// sharing rules.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  // OpenIfStream returns true whenever it handled the path, with the handle and last error already
  // set.
  if (HANDLE stream; OpenIfStream(lpFileName, dwDesiredAccess, dwCreationDisposition, stream)) return stream;
  Target target;
  if (const DWORD err = Resolve(lpFileName, target); err != ERROR_SUCCESS) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  const bool read = (dwDesiredAccess & (GENERIC_READ | FILE_READ_DATA)) != 0;
  const bool write = (dwDesiredAccess & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
  const bool del = (dwDesiredAccess & DELETE) != 0;
  const bool writeAttributes = (dwDesiredAccess & (GENERIC_WRITE | FILE_WRITE_ATTRIBUTES)) != 0;
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING ||
      (dwCreationDisposition == TRUNCATE_EXISTING && !write)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // As itself: the last component is not followed, and what is opened is what was looked at (an entry that
  // turns into a link meanwhile fails to open as anything else).
  const bool asItself = (dwFlagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  const int noFollow = asItself ? O_NOFOLLOW : 0;
  struct stat st;
  // stat follows links, so a link to a file opens its target; lstat is used only when opening as
  // itself, which is the only case where S_ISLNK can be seen.
  const int looked = asItself ? ::lstat(target.host.c_str(), &st) : ::stat(target.host.c_str(), &st);
  if (looked == 0 && S_ISLNK(st.st_mode))
    return OpenLinkItself(target.host, st, dwDesiredAccess, dwCreationDisposition, dwFlagsAndAttributes);
  // A folder opens only with backup semantics and an opening disposition; CREATE_NEW on it reports
  // that it exists, and other dispositions are refused.
  if (looked == 0 && S_ISDIR(st.st_mode)) {
    const bool openFolder = (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0 &&
                            (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == OPEN_ALWAYS);
    if (!openFolder) {
      SetLastError(dwCreationDisposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    const int fd = ::open(target.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
    if (fd < 0) {
      SetLastError(PathError(errno, target.host));
      return INVALID_HANDLE_VALUE;
    }
    // A folder handle claims no write sharing because it is never written.
    if (const DWORD err = win32::files::ClaimSharing(fd, read, false, del, dwShareMode);
        err != ERROR_SUCCESS) {
      ::close(fd);
      SetLastError(err);
      return INVALID_HANDLE_VALUE;
    }
    SetLastError(dwCreationDisposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    // Listing is allowed when the handle reads; reading and writing data are not.
    return win32::NewHandle(std::make_shared<FileObject>(fd, false, false, del, read, writeAttributes));
  }
  // The name ends in a separator but no folder is there, including a name that does not exist at
  // all.
  if (target.dirOnly) {  // a file name cannot end in a separator
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  // A handle with only delete or attribute access still opens the descriptor read-only.
  const int access = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  bool existed = false;
  // A missing name reaches here too and is created or refused by the disposition.
  const int fd = OpenWithDisposition(target.host, access, noFollow, dwCreationDisposition, existed);
  if (fd < 0) {
    const int err = errno;
    SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : PathError(err, target.host));
    return INVALID_HANDLE_VALUE;
  }
  // CREATE_ALWAYS on a newly created file needs no cut because it is already empty.
  const bool cut =
      dwCreationDisposition == TRUNCATE_EXISTING || (existed && dwCreationDisposition == CREATE_ALWAYS);
  // A read-only file is neither written nor cut, whatever the host's permissions let this process do.
  if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || ((write || cut) && win32::files::IsReadOnly(st)))) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Sharing is claimed before the cut, so an open refused by another handle's share mode leaves
  // the file's content intact.
  if (const DWORD err = win32::files::ClaimSharing(fd, read, write, del, dwShareMode); err != ERROR_SUCCESS) {
    ::close(fd);
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  // A failed cut closes the descriptor; no handle is made.
  if (cut && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    SetLastError(win32::files::ErrorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle =
      win32::NewHandle(std::make_shared<FileObject>(fd, read, write, del, false, writeAttributes));
  // A successful open still sets ERROR_ALREADY_EXISTS when OPEN_ALWAYS or CREATE_ALWAYS found the
  // file there.
  const bool reportExisting =
      existed && (dwCreationDisposition == OPEN_ALWAYS || dwCreationDisposition == CREATE_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags) {
  const auto file = LookupFile(hFile);
  if (!file) return 0;
  // FILE_NAME_OPENED is masked off, so the name is always the current resolved one.
  const DWORD volume = dwFlags & ~FILE_NAME_OPENED;
  if (volume != VOLUME_NAME_DOS && volume != VOLUME_NAME_NT && volume != VOLUME_NAME_NONE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  const std::string host = CurrentHostPath(file->fd());
  if (host.empty()) {
    // errno is what readlink left; if it is 0, file not found is reported.
    SetLastError(win32::files::ErrorFromErrno(errno != 0 ? errno : ENOENT));
    return 0;
  }
  const VolumePath where = VolumeOf(host);
  if (volume == VOLUME_NAME_DOS && where.letter == 0) {  // no drive letter names it
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::wstring path = where.onVolume;
  // Example: letter 'C', onVolume "\dir\f" gives "\\?\C:\dir\f"; as NT with number 3,
  // "\Device\HarddiskVolume3\dir\f"; with VOLUME_NAME_NONE it stays "\dir\f".
  if (volume == VOLUME_NAME_DOS)
    path = std::wstring(L"\\\\?\\") + where.letter + L':' + path;
  else if (volume == VOLUME_NAME_NT)
    path = L"\\Device\\HarddiskVolume" + std::to_wstring(where.number) + path;
  // A buffer too small returns the size needed, terminator included, without setting an error.
  // Example: a 12-character path with cchFilePath 12 returns 13; with 13 or more the path is
  // copied and 12 is returned.
  if (cchFilePath <= path.size()) return static_cast<DWORD>(path.size() + 1);
  if (lpszFilePath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::copy(path.begin(), path.end(), lpszFilePath);
  lpszFilePath[path.size()] = L'\0';
  return static_cast<DWORD>(path.size());
}

BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  const auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (lpFileInformation == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  win32::files::EntryInfo info;
  if (const DWORD err = DescribeHeld(*file, st, info); err != ERROR_SUCCESS) return Fail(err);
  BY_HANDLE_FILE_INFORMATION out{};
  out.dwFileAttributes = info.attributes;
  out.ftCreationTime = info.creation;
  out.ftLastAccessTime = info.lastAccess;
  out.ftLastWriteTime = info.lastWrite;
  // The 64-bit device number is folded into 32 bits by XOR of its high and low halves.
  out.dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev ^ (static_cast<uint64_t>(st.st_dev) >> 32));
  out.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  out.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
  out.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  // The file index is the inode split into halves, so two handles of the same file compare equal
  // by volume and index.
  out.nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) >> 32);
  out.nFileIndexLow = static_cast<DWORD>(st.st_ino & 0xFFFFFFFFu);
  *lpFileInformation = out;
  return TRUE;
}

BOOL SetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                LPVOID lpFileInformation, DWORD dwBufferSize) {
  const auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (lpFileInformation == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Unknown classes and buffers too small for their structure both end as ERROR_INVALID_PARAMETER.
  DWORD error = ERROR_INVALID_PARAMETER;
  if (FileInformationClass == FileBasicInfo && dwBufferSize >= sizeof(FILE_BASIC_INFO)) {
    error = SetBasicInfo(*file, *static_cast<const FILE_BASIC_INFO*>(lpFileInformation));
  } else if (FileInformationClass == FileDispositionInfoEx &&
             dwBufferSize >= sizeof(FILE_DISPOSITION_INFO_EX)) {
    error = DisposeEx(*file, static_cast<const FILE_DISPOSITION_INFO_EX*>(lpFileInformation)->Flags);
  } else if (FileInformationClass == FileDispositionInfo && dwBufferSize >= sizeof(FILE_DISPOSITION_INFO)) {
    // FileDispositionInfo never ignores read-only; DeleteFile set to FALSE succeeds without any
    // change.
    error = !file->canDelete() ? ERROR_ACCESS_DENIED
            : !static_cast<const FILE_DISPOSITION_INFO*>(lpFileInformation)->DeleteFile
                ? ERROR_SUCCESS
                : DeleteHeld(*file, false);
  }
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                  LPVOID lpFileInformation, DWORD dwBufferSize) {
  const auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (lpFileInformation == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  // ChangeTime is reported as the last write time.
  if (FileInformationClass == FileBasicInfo) {
    if (dwBufferSize < sizeof(FILE_BASIC_INFO)) return Fail(ERROR_INVALID_PARAMETER);
    win32::files::EntryInfo info;
    if (const DWORD err = DescribeHeld(*file, st, info); err != ERROR_SUCCESS) return Fail(err);
    FILE_BASIC_INFO out{};
    out.CreationTime = ToLarge(info.creation);
    out.LastAccessTime = ToLarge(info.lastAccess);
    out.LastWriteTime = ToLarge(info.lastWrite);
    out.ChangeTime = ToLarge(info.lastWrite);
    out.FileAttributes = info.attributes;
    *static_cast<FILE_BASIC_INFO*>(lpFileInformation) = out;
    return TRUE;
  }
  // Only the two directory-listing classes are served past this point.
  const bool restart = FileInformationClass == FileIdBothDirectoryRestartInfo;
  if (!restart && FileInformationClass != FileIdBothDirectoryInfo) return Fail(ERROR_INVALID_PARAMETER);
  if (::fstat(file->fd(), &st) != 0) return Fail(win32::files::ErrorFromErrno(errno));
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_INVALID_PARAMETER);
  if (!file->canList()) return Fail(ERROR_ACCESS_DENIED);
  // The names are read on the first call and on a restart; later calls return the rest of that
  // list.
  if (restart || !file->listed()) {
    std::vector<std::string> names;
    if (!win32::files::IsDriveRoot(CurrentHostPath(file->fd()))) names = {".", ".."};
    // Listing goes through a fresh descriptor of the same folder, so closedir closes that one and
    // the handle's own descriptor stays open.
    const int listfd = ::openat(file->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listfd < 0 ? nullptr : ::fdopendir(listfd);
    if (dir == nullptr) {
      const int err = errno;
      if (listfd >= 0) ::close(listfd);
      return Fail(win32::files::ErrorFromErrno(err));
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    file->listing() = std::move(names);
    file->nextListed() = 0;
    file->listed() = true;
    file->listAnswers() = 0;
  }
  const auto machine = win32::Machine();
  const win32::ListingRecord& driver = machine->listing;
  // The call is counted before the failure check, so with failsAtAnswer 3 the third call and every
  // later one fail with the record's error.
  const DWORD answer = ++file->listAnswers();
  if (driver.failsAtAnswer != 0 && answer >= driver.failsAtAnswer) return Fail(driver.error);
  DWORD given = 0;
  auto* const buffer = static_cast<char*>(lpFileInformation);
  DWORD used = 0;
  FILE_ID_BOTH_DIR_INFO* previous = nullptr;
  const std::vector<std::string>& names = file->listing();
  // next refers to the object's position, so entries given stay given; an entry that does not fit
  // is left for the next call.
  for (size_t& next = file->nextListed(); next < names.size(); ++next) {
    if (driver.entriesPerAnswer != 0 && given == driver.entriesPerAnswer) break;
    struct stat entry;
    // A name removed since the list was taken is skipped.
    if (::fstatat(file->fd(), names[next].c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
    const std::wstring name = win32::Utf8ToWide(names[next]);
    // The entry size is the fixed part up to FileName plus the name in UTF-16 units, with no
    // terminator.
    const DWORD size =
        static_cast<DWORD>(offsetof(FILE_ID_BOTH_DIR_INFO, FileName) + name.size() * sizeof(WCHAR));
    // Each entry starts on an 8-byte boundary: for example, with used 94 the next entry starts at
    // 96.
    const DWORD at = (used + 7) & ~7u;
    if (at + size > dwBufferSize) {
      // If not even the first entry fits, ERROR_MORE_DATA is returned and the position is kept.
      if (previous == nullptr) return Fail(ERROR_MORE_DATA);
      break;
    }
    auto* info = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(buffer + at);
    // Only the fixed part is cleared; NextEntryOffset left at 0 marks the last entry given, and
    // short names and ids stay zero.
    std::memset(info, 0, offsetof(FILE_ID_BOTH_DIR_INFO, FileName));
    const win32::files::EntryInfo details = win32::files::InfoFromStat(
        entry, win32::files::IsFolderEntry(file->fd(), names[next].c_str(), entry));
    info->CreationTime = ToLarge(details.creation);
    info->LastAccessTime = ToLarge(details.lastAccess);
    info->LastWriteTime = ToLarge(details.lastWrite);
    info->ChangeTime = ToLarge(details.lastWrite);
    info->EndOfFile.QuadPart = static_cast<LONGLONG>(details.size);
    info->AllocationSize.QuadPart = static_cast<LONGLONG>(details.size);
    info->FileAttributes = details.attributes;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::copy(name.begin(), name.end(), info->FileName);
    // Each entry is linked from the one before by its distance in bytes.
    if (previous != nullptr)
      previous->NextEntryOffset =
          static_cast<DWORD>(reinterpret_cast<char*>(info) - reinterpret_cast<char*>(previous));
    previous = info;
    used = at + size;
    ++given;
  }
  // A call that gives no entry reports ERROR_NO_MORE_FILES.
  return previous != nullptr ? TRUE : Fail(ERROR_NO_MORE_FILES);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  // The count is zeroed first, so every failure reports 0 bytes.
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  const auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  if (!file->canRead()) return Fail(ERROR_ACCESS_DENIED);
  size_t done = 0;
  // Reads from the handle's file pointer; at the end of the file it returns TRUE with fewer bytes,
  // or 0.
  const int err = ReadAll(file->fd(), static_cast<char*>(lpBuffer), nNumberOfBytesToRead, done);
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = static_cast<DWORD>(done);
  return err == 0 ? TRUE : Fail(win32::files::ErrorFromErrno(err));
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  // The count is zeroed first, so every failure before the write reports 0 bytes.
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  const auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToWrite != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  if (!file->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  size_t done = 0;
  const int err = WriteAll(file->fd(), static_cast<const char*>(lpBuffer), nNumberOfBytesToWrite, done);
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
  if (err != 0) return Fail(win32::files::ErrorFromErrno(err));
  // Only after a full write is the change stored; a stream handle writes its whole content back
  // here.
  const DWORD kept = file->Changed();
  return kept == ERROR_SUCCESS ? TRUE : Fail(kept);
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  const auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (lpFileSize == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  // For a stream handle this is the size of its memory file.
  if (::fstat(file->fd(), &st) != 0) return Fail(win32::files::ErrorFromErrno(errno));
  lpFileSize->QuadPart = static_cast<LONGLONG>(st.st_size);
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
  const auto file = LookupFile(hFile);
  if (!file) return FALSE;
  int whence = SEEK_SET;
  if (dwMoveMethod == FILE_CURRENT)
    whence = SEEK_CUR;
  else if (dwMoveMethod == FILE_END)
    whence = SEEK_END;
  else if (dwMoveMethod != FILE_BEGIN)
    return Fail(ERROR_INVALID_PARAMETER);
  // The offset is passed on unchecked; a position before 0 fails with EINVAL and is reported as
  // ERROR_NEGATIVE_SEEK.
  const off_t at = ::lseek(file->fd(), static_cast<off_t>(liDistanceToMove.QuadPart), whence);
  if (at < 0) return Fail(errno == EINVAL ? ERROR_NEGATIVE_SEEK : win32::files::ErrorFromErrno(errno));
  if (lpNewFilePointer != nullptr) lpNewFilePointer->QuadPart = static_cast<LONGLONG>(at);
  return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
  const auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  // Cuts or extends at the file pointer. Example: pointer at 10 in a 4-byte file grows it to 10
  // bytes, zero-filled.
  const off_t at = ::lseek(file->fd(), 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(file->fd(), at) != 0) return Fail(win32::files::ErrorFromErrno(errno));
  const DWORD kept = file->Changed();
  return kept == ERROR_SUCCESS ? TRUE : Fail(kept);
}

BOOL FlushFileBuffers(HANDLE hFile) {
  const auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!file->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  // EINVAL from fsync means the descriptor cannot be synced, and that is not reported as an error.
  if (::fsync(file->fd()) != 0 && errno != EINVAL) return Fail(win32::files::ErrorFromErrno(errno));
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  Target from;
  Target to;
  if (const DWORD err = Resolve(lpExistingFileName, from); err != ERROR_SUCCESS) return Fail(err);
  if (const DWORD err = Resolve(lpNewFileName, to); err != ERROR_SUCCESS) return Fail(err);
  struct stat source;
  if (::lstat(from.host.c_str(), &source) != 0) return Fail(PathError(errno, from.host));
  // Two names that resolve to the same host path succeed at once, once the source is known to
  // exist.
  if (from.host == to.host) return TRUE;
  if (to.dirOnly || (from.dirOnly && !S_ISDIR(source.st_mode))) return Fail(ERROR_INVALID_NAME);
  const bool replace = (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0;
  struct stat existing;
  const bool targetExists = ::lstat(to.host.c_str(), &existing) == 0;
  if (targetExists && !replace) return Fail(ERROR_ALREADY_EXISTS);
  // Folders are never replaced and never replace an existing entry.
  if (targetExists && (S_ISDIR(existing.st_mode) || S_ISDIR(source.st_mode)))
    return Fail(ERROR_ACCESS_DENIED);
  // An open handle that does not share deleting holds its file in place and keeps it from being replaced.
  if (win32::files::DeleteDenied(from.host)) return Fail(ERROR_SHARING_VIOLATION);
  // The target to be replaced must not be held by a handle that refuses deleting, and it must not
  // be read-only.
  if (targetExists && (win32::files::DeleteDenied(to.host) || win32::files::IsReadOnly(existing)))
    return Fail(ERROR_ACCESS_DENIED);
  const bool writeThrough = (dwFlags & MOVEFILE_WRITE_THROUGH) != 0;
  int err = 0;
  // RENAME_NOREPLACE fails with EEXIST if the target appeared meanwhile; a file system without the
  // flag gives EINVAL, and that case falls back to plain rename below.
  if (!targetExists) {
    // An entry that appears meanwhile is kept unless asked to replace it.
    if (::renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, to.host.c_str(), replace ? 0 : RENAME_NOREPLACE) ==
        0)
      err = 0;
    else
      err = errno;
    if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  }
  // A target that existed is replaced by rename in a single step.
  if (targetExists || err == EINVAL) err = ::rename(from.host.c_str(), to.host.c_str()) == 0 ? 0 : errno;
  if (err == 0) {
    if (writeThrough) FsyncFolderOf(to.host);
    return TRUE;
  }
  // Only a move across file systems goes on to copying.
  if (err != EXDEV) return Fail(PathError(err, to.host));
  // Another file system: a file may be copied and the original deleted; a folder cannot move.
  if ((dwFlags & MOVEFILE_COPY_ALLOWED) == 0 || !S_ISREG(source.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
  // A file is copied through a temporary file beside the target and the source is then deleted.
  if (const DWORD copyErr = CopyFileOver(from.host, to.host, writeThrough); copyErr != ERROR_SUCCESS)
    return Fail(copyErr);
  if (writeThrough) FsyncFolderOf(to.host);
  return TRUE;
}

// Deletes only files and links, by name.
BOOL DeleteFileW(LPCWSTR lpFileName) {
  Target target;
  if (const DWORD err = Resolve(lpFileName, target); err != ERROR_SUCCESS) return Fail(err);
  struct stat st;
  // lstat, so a link is deleted itself and not its target.
  if (::lstat(target.host.c_str(), &st) != 0) return Fail(PathError(errno, target.host));
  // Folders are refused before the trailing-separator check, so "dir\" reports access denied
  // rather than an invalid name.
  if (win32::files::IsFolderEntry(AT_FDCWD, target.host.c_str(), st)) return Fail(ERROR_ACCESS_DENIED);
  if (target.dirOnly) return Fail(ERROR_INVALID_NAME);
  // A handle that does not share deleting keeps the file in place.
  if (win32::files::DeleteDenied(target.host)) return Fail(ERROR_SHARING_VIOLATION);
  if (win32::files::IsReadOnly(st)) return Fail(ERROR_ACCESS_DENIED);
  win32::files::PaceDelete();
  if (::unlink(target.host.c_str()) != 0) return Fail(PathError(errno, target.host));
  return TRUE;
}
