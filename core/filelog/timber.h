// timber: the logging facade. A call site builds a record (Leaf), formats a printf-style message and hands
// both to every tree planted in the process-wide registry (Forest). Call sites use the macros at the end.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "native/attributes.h"

namespace timber {
// Priorities.
constexpr int kVerbose = 1;
constexpr int kDebug = 2;
constexpr int kInfo = 3;
constexpr int kWarn = 4;
constexpr int kError = 5;
constexpr int kFatal = 6;
constexpr int kAssert = 7;

// Longest formatted message, terminator included; longer messages are cut.
constexpr size_t kMaxMessage = 102400;

// One record.
struct Leaf {
  int priority_ = 0;
  std::string tag_;        // set to "timber" by the dispatcher
  std::string timestamp_;  // local time, "%d-%02d-%02d %02d:%02d:%02d.%03d"
  std::string file_;       // base name of the source file, may be empty
  std::string function_;   // qualified function name, may be empty
  std::string line_;       // decimal line number
  std::string process_id_;
  std::string thread_id_;
};

// A sink.
class Tree {
 public:
  virtual ~Tree() = default;
  virtual bool isLoggable(int priority, const std::string& tag) = 0;
  virtual bool log(int priority, const std::string& tag, const std::wstring& text) = 0;
  virtual bool log(int priority, const std::string& tag, const std::string& text) = 0;
  virtual void destroy() = 0;
  virtual std::wstring formatWide(const std::wstring& message, const Leaf& leaf) = 0;
  virtual std::string format(const std::string& message, const Leaf& leaf) = 0;
};

// The process-wide registry of named trees. One mutex guards the map and every dispatch, so one record
// reaches all trees before the next one starts.
class Forest {
 public:
  // Created on first use and kept for the life of the process, so late records never meet a dead registry.
  static Forest& Instance();

  // Stores the tree under the name, replacing a tree of the same name.
  void plant(std::shared_ptr<Tree> tree, const std::string& name);
  // Destroys every tree (the file tree writes "End of log.") and empties the registry.
  void uprootAll();

  int minPriority() const { return min_priority_.load(); }
  void setMinPriority(int priority) { min_priority_.store(priority); }

  // Hands a formatted message to every tree that accepts it; the leaf's tag becomes "timber".
  void dispatch(Leaf& leaf, const std::string& message);
  void dispatch(Leaf& leaf, const std::wstring& message);

  std::mutex& mutex() { return mutex_; }

 private:
  Forest() = default;
  // The loop behind both dispatches: lineOf(tree) is the tree's formatted line.
  template <typename LineOf>
  void dispatchEach(Leaf& leaf, LineOf lineOf);

  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Tree>> trees_;
  std::atomic<int> min_priority_{kVerbose};
};

void plant(std::shared_ptr<Tree> tree, const std::string& name);

// A new record with the given fields and the time, process id and thread id of now.
std::shared_ptr<Leaf> makeLeaf(int priority, const std::string& tag, const std::string& file,
                               const std::string& function, const std::string& line);

// Text after the last path separator ('\' or '/'), or the whole path.
std::string fileBaseName(std::string_view path);

// The qualified function name ("CLauncherApp::Init") of a compiler function signature: without return
// type and parameter list.
std::string functionName(std::string_view signature);

// Formats and dispatches a record. A record below the registry's minimum priority, a null leaf and a null or
// empty format are dropped; a message is cut to kMaxMessage - 1 characters.
void log(Forest& forest, const std::shared_ptr<Leaf>& leaf, const char* format, ...) ZVX_PRINTF_FORMAT(3, 4);
// The same for a wide format (%s and %c take wide arguments); the trees receive the wide line.
void wlog(Forest& forest, const std::shared_ptr<Leaf>& leaf, const wchar_t* format, ...);

// The file level of a level name: "verbose" 0, "debug" 1, "info" 2, "warn" 3, "error" 4, "fatal" and "assert"
// 5, anything else 2.
int levelFromName(const std::string& name);

// Logs "Enter Function" on construction and "Exit Function" on destruction, at priority 1.
class ScopeTracer {
 public:
  ScopeTracer(const char* source_path, std::string function, int line);
  ~ScopeTracer();
  ScopeTracer(const ScopeTracer&) = delete;
  ScopeTracer& operator=(const ScopeTracer&) = delete;

 private:
  std::string function_;
  std::string line_;
};

// For the end of the process (ExitProcess, unload): writes "End of log." through every logger still open,
// writes out everything queued and closes the logs; nothing is logged to a file afterwards.
void flushAtExit();
}  // namespace timber

#define TIMBER_STRINGIZE_(x) #x
#define TIMBER_STRINGIZE(x) TIMBER_STRINGIZE_(x)
#define TIMBER_FUNCTION ::timber::functionName(__PRETTY_FUNCTION__)

// The format must be a string literal: outside text is passed as an argument ("%s"), never as the format.
#define TIMBER_LOG(priority, format, ...)                                                             \
  ::timber::log(::timber::Forest::Instance(),                                                         \
                ::timber::makeLeaf((priority), "", ::timber::fileBaseName(__FILE__), TIMBER_FUNCTION, \
                                   TIMBER_STRINGIZE(__LINE__)),                                       \
                "" format, ##__VA_ARGS__)
#define TIMBER_WLOG(priority, format, ...)                                                             \
  ::timber::wlog(::timber::Forest::Instance(),                                                         \
                 ::timber::makeLeaf((priority), "", ::timber::fileBaseName(__FILE__), TIMBER_FUNCTION, \
                                    TIMBER_STRINGIZE(__LINE__)),                                       \
                 L"" format, ##__VA_ARGS__)

#define LOGV(format, ...) TIMBER_LOG(::timber::kVerbose, format, ##__VA_ARGS__)
#define LOGD(format, ...) TIMBER_LOG(::timber::kDebug, format, ##__VA_ARGS__)
#define LOGI(format, ...) TIMBER_LOG(::timber::kInfo, format, ##__VA_ARGS__)
#define LOGW(format, ...) TIMBER_LOG(::timber::kWarn, format, ##__VA_ARGS__)
#define LOGE(format, ...) TIMBER_LOG(::timber::kError, format, ##__VA_ARGS__)
#define LOGF(format, ...) TIMBER_LOG(::timber::kFatal, format, ##__VA_ARGS__)
#define LOGA(format, ...) TIMBER_LOG(::timber::kAssert, format, ##__VA_ARGS__)

#define WLOGV(format, ...) TIMBER_WLOG(::timber::kVerbose, format, ##__VA_ARGS__)
#define WLOGD(format, ...) TIMBER_WLOG(::timber::kDebug, format, ##__VA_ARGS__)
#define WLOGI(format, ...) TIMBER_WLOG(::timber::kInfo, format, ##__VA_ARGS__)
#define WLOGW(format, ...) TIMBER_WLOG(::timber::kWarn, format, ##__VA_ARGS__)
#define WLOGE(format, ...) TIMBER_WLOG(::timber::kError, format, ##__VA_ARGS__)
#define WLOGF(format, ...) TIMBER_WLOG(::timber::kFatal, format, ##__VA_ARGS__)
#define WLOGA(format, ...) TIMBER_WLOG(::timber::kAssert, format, ##__VA_ARGS__)

// Traces entry and exit of the enclosing scope.
#define TIMBER_TRACE_SCOPE() ::timber::ScopeTracer timber_scope_tracer_(__FILE__, TIMBER_FUNCTION, __LINE__)
