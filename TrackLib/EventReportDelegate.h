// The two event headers and the report delegate that hands events, with the launcher header merged in,
// to the tracking manager.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TrackLib/INAction.h"
#include "TrackLib/TrackManager.h"

namespace VKS_TRACK_DELEGATE {
// What every event says about the installed launcher and its channel.
class LauncherEventHeader {
 public:
  virtual ~LauncherEventHeader() = default;
  virtual nlohmann::json toJson() const;
  // Present, non-null keys replace their fields; a wrong JSON type throws the JSON library's type error.
  virtual bool fromJson(const nlohmann::json& value);

  std::string channel_name;
  std::string app_version = "-1";
  int64_t app_version_code = 0;
  std::string app_phase;
  std::string sdk_region;
  std::string gid;
  std::string corvane_id;
};

// What the tracking manager sets the shared configuration and the reporter up from.
class CommonEventExtraHeader {
 public:
  virtual ~CommonEventExtraHeader() = default;
  virtual nlohmann::json toJson() const;
  virtual bool fromJson(const nlohmann::json& value);

  std::string sdk_env;
  std::string app_version;
  int64_t use_quenmoor = 0;
  std::string user_agent;
  std::string sdk_region;
  std::string gid;
  std::string lang;
  std::string channel_id = "self-corvane-1";
  std::string sdk_host;
  std::vector<std::string> sdk_hosts;
  std::string persistentRootPath;
  std::string idfa;
};

// Keyed assignment of the fields: a null j becomes an object, other keys stay; other kinds throw.
void to_json(nlohmann::json& j, const LauncherEventHeader& header);
void to_json(nlohmann::json& j, const CommonEventExtraHeader& header);

// The header's keys into value; false (the exception text on standard output) when that throws.
bool MergeEventHeader(nlohmann::json& value, const LauncherEventHeader& header);

class IEventReportDelegate {
 public:
  virtual ~IEventReportDelegate() = default;
  virtual bool sendEvent(std::shared_ptr<INAction> event) = 0;
  virtual bool updateHeader(nlohmann::json value) = 0;
  void setTrackManager(std::shared_ptr<ITrackManager> manager);

 protected:
  std::shared_ptr<ITrackManager> manager_;
};

class LauncherEventReportDelegate : public IEventReportDelegate {
 public:
  // False for no event or a failed merge; true (event dropped) without a manager; else the manager's answer.
  bool sendEvent(std::shared_ptr<INAction> event) override;
  bool updateHeader(nlohmann::json value) override;

  const LauncherEventHeader& header() const { return header_; }

 private:
  LauncherEventHeader header_;
};
}  // namespace VKS_TRACK_DELEGATE
