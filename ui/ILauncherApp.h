// The application object as the install and uninstall windows see it: the options, the worker pool, the
// script's callbacks, the start-up data they show, the files of the finish page, telemetry and the way out.
// The application implements it and hands it to each window it creates; it outlives its windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The options shared by all windows: the start-up values of NsInit and what start-up derives from them.
struct tagOptions {
  std::wstring channelName;
  std::wstring version;
  int versionCode = -1;
  std::wstring appTitle;
  int type =
      0;  // install mode: 2 the window downloads the package; 1 no telemetry; other: the script installs
  HWND hwnd = nullptr;  // window that receives the install progress (32-bit value)
  std::wstring workDir;
  std::vector<std::string> staticHosts;
  std::string policyUrl;
};

// An install or update event of the install window.
struct InstallEventData {
  enum Action { kShowPage, kStart, kFinish, kOpen, kCancel };
  Action action = kShowPage;
  // An update event rather than an install event; kCancel is an install event either way.
  bool isUpdate = false;
  std::string version;
  int64_t versionCode = 0;
  int32_t updateSource = 1;
  std::string source;
  int32_t packageType = 1;
  int32_t result = 0;
  std::string reason;
};

// An event of the uninstall window; it carries the state of the window's two boxes.
enum class UninstallEvent { kShowPage, kStart, kCancel, kFinish };

class ILauncherApp {
 public:
  virtual ~ILauncherApp() = default;

  virtual std::shared_ptr<tagOptions> GetOptions() const = 0;
  // Queues a task on the worker pool and drops its future; a failure of the task is logged.
  virtual void RunAsync(const std::function<void()>& task) = 0;
  // Runs the script function registered under the name; nothing when none is.
  virtual void FireEvent(const std::wstring& name) = 0;
  // Before the process ends: stops the worker pool (queued tasks still run) and the logging.
  virtual void StopLauncher() = 0;
  // Stores the UI language as the registry value "lang" of the channel.
  virtual void SaveLanguage() = 0;
  // "<folder>\<game id>_conf.dat" from the game environment of NsInit; nothing without one.
  virtual void CreateGameConfFile(const std::wstring& folder) = 0;
  // The gid as the registry value "gid" of the channel, and "<folder>\gid.dat" when there is anything to
  // write.
  virtual void CreateGidFile(const std::wstring& folder) = 0;

  // The start-up data's application name (UTF-8).
  virtual std::string GetAppName() const = 0;
  // The agreement links in the language of the user's country (SetCountryCode).
  virtual std::string GetTermsUrl() = 0;
  virtual std::string GetPrivacyUrl() = 0;
  // The country-code endpoint of the start-up data's region.
  virtual std::string GetCountryCodeUrl() const = 0;
  // Stores a non-empty country code; an empty one changes nothing.
  virtual void SetCountryCode(const std::string& code) = 0;
  // The DNS-over-HTTPS resolvers handed to the downloader.
  virtual std::vector<std::string> GetDohUrls() const = 0;

  // Telemetry, fire and forget; dropped when telemetry is not connected or released.
  virtual void ReportInstallEvent(const InstallEventData& event) = 0;
  virtual void ReportUninstallEvent(UninstallEvent event, bool deleteUserData, bool deleteGame) = 0;
  // Sends what is pending and disconnects telemetry.
  virtual void ReleaseTrack() = 0;
};
