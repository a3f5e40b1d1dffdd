// The installer's usage events: install, update and uninstall kinds on the event record, and one class per
// action. Each kind writes its own keys beside the record's and keeps the record's reader.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "TrackLib/INAction.h"

// The install kind: the target version, its numeric code, the install source and the package type,
// beside the base record's event name and action. Subclasses made by the macro below fix the name
// and the action.
class CTrackLauncherInstallBase : public VKS_TRACK_DELEGATE::INAction {
 public:
  CTrackLauncherInstallBase(std::string destAppVersion, int64_t destAppVersionCode, std::string source,
                            int32_t packageType, std::string eventName, std::string action);
  ~CTrackLauncherInstallBase() override = default;
  nlohmann::json toJson() const override;

  std::string dest_app_version;
  // The code is 64-bit here, while TrackMgr's factories take a 32-bit code and widen it.
  int64_t dest_app_version_code = 0;
  std::string source;
  int32_t package_type = 0;
};

// The update kind: like the install kind, but with a numeric update_source in place of the text
// source.
class CTrackLauncherUpdateBase : public VKS_TRACK_DELEGATE::INAction {
 public:
  CTrackLauncherUpdateBase(std::string destAppVersion, int64_t destAppVersionCode, int32_t updateSource,
                           int32_t packageType, std::string eventName, std::string action);
  ~CTrackLauncherUpdateBase() override = default;
  nlohmann::json toJson() const override;

  std::string dest_app_version;
  int64_t dest_app_version_code = 0;
  int32_t update_source = 0;
  int32_t package_type = 0;
};

// The uninstall kind: two 64-bit values, del_user_info and del_game_data, and no version fields.
class CTrackLauncherUinstallBase : public VKS_TRACK_DELEGATE::INAction {
 public:
  CTrackLauncherUinstallBase(int64_t delUserInfo, int64_t delGameData, std::string eventName,
                             std::string action);
  ~CTrackLauncherUinstallBase() override = default;
  nlohmann::json toJson() const override;

  int64_t del_user_info = 0;
  int64_t del_game_data = 0;
};

// Free overloads in the global namespace, the same namespace as the classes, so nlohmann's
// argument-dependent lookup finds them for these types.
void to_json(nlohmann::json& j, const CTrackLauncherInstallBase& event);
void to_json(nlohmann::json& j, const CTrackLauncherUpdateBase& event);
void to_json(nlohmann::json& j, const CTrackLauncherUinstallBase& event);

// Declares a class Name of the install kind. Its constructor takes the four install values and
// passes on the kind's fixed event name and the given action string. It adds no members and no
// toJson, so the base's serialization applies.
#define ZVX_TRACK_INSTALL_EVENT(Name, Action)                                                             \
  class Name : public CTrackLauncherInstallBase {                                                         \
   public:                                                                                                \
    Name(std::string destAppVersion, int64_t destAppVersionCode, std::string source, int32_t packageType) \
        : CTrackLauncherInstallBase(std::move(destAppVersion), destAppVersionCode, std::move(source),     \
                                    packageType, "orrindel_install", Action) {}                           \
  };

// The same for the update kind, with updateSource in place of source and the update kind's own
// fixed event name.
#define ZVX_TRACK_UPDATE_EVENT(Name, Action)                                                                 \
  class Name : public CTrackLauncherUpdateBase {                                                             \
   public:                                                                                                   \
    Name(std::string destAppVersion, int64_t destAppVersionCode, int32_t updateSource, int32_t packageType)  \
        : CTrackLauncherUpdateBase(std::move(destAppVersion), destAppVersionCode, updateSource, packageType, \
                                   "orrindel_update", Action) {}                                             \
  };

// The same for the uninstall kind, which takes only the two deletion values.
#define ZVX_TRACK_UNINSTALL_EVENT(Name, Action)                                                 \
  class Name : public CTrackLauncherUinstallBase {                                              \
   public:                                                                                      \
    Name(int64_t delUserInfo, int64_t delGameData)                                              \
        : CTrackLauncherUinstallBase(delUserInfo, delGameData, "orrindel_uninstall", Action) {} \
  };

// Thirteen event classes: five install (show page, start, cancel, finish, open), four update (no
// cancel) and four uninstall (no open). Each class maps to one action string.
ZVX_TRACK_INSTALL_EVENT(CTrackInstallerShowPage, "page_install")
ZVX_TRACK_INSTALL_EVENT(CTrackInstallerStart, "click_install_start")
ZVX_TRACK_INSTALL_EVENT(CTrackInstallerCancel, "cancel_install")
ZVX_TRACK_INSTALL_EVENT(CTrackInstallerFinish, "get_install_result")
ZVX_TRACK_INSTALL_EVENT(CTrackInstallerOpen, "click_install_open")
ZVX_TRACK_UPDATE_EVENT(CTrackUpdaterShowPage, "page_update")
ZVX_TRACK_UPDATE_EVENT(CTrackUpdaterStart, "click_orrindel_update_launcher")
ZVX_TRACK_UPDATE_EVENT(CTrackUpdaterFinish, "get_orrindel_update_result")
ZVX_TRACK_UPDATE_EVENT(CTrackUpdaterOpen, "click_orrindel_update_open")
ZVX_TRACK_UNINSTALL_EVENT(CTrackUninstallerShowPage, "page_uninstall")
ZVX_TRACK_UNINSTALL_EVENT(CTrackUninstallerStart, "click_uninstall_start")
ZVX_TRACK_UNINSTALL_EVENT(CTrackUninstallerCancel, "uninstall_cancel")
ZVX_TRACK_UNINSTALL_EVENT(CTrackUninstallerFinish, "get_uninstall_result")

#undef ZVX_TRACK_INSTALL_EVENT
#undef ZVX_TRACK_UPDATE_EVENT
#undef ZVX_TRACK_UNINSTALL_EVENT
