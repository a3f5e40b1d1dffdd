#include "filelog/file_tree.h"

#include <windows.h>

#include <cstdio>

#include "native/native.h"

namespace timber {
namespace {
// The local date as "log-%y%m%d.txt" gives it.
std::string LogFileName() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  char text[32];
  std::snprintf(text, sizeof text, "log-%02d%02d%02d.txt", local.wYear % 100, local.wMonth, local.wDay);
  return text;
}

// The USERPROFILE environment variable, UTF-8.
std::string UserProfile() {
  wchar_t value[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? native::WideToUtf8(std::wstring_view(value, length)) : "";
}

// At unload, closes the logs that no one destroyed. Made after the logging library's own registry, so it is
// torn down before it.
struct UnloadTeardown {
  ~UnloadTeardown() {
    if (native::ProcessEnding())
      n11::abandonLoggers();  // the logging threads are gone: what they wrote stays, nothing waits
    else
      flushAtExit();
  }
};
}  // namespace

char levelLetter(int priority) {
  static constexpr char kLetters[] = "VDIWEFA";
  return priority >= 1 && priority <= 7 ? kLetters[priority - 1] : 'S';
}

FileTree::FileTree(std::string level_name)
    : level_name_(std::move(level_name)), logger_helper_(std::make_unique<n11::LoggerHelper>()) {}

FileTree::~FileTree() = default;

bool FileTree::setLogDirPath(const std::string& folder, const std::string& prefix) {
  file_prefix_ = prefix;
  log_file_dir_ = folder;
  LOGV("log_file_dir_=%s", log_file_dir_.c_str());
  return init();
}

bool FileTree::init() {
  if (!logger_helper_) return false;
  std::string folder = log_file_dir_;
  if (folder.empty()) folder = UserProfile() + "/.zek/";
  if (!MakeDirectories(folder, false)) return false;
  const std::string path = folder + file_prefix_ + LogFileName();
  if (!logger_helper_->create(kLoggerName, path, level_name_, kMaxFileSize, kMaxFiles)) return false;
  // Once the logs are open: ExitProcess and the unload close them.
  static const bool hooked = (native::AtExitProcess(flushAtExit), true);
  static UnloadTeardown teardown;
  (void)hooked;
  return true;
}

std::string FileTree::buildPrefix(const Leaf& leaf) const {
  std::string prefix;
  if (!leaf.timestamp_.empty()) prefix += leaf.timestamp_ + " ";
  if (!leaf.process_id_.empty()) prefix += "[" + leaf.process_id_ + "] ";
  if (!leaf.thread_id_.empty()) prefix += "[" + leaf.thread_id_ + "] ";
  prefix += "[";
  prefix += levelLetter(leaf.priority_);
  prefix += "] ";
  if (!leaf.tag_.empty()) prefix += "[" + leaf.tag_ + "] ";
  if (!leaf.file_.empty()) prefix += "[" + leaf.file_ + ":" + leaf.line_ + "] ";
  if (!leaf.function_.empty()) prefix += "[" + leaf.function_ + "] ";
  return prefix;
}

bool FileTree::isLoggable(int, const std::string&) { return true; }

bool FileTree::log(int priority, const std::string& tag, const std::wstring& text) {
  init();
  return logger_helper_ && logger_helper_->log(kLoggerName, priority, tag, native::WideToUtf8(text));
}

bool FileTree::log(int priority, const std::string& tag, const std::string& text) {
  init();
  return logger_helper_ && logger_helper_->log(kLoggerName, priority, tag, text);
}

void FileTree::destroy() {
  if (logger_helper_) logger_helper_->Destroy();
}

std::wstring FileTree::formatWide(const std::wstring& message, const Leaf& leaf) {
  return native::Utf8ToWide(buildPrefix(leaf)) + message;
}

std::string FileTree::format(const std::string& message, const Leaf& leaf) {
  return buildPrefix(leaf) + message;
}
}  // namespace timber

namespace {
// One folder level: ERROR_SUCCESS (also for an existing folder), or the error (ERROR_PATH_NOT_FOUND: the
// parent is missing).
DWORD MakeOneFolder(const std::string& folder) {
  const std::wstring path = native::Utf8ToWide(folder);
  if (CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS) return error;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS
                                                                                          : error;
}
}  // namespace

bool MakeDirectories(const std::string& path, bool strip_file_name) {
  std::string folder = path;
  if (strip_file_name) {
    const size_t slash = folder.rfind('\\');
    if (slash != std::string::npos) folder.resize(slash + 1);
  }
  const DWORD error = MakeOneFolder(folder);
  if (error != ERROR_PATH_NOT_FOUND) return error == ERROR_SUCCESS;
  const size_t slash = folder.rfind('\\');
  if (slash == std::string::npos || slash == 0) return false;
  // The second try accepts a folder that exists by then (a trailing backslash names the parent itself).
  return MakeDirectories(folder.substr(0, slash), false) && MakeOneFolder(folder) == ERROR_SUCCESS;
}
