// A small application object for the window and flow tests, in place of the plug-in's: options of its own,
// a worker pool of two threads, and a record of what was asked of it (script callbacks, events, the country
// code). Stopping the launcher only counts: the process goes on.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pulib/ThreadPool.h"
#include "ui/ILauncherApp.h"

namespace uitest {
class FakeLauncherApp : public ILauncherApp {
 public:
  FakeLauncherApp() : options(std::make_shared<tagOptions>()) {
    options->channelName = L"chan";
    options->version = L"1.0.0";
    options->versionCode = 100;
    options->appTitle = L"Game Launcher";
    pool.Start(2);
  }
  ~FakeLauncherApp() override { pool.Stop(); }
  // Runs what is queued and joins the workers: before the objects the tasks use go.
  void StopWorkers() { pool.Stop(); }

  std::shared_ptr<tagOptions> GetOptions() const override { return options; }
  void RunAsync(const std::function<void()>& task) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (holdTasks) {
        held.push_back(task);
        return;
      }
    }
    pool.Enqueue(task);
  }
  size_t HeldTasks() const {
    std::lock_guard<std::mutex> guard(lock);
    return held.size();
  }
  // Runs the tasks held so far on the calling thread, in the order they were asked for.
  void RunHeldTasks() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> guard(lock);
      tasks.swap(held);
    }
    for (const auto& task : tasks) task();
  }
  void FireEvent(const std::wstring& name) override {
    Record(fired, name);
    if (onFire) onFire(name);
  }
  void StopLauncher() override { ++stops; }
  void SaveLanguage() override {}
  void CreateGameConfFile(const std::wstring&) override {}
  void CreateGidFile(const std::wstring&) override {}
  std::string GetAppName() const override { return "QXJLauncher"; }
  std::string GetTermsUrl() override { return std::string(); }
  std::string GetPrivacyUrl() override { return std::string(); }
  std::string GetCountryCodeUrl() const override { return countryCodeUrl; }
  void SetCountryCode(const std::string& code) override { Record(countryCodes, code); }
  std::vector<std::string> GetDohUrls() const override { return {}; }
  void ReportInstallEvent(const InstallEventData& event) override { Record(installEvents, event); }
  void ReportUninstallEvent(UninstallEvent event, bool, bool) override { Record(uninstallEvents, event); }
  void ReleaseTrack() override {}

  template <typename T>
  std::vector<T> Copy(const std::vector<T>& list) const {
    std::lock_guard<std::mutex> guard(lock);
    return list;
  }

  std::shared_ptr<tagOptions> options;
  std::string countryCodeUrl;  // empty: the request fails at once
  // The script's function: runs on the window's thread inside FireEvent.
  std::function<void(const std::wstring&)> onFire;
  // Set before the window runs: RunAsync keeps its tasks until RunHeldTasks, so a test chooses when each
  // runs.
  std::atomic<bool> holdTasks{false};
  std::atomic<int> stops{0};
  std::vector<std::wstring> fired;
  std::vector<std::string> countryCodes;
  std::vector<InstallEventData> installEvents;
  std::vector<UninstallEvent> uninstallEvents;

 private:
  template <typename T>
  void Record(std::vector<T>& list, const T& value) {
    std::lock_guard<std::mutex> guard(lock);
    list.push_back(value);
  }

  mutable std::mutex lock;
  std::vector<std::function<void()>> held;
  PULIB::CThreadPool pool;
};
}  // namespace uitest
