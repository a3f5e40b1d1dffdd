/*
 * Keeps NTFS-style named streams ("file:name" or "file:name:$DATA") as extended attributes of the
 * host file: one attribute per stream, under a fixed prefix, with the stream name in lower case.
 * SplitStreamPath recognises a stream path. OpenStream checks the disposition, creates or empties
 * the attribute, and hands back a memfd holding a copy of the value, which the caller reads and
 * writes as the stream. StoreStream writes the memfd's whole content back into the attribute, and
 * CopyStreams copies the stream attributes from one open file to another.
 */
#include "file_streams.h"

#include <linux/limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cwctype>
#include <vector>

#include "file_paths.h"
#include "win32/codec.h"
#include "win32/files.h"

namespace win32 {
namespace files {
namespace {
// Only attributes with this prefix count as streams; CopyStreams skips all others.
constexpr char kStreamPrefix[] = "user.zvx.stream.";
constexpr size_t kStreamPrefixLength = sizeof kStreamPrefix - 1;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsReservedInName(wchar_t c) {
  return c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' ||
         c == L'*' || IsSeparator(c);
}

// The attribute that holds the stream: names match case-insensitively, as NTFS matches stream names.
std::string AttributeName(const std::wstring& name) {
  std::wstring lower;
  // Lowered with towlower, so "Meta" and "META" both map to the prefix plus "meta".
  for (const wchar_t c : name) lower += static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
  return kStreamPrefix + WideToUtf8(lower);
}

bool NoAttributes(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

DWORD StoreError(int err) {
  // The host's attribute size limits surface as ERROR_DISK_FULL.
  if (err == E2BIG || err == ENOSPC || err == ERANGE) return ERROR_DISK_FULL;
  if (NoAttributes(err)) return ERROR_NOT_SUPPORTED;
  return ErrorFromErrno(err);
}

// The attribute's value; false with errno when it cannot be read.
bool ReadAttribute(int fd, const std::string& attribute, std::vector<char>& value) {
  for (;;) {
    // Asks for the size first, then reads. If the value grew between the two calls, the read fails
    // with ERANGE and the loop starts over.
    const ssize_t size = ::fgetxattr(fd, attribute.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    const ssize_t got = ::fgetxattr(fd, attribute.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: once more
  }
}

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin without progress.
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}
}  // namespace

StreamPath SplitStreamPath(std::wstring_view path, std::wstring& entry, std::wstring& name) {
  // start ends just after the last separator; only the last component is searched for a colon.
  size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  if (start == 0) return StreamPath::kNone;  // "C:name" and the like: not a stream
  std::wstring_view last = path.substr(start);
  // "\\?\C:" and "\\.\C:": the drive's colon.
  size_t from = 0;
  // For "\\?\C:" the last component "C:" begins at index 4, so the search for the stream colon
  // starts past the drive's colon.
  if (start == 4 && last.size() >= 2 && last[1] == L':' && iswalpha(static_cast<wint_t>(last[0]))) from = 2;
  const size_t colon = last.find(L':', from);
  if (colon == std::wstring_view::npos) return StreamPath::kNone;
  if (colon == from) return StreamPath::kInvalid;  // no entry name
  std::wstring_view stream = last.substr(colon + 1);
  if (const size_t type = stream.find(L':'); type != std::wstring_view::npos) {
    // After a second colon only the type $DATA is accepted, compared ignoring case.
    if (!EqualsNoCase(stream.substr(type + 1), L"$DATA")) return StreamPath::kInvalid;
    stream = stream.substr(0, type);
  }
  if (stream.empty()) return StreamPath::kInvalid;  // "::$DATA", the unnamed stream, is not kept apart
  for (const wchar_t c : stream)
    if (IsReservedInName(c)) return StreamPath::kInvalid;
  // Example: "C:\dir\file.txt:meta:$DATA" gives entry "C:\dir\file.txt" and name "meta".
  entry.assign(path.substr(0, start + colon));
  name.assign(stream);
  return StreamPath::kStream;
}

int OpenStream(int fileFd, const std::wstring& name, DWORD disposition, bool& existed, DWORD& error) {
  existed = false;
  const std::string attribute = AttributeName(name);
  if (attribute.size() > XATTR_NAME_MAX) {
    error = ERROR_INVALID_NAME;
    return -1;
  }
  std::vector<char> value;
  // A value found means the stream exists. ENODATA, or a file system without attributes, counts as
  // absent; other errors fail.
  if (ReadAttribute(fileFd, attribute, value)) {
    existed = true;
  } else if (errno != ENODATA && !NoAttributes(errno)) {
    error = ErrorFromErrno(errno);
    return -1;
  }
  if (existed && disposition == CREATE_NEW) {
    error = ERROR_FILE_EXISTS;
    return -1;
  }
  if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    error = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  // An absent stream, or one to be truncated, is stored now as an empty attribute, so it exists on
  // the file before any write. On a file system without attributes this fails as
  // ERROR_NOT_SUPPORTED.
  const bool empty = !existed || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  if (empty && ::fsetxattr(fileFd, attribute.c_str(), "", 0, 0) != 0) {
    error = StoreError(errno);
    return -1;
  }
  // The memfd holds the stream's content in memory. The caller owns it and must pass it to
  // StoreStream for changes to reach the file.
  const int fd = ::memfd_create("zvx-stream", MFD_CLOEXEC);
  if (fd < 0) {
    error = ErrorFromErrno(errno);
    return -1;
  }
  // Rewound so that the caller's first read starts at the beginning.
  if (!empty && (!WriteAll(fd, value.data(), value.size()) || ::lseek(fd, 0, SEEK_SET) != 0)) {
    error = ErrorFromErrno(errno);
    ::close(fd);
    return -1;
  }
  error = ERROR_SUCCESS;
  return fd;
}

DWORD StoreStream(int fileFd, const std::wstring& name, int streamFd) {
  struct stat st;
  if (::fstat(streamFd, &st) != 0) return ErrorFromErrno(errno);
  // A stream larger than INT_MAX fails as ERROR_DISK_FULL before anything is read.
  if (st.st_size > INT_MAX) return ERROR_DISK_FULL;
  std::vector<char> value(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < value.size()) {
    // pread from offset 0 reads the whole content whatever the descriptor's position; if the data
    // ends early, only what was read is stored.
    const ssize_t got = ::pread(streamFd, value.data() + done, value.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrorFromErrno(errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  // Flags 0 create or replace the attribute.
  if (::fsetxattr(fileFd, AttributeName(name).c_str(), value.data(), done, 0) != 0) return StoreError(errno);
  return ERROR_SUCCESS;
}

void CopyStreams(int fromFd, int toFd) {
  // Best effort: any failure to list, read or set is skipped silently. If the list grew between
  // the two calls, the second fails and nothing is copied.
  const ssize_t size = ::flistxattr(fromFd, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  const ssize_t got = ::flistxattr(fromFd, names.data(), names.size());
  if (got <= 0) return;
  std::vector<char> value;
  for (size_t at = 0; at < static_cast<size_t>(got);) {
    // The list holds the names one after another, each ending in a NUL.
    const std::string attribute(names.data() + at);
    at += attribute.size() + 1;
    if (attribute.compare(0, kStreamPrefixLength, kStreamPrefix) != 0) continue;
    if (ReadAttribute(fromFd, attribute, value))
      ::fsetxattr(toFd, attribute.c_str(), value.data(), value.size(), 0);
  }
}
}  // namespace files
}  // namespace win32
