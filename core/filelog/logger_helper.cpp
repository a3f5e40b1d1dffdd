#include "filelog/logger_helper.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "filelog/timber.h"
#include "native/native.h"

namespace n11 {
namespace {
constexpr size_t kQueueSize = 32768;

constexpr std::chrono::seconds kFlushPeriod{3};

std::atomic<bool> g_closed{false};
std::mutex g_close_mutex;

// Flushes every logger on a thread of its own, every period, until stopped (in place of the logging library's
// periodic worker, which its registry joins at unload: this one can be left alone when the process ends
// without its threads).
class Flusher {
 public:
  explicit Flusher(std::chrono::seconds period) : thread_([this, period] { Run(period); }) {}
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run(std::chrono::seconds period) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, period, [this] { return stop_; })) {
      lock.unlock();
      spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};
// Guarded by g_close_mutex. Never a static object: at the end of a process without threads it is dropped.
Flusher* g_flusher = nullptr;

void EndAndShutdown() {
  std::lock_guard<std::mutex> lock(g_close_mutex);
  if (g_flusher != nullptr) {
    g_flusher->Stop();
    delete g_flusher;
    g_flusher = nullptr;
  }
  // The logging library's own default logger (no name, the console) is not one of ours.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) {
    if (!logger->name().empty()) logger->info("End of log.");
  });
  spdlog::shutdown();
}

spdlog::level::level_enum LevelOfPriority(int priority) {
  switch (priority) {
    case 1:
      return spdlog::level::trace;
    case 2:
      return spdlog::level::debug;
    case 3:
      return spdlog::level::info;
    case 4:
      return spdlog::level::warn;
    case 5:
      return spdlog::level::err;
    default:
      return spdlog::level::critical;
  }
}
}  // namespace

bool LoggerHelper::create(const std::string& logger_name, const std::string& file_path,
                          const std::string& level_name, size_t max_file_size, size_t max_files) {
  if (destroyed_.load() || g_closed.load() || logger_name.empty() || file_path.empty()) return false;
  if (spdlog::get(logger_name)) return true;
  const std::filesystem::path host_path = native::FilePath(native::Utf8ToWide(file_path));
  if (host_path.empty()) return false;
  try {
    spdlog::init_thread_pool(kQueueSize, 1);
    auto sink =
        std::make_shared<spdlog::sinks::rotating_file_sink_mt>(host_path.native(), max_file_size, max_files);
    auto logger = std::make_shared<spdlog::async_logger>(logger_name, std::move(sink), spdlog::thread_pool(),
                                                         spdlog::async_overflow_policy::block);
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local,
                                                                      std::string("\r\n")));
    logger->set_level(static_cast<spdlog::level::level_enum>(timber::levelFromName(level_name)));
    spdlog::register_logger(logger);
    std::lock_guard<std::mutex> lock(g_close_mutex);
    if (g_flusher == nullptr) g_flusher = new Flusher(kFlushPeriod);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool LoggerHelper::log(const std::string& logger_name, int priority, const std::string& /*tag*/,
                       const std::string& text) {
  if (destroyed_.load() || logger_name.empty() || priority < 1 || priority > 7) return false;
  const auto logger = spdlog::get(logger_name);
  if (!logger) return false;
  // The text is the line itself, never a format.
  logger->log(LevelOfPriority(priority), spdlog::string_view_t(text.data(), text.size()));
  return true;
}

void LoggerHelper::Destroy() {
  if (destroyed_.exchange(true)) return;
  EndAndShutdown();
}

void abandonLoggers() {
  g_closed.store(true);
  // Held for good, never joined: the registry's own teardown then waits for no thread.
  static auto* const kept = new std::shared_ptr<spdlog::details::thread_pool>(spdlog::thread_pool());
  (void)kept;
  g_flusher = nullptr;
}

void closeAllLoggers() {
  g_closed.store(true);
  EndAndShutdown();
}
}  // namespace n11
