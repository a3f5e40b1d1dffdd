/*
 * Windows file helpers that take UTF-8 paths, convert them to wide strings, and use the wide CRT
 * and Win32 calls. Sizes and offsets are 64-bit throughout, and failures come back as false, -1 or
 * null.
 */
#include "file_utils.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "native/native.h"

namespace DOWNLOADER {
namespace {
bool createDirectories(const std::string& dir) {
  const std::filesystem::path host = native::FilePath(utf8ToWide(dir));
  if (host.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  // An existing directory also counts as success, since only is_directory decides.
  return std::filesystem::is_directory(host, ec);
}
}  // namespace

bool createFileWithSize(const std::string& path, int64_t size) {
  const std::string dir = parentDirectory(path);
  if (!dir.empty() && !createDirectories(dir)) return false;
  const std::wstring wide = utf8ToWide(path);
  // OPEN_ALWAYS keeps an existing file. Its length is then set to size by moving the pointer and
  // calling SetEndOfFile.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER distance;
    distance.QuadPart = size;
    const bool sized = SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    if (sized) return true;
  }
  // The fallback opens with "wb+", which truncates, then writes one zero byte at size - 1 and
  // checks the resulting length.
  FILE* stream = openFile(path, "wb+");
  if (stream == nullptr) return false;
  if (size == 0) {
    std::fflush(stream);
    closeFile(stream);
    return true;
  }
  bool ok =
      seekFile(stream, size - 1, SEEK_SET) == 0 && std::fputc(0, stream) != EOF && std::fflush(stream) == 0;
  ok = ok && fileSize(stream) == size;
  closeFile(stream);
  return ok;
}

int64_t fileSize(const std::string& path) {
  FILE* stream = openFile(path, "rb");
  if (stream == nullptr) return -1;
  const int64_t size = fileSize(stream);
  closeFile(stream);
  return size;
}

int64_t fileSize(FILE* file) {
  if (file == nullptr) return -1;
  // Leaves the stream positioned at its end.
  if (seekFile(file, 0, SEEK_END) != 0) return -1;
  return _ftelli64(file);
}

bool isFileReadWritable(const std::string& path) {
  if (path.empty()) return false;
  // Mode 6 asks for both read and write permission.
  return _waccess(utf8ToWide(path).c_str(), 6) == 0;
}

FILE* openFile(const std::string& path, const std::string& mode) {
  if (path.empty() || mode.empty()) return nullptr;
  FILE* file = nullptr;
  if (_wfopen_s(&file, utf8ToWide(path).c_str(), utf8ToWide(mode).c_str()) != 0) return nullptr;
  return file;
}

bool removeFile(const std::string& path) {
  if (path.empty()) return false;
  return _wremove(utf8ToWide(path).c_str()) == 0;
}

bool removeFileIfPresent(const std::string& path) {
  if (path.empty()) return false;
  // A file that is already missing counts as removed.
  return _wremove(utf8ToWide(path).c_str()) == 0 || errno == ENOENT;
}

bool moveFile(const std::string& from, const std::string& to) {
  // Replaces an existing target, copies across volumes if needed, and returns only once the move
  // is flushed.
  return MoveFileExW(utf8ToWide(from).c_str(), utf8ToWide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != FALSE;
}

int seekFile(FILE* file, int64_t offset, int origin) {
  if (file == nullptr) return -1;
  return _fseeki64(file, offset, origin);
}

void closeFile(FILE* file) {
  if (file != nullptr) std::fclose(file);
}

bool syncFile(FILE* file) {
  if (file == nullptr || std::fflush(file) != 0) return false;
  // _commit pushes the flushed data from the system to disk.
  return _commit(_fileno(file)) == 0;
}

int duplicateDescriptor(FILE* file) {
  if (file == nullptr) return -1;
  return _dup(_fileno(file));
}

bool syncAndCloseDescriptor(int fd) {
  if (fd < 0) return false;
  const bool synced = _commit(fd) == 0;
  // The descriptor is closed even when the sync fails.
  _close(fd);
  return synced;
}
}  // namespace DOWNLOADER
