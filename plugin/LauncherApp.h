// The application object: one per process, created when the library loads. It owns the options, the
// worker pool, the windows and the script's registered callbacks, and carries out what the exports ask.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pulib/ThreadPool.h"
#include "ui/ILauncherApp.h"

class CInstallerWindow;
class CInstallWnd;
class CUninstallWnd;

class CLauncherApp : public ILauncherApp {
 public:
  static CLauncherApp& GetInstance();
  ~CLauncherApp() override;
  CLauncherApp(const CLauncherApp&) = delete;
  CLauncherApp& operator=(const CLauncherApp&) = delete;

  void SetModule(HINSTANCE module) { m_hModule = module; }
  HINSTANCE GetModule() const { return m_hModule; }

  // Start-up with the ten values of NsInit, in their order.
  void Init(const std::wstring& channelName, const std::wstring& version, int versionCode,
            const std::wstring& appTitle, int type, const std::wstring& gid, const std::wstring& gameId,
            const std::wstring& subChannelName, const std::wstring& envId, const std::wstring& hwndText);
  std::shared_ptr<tagOptions> GetOptions() const override { return m_options; }

  // A second instance of the window kind asks the first to come to the front and ends its process.
  void CheckSingleInstance(const std::wstring& mutexName, const std::wstring& windowClass);
  // Creates (once) and shows the install window; the caller then runs the message loop. False, with an error
  // record, only where the window toolkit cannot show windows (Windows until its display exists).
  bool ShowInstallWnd();
  bool ShowUninstallWnd();
  // The message loop of the window shown, inside the script's Show call, until the window is gone or a
  // WM_QUIT ends it. Every way out of the window ends the process, and so does the loop's end, however it
  // ends (CInstallerWindow::LeaveAfterMessageLoop): it never returns.
  [[noreturn]] void RunInstallWnd();
  [[noreturn]] void RunUninstallWnd();
  // The region's static content hosts and the package-list base URL.
  void InitPolicyConfig();
  // The window toolkit's text for a language key; a text that is no key stands for itself.
  std::wstring GetText(const std::wstring& key) const;
  // The UI language code ("zh_CN", "en" ...) as UTF-8; chosen first when none is chosen yet.
  std::string GetLanguage();
  // Chooses the UI language: ReadLanguageFromRegistry, else "zh_CN".
  void InitLanguage();
  // The telemetry headers from the previous install, the start-up data and the install GUID; connects
  // TrackMgr.
  void InitTrack();
  // The registry value "lang" of the channel; else the Windows UI language when the start-up data offers it
  // (with no list offered: when the skin has its language file); else the start-up data's "local".
  std::wstring ReadLanguageFromRegistry();
  // Stores the UI language as the registry value "lang" of the channel.
  void SaveLanguage() override;
  std::wstring GetInstallPath() const;
  bool IsUpdateLauncher() const;

  // Script callbacks: addresses registered by name; FireEvent runs one through ExecuteCodeSegment.
  void RegisterEvent(const std::wstring& name, int address);
  void FireEvent(const std::wstring& name) override;
  // While a script callback runs on the calling thread (the windows' thread), lets the windows take their
  // pending messages (paint, timers, other programs' messages) and returns: the entry points the script
  // calls do so, so that a long callback never leaves the window unanswered. Nothing elsewhere.
  void LetWindowsAnswer();
  // Runs work that may take long (a delete) so that the windows keep answering: inside a script callback on
  // the calling thread, the work runs on a thread of its own while the calling thread waits taking the
  // windows' messages (paint, timers, other programs' messages) until it ends; elsewhere it runs right here.
  // Returns the work's result; an exception of the work is thrown again here. The work touches no control:
  // the windows' thread uses them meanwhile.
  bool RunWhileWindowsAnswer(const std::function<bool()>& work);
  // Queues a task on the worker pool and drops its future; a failure of the task is logged.
  void RunAsync(const std::function<void()>& task) override;

  // Raises the progress (never lowers it) and relays it.
  void SetProgressValue(int value);
  void NotifyInstallProgress(int value);
  int GetProgressValue() const { return m_progress.load(); }
  void NotifyInstallEnd(int value);

  // The deletes the script asks for, each run by RunWhileWindowsAnswer.
  bool DeleteLastLauncher(const std::wstring& channelName);
  bool DeleteGameResource(const std::wstring& channelName);
  bool DeleteUserData(const std::wstring& channelName);
  bool DeleteLauncherResource(const std::wstring& channelName, const std::wstring& folder);
  void CreateGameConfFile(const std::wstring& folder) override;
  void CreateGidFile(const std::wstring& folder) override;

  // The highest "(n)" among shortcuts "<name>.lnk" / "<name> (n).lnk" on the common desktop (0 for the plain
  // name); -1 when there is none.
  int GetLinkNameIndex(const std::wstring& name) const;

  // Before the process ends: stops the worker pool (queued tasks still run) and the logging.
  void StopLauncher() override;

  // What the windows ask of the start-up data, the server lists and telemetry (ui/ILauncherApp.h).
  std::string GetAppName() const override;
  std::string GetTermsUrl() override;
  std::string GetPrivacyUrl() override;
  std::string GetCountryCodeUrl() const override;
  void SetCountryCode(const std::string& code) override;
  std::vector<std::string> GetDohUrls() const override;
  void ReportInstallEvent(const InstallEventData& event) override;
  void ReportUninstallEvent(UninstallEvent event, bool deleteUserData, bool deleteGame) override;
  void ReleaseTrack() override;

 private:
  CLauncherApp();
  void InitLogger();
  // The skin archive from the module resource "ZIPRES" / "IDR_ZIPRES" into the window toolkit.
  void InitResource();
  // "<channel><app name>_install_mutex" / "_uninstall_mutex".
  std::wstring MutexName(const wchar_t* suffix) const;
  [[noreturn]] static void RunWindow(CInstallerWindow& window);

  HINSTANCE m_hModule = nullptr;
  std::wstring m_language;
  std::shared_ptr<CInstallWnd> m_installWnd;
  std::shared_ptr<CUninstallWnd> m_uninstallWnd;
  std::map<std::wstring, int> m_events;
  std::atomic<int> m_progress{0};
  int m_callbackDepth = 0;  // script callbacks running now (on m_callbackThread)
  DWORD m_callbackThread = 0;
  std::shared_ptr<PULIB::CThreadPool> m_threadPool;
  std::shared_ptr<tagOptions> m_options;
};
