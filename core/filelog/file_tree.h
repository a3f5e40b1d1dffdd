// timber's file tree: one line per record in a daily, size-rotated log file.
#pragma once

#include <memory>
#include <string>

#include "filelog/logger_helper.h"
#include "filelog/timber.h"

namespace timber {
class FileTree : public Tree {
 public:
  static constexpr const char* kLoggerName = "ZEK_LOGGER";
  static constexpr size_t kMaxFileSize = 5 * 1024 * 1024;
  static constexpr size_t kMaxFiles = 3;

  explicit FileTree(std::string level_name);
  ~FileTree() override;

  // Stores the folder (a Windows path, UTF-8) and the file-name prefix, then opens the log file:
  // folder + prefix + "log-%y%m%d.txt" (the local date of now). Returns whether the file is open.
  bool setLogDirPath(const std::string& folder, const std::string& prefix);
  // Opens the log file unless it is open; called before every write. Returns whether it is usable.
  bool init();

  // The line prefix: time, [pid] [tid] [letter] [tag] [file:line] [function], each followed by a blank.
  std::string buildPrefix(const Leaf& leaf) const;

  bool isLoggable(int priority, const std::string& tag) override;
  bool log(int priority, const std::string& tag, const std::wstring& text) override;
  bool log(int priority, const std::string& tag, const std::string& text) override;
  void destroy() override;
  std::wstring formatWide(const std::wstring& message, const Leaf& leaf) override;
  std::string format(const std::string& message, const Leaf& leaf) override;

 private:
  std::string log_file_dir_;
  std::string level_name_;
  std::string file_prefix_;
  std::unique_ptr<n11::LoggerHelper> logger_helper_;
};

// The level letter of a priority: V D I W E F A for 1 to 7, S otherwise.
char levelLetter(int priority);
}  // namespace timber

// Creates a folder (a Windows path, UTF-8) and its missing parents; separators are backslashes. With
// strip_file_name the text after the last backslash is dropped first. True when the folder exists after.
bool MakeDirectories(const std::string& path, bool strip_file_name);
