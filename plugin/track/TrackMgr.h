// The installer's event facade: connects the tracking library once at start-up, builds the windows'
// events and reports them fire-and-forget. Unconnected or released, reports are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "TrackLib/EventReportDelegate.h"
#include "TrackLib/INAction.h"
#include "TrackLib/TrackManager.h"
#include "pulib/Singleton.h"

class TrackMgr : public PULIB::CSingleSingleton<TrackMgr> {
 public:
  using EventPtr = std::shared_ptr<VKS_TRACK_DELEGATE::INAction>;

  virtual ~TrackMgr();

  void Init(const VKS_TRACK_DELEGATE::CommonEventExtraHeader& extraHeader,
            const VKS_TRACK_DELEGATE::LauncherEventHeader& launcherHeader);
  void Release();
  void Report(EventPtr event);

  EventPtr MakeShowPageEvent(bool isUpdate, const std::string& destAppVersion, int32_t destAppVersionCode,
                             int32_t updateSource, const std::string& source, int32_t packageType);
  EventPtr MakeStartEvent(bool isUpdate, const std::string& destAppVersion, int32_t destAppVersionCode,
                          int32_t updateSource, const std::string& source, int32_t packageType);
  EventPtr MakeFinishEvent(bool isUpdate, const std::string& destAppVersion, int32_t destAppVersionCode,
                           int32_t updateSource, const std::string& source, int32_t packageType);
  EventPtr MakeOpenEvent(bool isUpdate, const std::string& destAppVersion, int32_t destAppVersionCode,
                         int32_t updateSource, const std::string& source, int32_t packageType);

  EventPtr MakeUninstallShowPageEvent(int64_t delUserInfo, int64_t delGameData);
  EventPtr MakeUninstallStartEvent(int64_t delUserInfo, int64_t delGameData);
  EventPtr MakeUninstallCancelEvent(int64_t delUserInfo, int64_t delGameData);
  EventPtr MakeUninstallFinishEvent(int64_t delUserInfo, int64_t delGameData);

 private:
  friend class PULIB::CSingleSingleton<TrackMgr>;
  TrackMgr() = default;

  std::shared_ptr<VKS_TRACK_DELEGATE::ITrackManager> manager_;
  std::shared_ptr<VKS_TRACK_DELEGATE::IEventReportDelegate> delegate_;
  // Release runs on the script's thread and on a worker; reports and releases do not overlap.
  std::mutex mutex_;
};
