// The uninstall window: three pages in one tab layout (confirm, uninstalling, finish) and the two boxes that
// choose whether game resources and user data go too. Uninstall runs the script's "btnUninstall" function,
// which deletes through the plug-in's exports (the clean-up below) and reports progress; meanwhile a timer
// follows the count of files left. Every way out of the window ends the process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pulib/GameDataMgr.h"
#include "ui/ILauncherApp.h"
#include "ui/InstallerWindow.h"

// The progress task's value for the bar, posted to the window's thread with this process's key in lParam
// (ui/SelfMessage.h).
constexpr UINT WM_UNINSTALL_PROGRESS = WM_USER + 210;

class CUninstallWnd : public CInstallerWindow {
 public:
  static constexpr UINT_PTR TIMER_UNINSTALL_PROGRESS = 20;

  explicit CUninstallWnd(ILauncherApp& app);
  ~CUninstallWnd() override;

  bool IsDeleteGame() const { return deleteGame.load(); }
  bool IsDeleteUserData() const { return deleteUserData.load(); }
  // The script's progress: raises it; at 100 or more shows 100 for a second (the window answering), then
  // the finish page. While the script's uninstall function runs, the bar shows 100 and the finish page
  // waits for the function's return.
  void SetProgress(int value);

  // The games of "<user data>\data\gameinfo.dat"; a missing file keeps the list of the last read.
  std::vector<GameInfo> GetGameInfos(const std::wstring& name);
  // Files now under the install location and every game folder.
  uint64_t GetRemainingFileCount();
  // Every game's desktop shortcut and folder, each game on its own; false when the list is empty or a game
  // folder stayed. The game list file then keeps just the games whose folder stayed, and is deleted when
  // none did.
  bool DeleteGameResource(const std::wstring& name);
  // The launcher folder; with delete game clear the game folders inside it stay.
  bool DeleteLauncherResource(const std::wstring& name, const std::wstring& folder);
  // Every game's desktop shortcut, then the user data folder (with delete game clear: all but the list file).
  // False when any of these steps failed (a shortcut already gone is none).
  bool DeleteUserData(const std::wstring& name);

  // True when some non-empty entry and the path contain one another (plain text search).
  static bool IsPathContained(const std::wstring& path, const std::vector<std::wstring>& paths);
  // Whether a folder named from outside may be removed with all it holds (pulib/PathGuard.h); a refusal is
  // logged.
  static bool IsRemovableFolder(const std::wstring& folder);
  // The shortcut "<common desktop>\<link name>.lnk": deleted when it is a file; false when it is not there.
  static bool DeleteDesktopShortcut(const std::string& linkName);
  // That shortcut's path; empty for a name that is no plain file name.
  static std::wstring ShortcutPath(const std::string& linkName);

 protected:
  void InitWindow() override;
  void OnClick(DuiLib::TNotifyUI& msg) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnWindowInitialized() override;
  void OnCloseRequest() override { OnCloseBtn(); }

 private:
  void OnUninstallBtn();
  void OnCloseBtn();
  void OnTimer(UINT_PTR id);
  void UpdateProgress();
  void OnShowFinish();
  void CalUninstalledResPaths();
  void StopTrackAndClearCache();
  // A game's install path as a Windows path.
  static std::wstring GamePath(const GameInfo& game);
  // The user data folder of a name given by the script; empty when the name is no plain folder name.
  static std::wstring UserDataDir(const std::wstring& name);

  DuiLib::CControlUI* btnMin = nullptr;
  DuiLib::CControlUI* btnClose = nullptr;
  DuiLib::CControlUI* btnCancel = nullptr;
  DuiLib::CControlUI* btnUninstall = nullptr;
  DuiLib::CControlUI* btnBye = nullptr;
  DuiLib::CProgressUI* progressUninstall = nullptr;
  DuiLib::CTabLayoutUI* wizardTab = nullptr;
  std::atomic<int> progress{0};
  std::optional<std::chrono::steady_clock::time_point> fullSince;  // when the bar first showed 100
  std::wstring installLocation;
  std::vector<std::wstring> gameFolders;
  std::vector<GameInfo> games;
  std::atomic<uint64_t> totalFileCount{0};
  DuiLib::CCheckBoxUI* btnDeleteGame = nullptr;
  DuiLib::CCheckBoxUI* btnDeleteUserData = nullptr;
  std::atomic<bool> deleteGame{false};
  std::atomic<bool> deleteUserData{true};
};
