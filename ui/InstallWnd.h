// The install window: four pages in one tab layout (start, download, install, finish), the agreement and
// auto-start boxes, the custom pane with the install folder and its disk-space labels. In the script-driven
// modes the Install button runs the script's "btnInstall" function, whose progress reports drive the install
// page; in download mode the window shows the pages of the work its CInstallFlow does (package list,
// package, child installer) and carries the flow's reports to its own thread. The finish page writes the gid
// and game-environment files, the language and the auto-start entry. Every way out of the window ends the
// process.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/ILauncherApp.h"
#include "ui/InstallFlow.h"
#include "ui/InstallerRegistry.h"
#include "ui/InstallerWindow.h"

// The install window's page messages, posted by the window to itself only (ui/SelfMessage.h).
constexpr UINT WM_GOTO_START_PAGE = WM_USER + 200;
constexpr UINT WM_START_DOWNLOAD = WM_USER + 201;
constexpr UINT WM_START_INSTALL = WM_USER + 202;
constexpr UINT WM_EXIT_INSTALL = WM_USER + 203;

class CInstallWnd : public CInstallerWindow {
 public:
  static constexpr UINT_PTR TIMER_INSTALL_PROGRESS = 1;
  static constexpr int64_t kRequiredSpace = 314572800;  // 300 MiB

  explicit CInstallWnd(ILauncherApp& app);
  ~CInstallWnd() override;

  std::wstring GetInstallPath() const { return installPath; }
  bool IsInstalled() const { return installed; }
  // The script's progress: raises the install progress (never lowers it; values above 100 are kept).
  void SetProgress(int value);
  // The script's install result: a positive value ends the install.
  void NotifyInstallEnd(int value) { installEnded = value > 0; }
  // Removes the previous launcher version's folder unless it is the one being installed or a game lives in
  // it; true when a folder was removed.
  bool DeleteLastLauncher(const std::wstring& channelName);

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
  // The child installer's progress (WM_COPYDATA) here, the rest as every installer window answers it.
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  void OnClick(DuiLib::TNotifyUI& msg) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnWindowInitialized() override;
  void OnCloseRequest() override { OnCloseBtn(); }
  // The download stops and its package files go.
  void OnLeaveWithoutAsking() override { DropDownload(); }

 private:
  // The flow's reports, each carried to this window's thread (pages by the page messages).
  CInstallFlow::Callbacks FlowCallbacks();
  void OnFlowStep(CInstallFlow::Step step);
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
  // The download text and bar, from any thread.
  void ShowDownloadProgress(int percent, const std::wstring& text);
  void SetAutoRun();
  [[noreturn]] void ExitInstall();
  // Stops the download (the flow is closing) and deletes the package and its partial files.
  void DropDownload();

  std::string PackagePath() { return flow.PackagePath(); }
  void StopDownloader() { flow.StopDownloader(); }
  // Runs the change on the window's thread without waiting for it.
  void RunOnWindowThread(std::function<void()> task);
  // Posts one of the page messages to this window, with this process's key (ui/SelfMessage.h).
  void PostSelf(UINT message);
  // Whether the agreement box is ticked (or missing); a refusal is logged.
  bool IsAgreed();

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
  bool installed = false;
  std::string destVersion;
  int64_t destVersionCode = 0;
  int updateSource = 1;  // 1 manual, 2 automatic
  std::wstring installingText;
  std::atomic<bool> closing{false};
  std::atomic<bool> installEnded{false};
  // Download mode's work: package list, package, child installer; and the country code.
  CInstallFlow flow;
};
