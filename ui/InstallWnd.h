// The install window: four pages in one tab layout (start, download, install, finish), the agreement and
// auto-start boxes, the custom pane with the install folder and its disk-space labels. In the script-driven
// modes the Install button runs the script's "btnInstall" function, whose progress reports drive the install
// page; the finish page writes the gid and game-environment files, the language and the auto-start entry.
// Every way out of the window ends the process.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "downloader/downloader.h"
#include "ui/ILauncherApp.h"
#include "ui/InstallerRegistry.h"
#include "ui/WindowImplBaseEx.h"

// The install window's page messages, posted by the window to itself only (ui/SelfMessage.h).
constexpr UINT WM_GOTO_START_PAGE = WM_USER + 200;
constexpr UINT WM_START_DOWNLOAD = WM_USER + 201;
constexpr UINT WM_START_INSTALL = WM_USER + 202;
constexpr UINT WM_EXIT_INSTALL = WM_USER + 203;

class CInstallWnd : public WindowImplBaseEx {
 public:
  static constexpr UINT_PTR TIMER_INSTALL_PROGRESS = 1;
  static constexpr int64_t kRequiredSpace = 314572800;  // 300 MiB

  explicit CInstallWnd(ILauncherApp& app);
  ~CInstallWnd() override;

  LPCTSTR GetWindowClassName() const override;

  std::wstring GetInstallPath() const { return installPath; }
  bool IsInstalled() const { return installed; }
  // The script's progress: raises the install progress (never lowers it; values above 100 are kept).
  void SetProgress(int value);
  // The script's install result: a positive value ends the install.
  void NotifyInstallEnd(int value) { installEnded = value > 0; }
  // Removes the previous launcher version's folder unless it is the one being installed or a game lives in
  // it; true when a folder was removed.
  bool DeleteLastLauncher(const std::wstring& channelName);

  // Download mode, on the worker pool: the package list, then the package into the install folder; on
  // success WM_START_INSTALL, else the failure box.
  void Download();
  // The package list from the switch server: one GET; true when it answered 200 and the body was written.
  bool DownloadLauncherBackdoorVersionFile(const std::string& url, const std::string& filePath);
  // Up to three downloader attempts; after a file-information or slice failure while online the next
  // attempt goes to the next static content host. A non-empty md5 must match the downloaded file.
  bool DownloadLauncherFile(const std::string& url, const std::string& filePath,
                            DOWNLOADER::ResultCallback onResult, DOWNLOADER::ProgressCallback onProgress,
                            bool package, const std::string& md5 = "");
  void DownloadLogOutput(const std::string& line, bool error);
  // Download mode, on the worker pool: runs the package as the silent child installer and waits for it. Only
  // a child that ends with 0 lets the finish page come; any other end (or a failed start) gives the
  // install-failed box and a failed result event, and the package stays for a retry.
  void Install();
  // On the worker pool: the user's country from the region's country-code service.
  void RequestCountryCode();

  // "0KB/S", "1024.00BYTE/S", "1.50KB/S", "2.00MB/S", "1.50GB/S".
  static std::wstring FormatSpeed(double bytesPerSecond);
  // The child installer's parameters for the install folder and the window handle (signed decimal).
  static std::wstring BuildInstallParams(const std::wstring& installPath, HWND hwnd);
  // Two attempts at the endpoint: the upper-cased country code, or "" when neither gave one.
  static std::string FetchCountryCode(const std::string& url);

  // From any thread: the download text and bar change on the window's thread.
  void UpdateDownloadProgress(int percent, double bytesPerSecond);

  // One decimal and a unit: "300.0MB", "1.0KB", "512.0BYTE", "2.5G".
  static std::wstring FormatSize(uint64_t bytes);
  // The path's root: "D:\" of "D:\Games", "D:/" of "D:/Games", "\\server\share\" of a share path; empty for a
  // relative path.
  static std::wstring GetPathRoot(const std::wstring& path);
  // Whether the path has a root with a backslash that exists.
  static bool IsDiskExist(const std::wstring& path);
  // Whether a folder may become the install folder: an absolute path on a drive whose parts are plain names
  // (no <>:"|?* or control character, none ending in a dot or space) that the folder guard takes
  // (pulib/PathGuard.h). A refusal is logged.
  static bool IsUsableInstallFolder(const std::wstring& path);
  // The path with the title appended as its last part unless it is that already.
  static std::wstring AppendTitle(const std::wstring& path, const std::wstring& title);

 protected:
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  void OnClick(DuiLib::TNotifyUI& msg) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CDuiString GetSkinXmlName() override;
  // Enter and Escape do nothing.
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnWindowInitialized() override;

 private:
  std::shared_ptr<tagOptions> Options() const { return app.GetOptions(); }
  // An event of this window, from its install source and package type.
  void ReportInstallEvent(InstallEventData::Action action, bool isUpdate, const std::string& version,
                          int64_t code, int updateSource, int32_t result = 0,
                          const std::string& reason = std::string());
  void InitInstallInfo();
  void FitCustomButton(DuiLib::CControlUI* layoutCustom);
  void ApplyInstallPath(const std::wstring& path);
  void UpdateDiskSpace();
  // The free bytes of the volume that holds the root; 0 when they cannot be asked for.
  static uint64_t FreeBytes(const std::wstring& root);
  bool CheckDiskSpace(const std::wstring& path);
  void ToggleCustomPane();
  void ResizeWindow(int extraHeight);
  void ShowPage(int page);

  void OnInstallBtn();
  void OnSelectBtn();
  void OnOpenBtn();
  void OnCloseBtn();
  void OnInstallFinish();
  // progress = the greater of progress and value (atomic).
  void RaiseProgress(int value);
  // Shows the progress, at most the ceiling.
  void UpdateInstallProgress(int ceiling = INT_MAX);
  void SetAutoRun();
  [[noreturn]] void ExitInstall();

  std::shared_future<DOWNLOADER::Result> StartDownloader(const std::string& url, const std::string& filePath,
                                                         DOWNLOADER::ResultCallback onResult,
                                                         DOWNLOADER::ProgressCallback onProgress,
                                                         bool package, const std::string& md5);
  void OnDownloadProgress(int64_t total, int64_t downloaded);
  // Runs the change on the window's thread without waiting for it.
  std::string PackagePath();
  void StopDownloader();
  void RunOnWindowThread(std::function<void()> task);
  // Posts one of the page messages to this window, with this process's key (ui/SelfMessage.h).
  void PostSelf(UINT message);
  // Whether the agreement box is ticked (or missing); a refusal is logged.
  bool IsAgreed();
  // The download or install failure box; the answer as AskMsgBox gives it.
  int AskFailure(const wchar_t* message, const wchar_t* cancelCaption);

  ILauncherApp& app;
  DuiLib::CControlUI* btnMin = nullptr;
  DuiLib::CControlUI* btnClose = nullptr;
  DuiLib::CControlUI* btnInstall = nullptr;
  DuiLib::CControlUI* btnCustom = nullptr;
  DuiLib::CControlUI* btnCustomDown = nullptr;
  DuiLib::CControlUI* btnCustomUp = nullptr;
  DuiLib::CControlUI* btnSelect = nullptr;
  DuiLib::CControlUI* btnOpen = nullptr;
  DuiLib::CControlUI* btnLicense = nullptr;
  DuiLib::CControlUI* btnPrivate = nullptr;
  DuiLib::CTabLayoutUI* wizardTab = nullptr;
  DuiLib::CCheckBoxUI* boxAgreement = nullptr;
  DuiLib::CCheckBoxUI* boxAutoStartup = nullptr;
  DuiLib::CEditUI* editSelectPath = nullptr;
  DuiLib::CLabelUI* labelNeedDisk = nullptr;
  DuiLib::CLabelUI* labelFreeDisk = nullptr;
  DuiLib::CLabelUI* progressInfo = nullptr;
  DuiLib::CProgressUI* progressInstall = nullptr;

  int64_t requiredSpace = kRequiredSpace;
  std::atomic<int> progress{1};
  int baseWidth = 0;
  int baseHeight = 0;
  std::wstring installPath;
  std::string packagePath;
  bool installed = false;
  std::string destVersion;
  int64_t destVersionCode = 0;
  int updateSource = 1;  // 1 manual, 2 automatic
  std::wstring installingText;
  std::atomic<bool> closing{false};
  std::atomic<bool> installEnded{false};
  std::atomic<bool> childSucceeded{false};  // download mode: the child installer ended with 0
  std::atomic<DWORD> childProcessId{0};     // the child installer's process while it runs

  std::mutex downloaderLock;  // guards downloader and packagePath
  std::shared_ptr<DOWNLOADER::Downloader> downloader;
  int64_t lastProgressTick = 0;
  int64_t lastDownloadedBytes = -1;
};
