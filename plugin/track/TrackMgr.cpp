/*
 * Holds one tracking manager and one report delegate behind a mutex, and builds the installer's
 * events. Init creates both objects on its first call, and on every call it gives the delegate a
 * new launcher header and the manager. Report sends through the delegate. Release detaches the
 * manager from the delegate and releases it, but keeps both objects. The Make functions only build
 * events and touch no shared state, so they take no lock.
 */
#include "plugin/track/TrackMgr.h"

#include <utility>

#include "plugin/track/TrackEvents.h"

namespace {
// Picks the update class or the install class: an update event drops source, and an install event
// drops updateSource. The 32-bit version code is widened to the events' 64-bit field, so a
// negative code stays negative.
template <typename Update, typename Install>
TrackMgr::EventPtr MakeInstallOrUpdate(bool isUpdate, const std::string& destAppVersion,
                                       int32_t destAppVersionCode, int32_t updateSource,
                                       const std::string& source, int32_t packageType) {
  const int64_t code = destAppVersionCode;
  if (isUpdate) return std::make_shared<Update>(destAppVersion, code, updateSource, packageType);
  return std::make_shared<Install>(destAppVersion, code, source, packageType);
}
}  // namespace

// The delegate is dropped before the manager, the reverse of the order in which Init creates them.
TrackMgr::~TrackMgr() {
  delegate_.reset();
  manager_.reset();
}

void TrackMgr::Init(const VKS_TRACK_DELEGATE::CommonEventExtraHeader& extraHeader,
                    const VKS_TRACK_DELEGATE::LauncherEventHeader& launcherHeader) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both objects are made only when absent, so a later Init reuses them, also after Release. The
  // extraHeader of later calls is then not used.
  if (!manager_) manager_ = VKS_TRACK_DELEGATE::MakeTrackManager(extraHeader);
  if (!delegate_) delegate_ = std::make_shared<VKS_TRACK_DELEGATE::LauncherEventReportDelegate>();
  // The launcher header is serialized afresh on each call and replaces the delegate's previous
  // one.
  nlohmann::json header;
  VKS_TRACK_DELEGATE::to_json(header, launcherHeader);
  delegate_->updateHeader(std::move(header));
  delegate_->setTrackManager(manager_);
}

void TrackMgr::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each pointer is checked first, so Release before any Init does nothing.
  if (delegate_) delegate_->setTrackManager(nullptr);
  if (manager_) manager_->release();
}

void TrackMgr::Report(EventPtr event) {
  // A null event returns before the lock is taken. With no delegate, because Init never ran, the
  // event is dropped.
  if (!event) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (delegate_) delegate_->sendEvent(std::move(event));
}

TrackMgr::EventPtr TrackMgr::MakeShowPageEvent(bool isUpdate, const std::string& destAppVersion,
                                               int32_t destAppVersionCode, int32_t updateSource,
                                               const std::string& source, int32_t packageType) {
  return MakeInstallOrUpdate<CTrackUpdaterShowPage, CTrackInstallerShowPage>(
      isUpdate, destAppVersion, destAppVersionCode, updateSource, source, packageType);
}

TrackMgr::EventPtr TrackMgr::MakeStartEvent(bool isUpdate, const std::string& destAppVersion,
                                            int32_t destAppVersionCode, int32_t updateSource,
                                            const std::string& source, int32_t packageType) {
  return MakeInstallOrUpdate<CTrackUpdaterStart, CTrackInstallerStart>(
      isUpdate, destAppVersion, destAppVersionCode, updateSource, source, packageType);
}

TrackMgr::EventPtr TrackMgr::MakeFinishEvent(bool isUpdate, const std::string& destAppVersion,
                                             int32_t destAppVersionCode, int32_t updateSource,
                                             const std::string& source, int32_t packageType) {
  return MakeInstallOrUpdate<CTrackUpdaterFinish, CTrackInstallerFinish>(
      isUpdate, destAppVersion, destAppVersionCode, updateSource, source, packageType);
}

TrackMgr::EventPtr TrackMgr::MakeOpenEvent(bool isUpdate, const std::string& destAppVersion,
                                           int32_t destAppVersionCode, int32_t updateSource,
                                           const std::string& source, int32_t packageType) {
  return MakeInstallOrUpdate<CTrackUpdaterOpen, CTrackInstallerOpen>(
      isUpdate, destAppVersion, destAppVersionCode, updateSource, source, packageType);
}

TrackMgr::EventPtr TrackMgr::MakeUninstallShowPageEvent(int64_t delUserInfo, int64_t delGameData) {
  return std::make_shared<CTrackUninstallerShowPage>(delUserInfo, delGameData);
}

TrackMgr::EventPtr TrackMgr::MakeUninstallStartEvent(int64_t delUserInfo, int64_t delGameData) {
  return std::make_shared<CTrackUninstallerStart>(delUserInfo, delGameData);
}

TrackMgr::EventPtr TrackMgr::MakeUninstallCancelEvent(int64_t delUserInfo, int64_t delGameData) {
  return std::make_shared<CTrackUninstallerCancel>(delUserInfo, delGameData);
}

TrackMgr::EventPtr TrackMgr::MakeUninstallFinishEvent(int64_t delUserInfo, int64_t delGameData) {
  return std::make_shared<CTrackUninstallerFinish>(delUserInfo, delGameData);
}
