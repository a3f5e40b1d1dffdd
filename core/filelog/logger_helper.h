// The file loggers behind timber's file tree: named asynchronous rotating file loggers.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace n11 {
class LoggerHelper {
 public:
  // Opens the logger of that name over a rotating file (file_path: a Windows path, UTF-8) unless it is open
  // already. False when destroyed, when the name or the path is empty or when the file cannot be opened.
  bool create(const std::string& logger_name, const std::string& file_path, const std::string& level_name,
              size_t max_file_size, size_t max_files);
  // Queues the text as one line at the level of the priority (1 to 7). False when destroyed, for an empty
  // name, an unknown logger or a priority outside 1 to 7.
  bool log(const std::string& logger_name, int priority, const std::string& tag, const std::string& text);
  // Once: writes "End of log." through every open logger and closes them all.
  void Destroy();

 private:
  std::atomic<bool> destroyed_{false};
};

// At the end of the process: writes "End of log." through every logger still open, writes out everything
// queued and closes them; no logger can be opened afterwards.
void closeAllLoggers();
// The process is ending and the logging threads are gone: nothing may wait for them any more.
void abandonLoggers();
}  // namespace n11
