// The tracking manager: sets up the shared telemetry configuration, the worker pool, the HTTP manager and
// the log-service reporter, passes events to the reporter and tears it all down at shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace httpmgr {
class HttpManager;
}
namespace vkn {
namespace sls {
class SLSReporter;
}
}  // namespace vkn

namespace VKS_TRACK_DELEGATE {
class CommonEventExtraHeader;

class ITrackManager {
 public:
  virtual ~ITrackManager() = default;
  virtual bool report(std::string eventName, std::string json) = 0;
  virtual void release() = 0;
  virtual std::string getLogSessionId() = 0;
  virtual void setOption(int32_t) {}
};

// The telemetry application id under which the SDK server knows this application.
constexpr const char* kTrackAppId = "10086";

class TrackManager : public ITrackManager {
 public:
  explicit TrackManager(std::string persistentRootPath);
  ~TrackManager() override;

  // Fills and applies the shared configuration from the header.
  static void initConf(const CommonEventExtraHeader& header);
  // Builds the worker pool entry, the HTTP manager and the reporter, once.
  void initReporter();

  // False without a reporter (before set-up, after release or after a failed set-up).
  bool report(std::string eventName, std::string json) override;
  // Drops the worker pool, destroys the clients and the reporter; harmless when repeated.
  void release() override;
  std::string getLogSessionId() override;

  bool inited() const { return inited_.load(); }

 private:
  std::shared_ptr<httpmgr::HttpManager> http_;
  std::shared_ptr<vkn::sls::SLSReporter> reporter_;
  std::atomic<bool> inited_{false};
  std::string persistentRootPath;
  std::mutex mutex_;  // keeps report and release apart
};

std::shared_ptr<ITrackManager> MakeTrackManager(const CommonEventExtraHeader& header);
}  // namespace VKS_TRACK_DELEGATE
