#include "ui/UninstallWnd.h"

// The Win32 headers in the order they need.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <chrono>

#include "filelog/timber.h"
#include "native/native.h"
#include "pulib/DisplayUtils.h"
#include "pulib/FileUtils.h"
#include "pulib/PathGuard.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"
#include "ui/InstallerRegistry.h"
#include "ui/LanguageText.h"
#include "ui/SelfMessage.h"

namespace {
constexpr UINT kTimerPeriod = 500;
constexpr wchar_t kGameInfoFile[] = L"gameinfo.dat";

enum Page { kConfirmPage = 0, kUninstallingPage = 1, kFinishPage = 2 };

std::wstring GameListFile(const std::wstring& userDataDir) {
  return FormatWString(L"%s\\data\\%s", userDataDir.c_str(), kGameInfoFile);
}

// A game's folder: one the guard refuses is a failure, a missing one is none.
bool RemoveGameFolder(const std::wstring& path) {
  if (path.empty() || !IsDirExist(path)) return path.empty() || IsRemovableFolder(path);
  return RemoveOwnedFolder(path);
}
}  // namespace

CUninstallWnd::CUninstallWnd(ILauncherApp& app) : CInstallerWindow(app, L"Uninstaller", L"XML_UNINSTALL") {}

CUninstallWnd::~CUninstallWnd() {
  installLocation.clear();
  gameFolders.clear();
  games.clear();
}

void CUninstallWnd::InitWindow() {
  m_pm.SetDPI(DuiLib::CDPI::GetMainMonitorDPI());
  SetWindowIcon();
  btnClose = m_pm.FindControl(L"btnClose");
  btnMin = m_pm.FindControl(L"btnMin");
  btnUninstall = m_pm.FindControl(L"btnUninstall");
  btnCancel = m_pm.FindControl(L"btnCancel");
  btnBye = m_pm.FindControl(L"btnBye");
  btnDeleteGame = FindAs<DuiLib::CCheckBoxUI>(m_pm, L"btnDeleteGame", L"CheckBox");
  btnDeleteUserData = FindAs<DuiLib::CCheckBoxUI>(m_pm, L"btnDeleteUserData", L"CheckBox");
  if (btnDeleteUserData != nullptr) btnDeleteUserData->SetCheck(deleteUserData.load(), true);
  wizardTab = FindAs<DuiLib::CTabLayoutUI>(m_pm, L"wizardTab", L"TabLayout");
  progressUninstall = FindAs<DuiLib::CProgressUI>(m_pm, L"progressUninstall", L"Progress");
  if (progressUninstall != nullptr) progressUninstall->SetValue(0);
  if (DuiLib::CControlUI* title = m_pm.FindControl(L"textTitle"))
    title->SetText(FormatLangText(L"UNINSTALL_TITLE", {Options()->appTitle}).c_str());
  installLocation =
      PULIB::ReadRegistryText(HKEY_LOCAL_MACHINE, UninstallKey(Options()->channelName), L"InstallLocation");
  // A location the guard refuses is never walked.
  if (!installLocation.empty() && !IsRemovableFolder(installLocation)) installLocation.clear();
  if (wizardTab != nullptr) wizardTab->SelectItem(kConfirmPage);
  app.ReportUninstallEvent(UninstallEvent::kShowPage, deleteUserData.load(), deleteGame.load());
}

void CUninstallWnd::OnWindowInitialized() { CenterWindow(); }

void CUninstallWnd::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
    if (btnDeleteGame != nullptr && msg.pSender == btnDeleteGame) deleteGame = btnDeleteGame->GetCheck();
    if (btnDeleteUserData != nullptr && msg.pSender == btnDeleteUserData)
      deleteUserData = btnDeleteUserData->GetCheck();
  }
  WindowImplBaseEx::Notify(msg);
}

void CUninstallWnd::OnClick(DuiLib::TNotifyUI& msg) {
  DuiLib::CControlUI* sender = msg.pSender;
  if (sender == nullptr || IsLeaving()) return;
  if (sender == btnClose || sender == btnCancel || sender == btnBye) {
    OnCloseBtn();
  } else if (sender == btnMin) {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (sender == btnUninstall) {
    OnUninstallBtn();
  }
}

LRESULT CUninstallWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;
  if (uMsg == WM_TIMER && wParam == TIMER_UNINSTALL_PROGRESS) {
    OnTimer(wParam);
    bHandled = TRUE;
  } else if (uMsg == WM_UNINSTALL_PROGRESS) {
    // Values of tasks that ran side by side may arrive out of order, and one posted before the script's 100
    // arrives after it: the bar only rises, and only the script's report brings it to 100.
    const int value = static_cast<int>(wParam);
    if (progressUninstall != nullptr && IsSelfMessageValue(lParam) && progress.load() < 100 &&
        value > progressUninstall->GetValue())
      progressUninstall->SetValue(value);
    bHandled = TRUE;
  }
  return 0;
}

void CUninstallWnd::OnTimer(UINT_PTR) {
  app.RunAsync([this] { UpdateProgress(); });
}

void CUninstallWnd::UpdateProgress() {
  const int before = progress.load();
  if (before >= 99) return;
  // The count runs on the task's thread while the script may report 100: the value only ever rises, so a
  // count taken before that never takes the bar back.
  const uint64_t total = totalFileCount.load();
  if (total != 0 && !installLocation.empty()) {
    const uint64_t remaining = GetRemainingFileCount();
    const int value = static_cast<int>((static_cast<double>(total) - static_cast<double>(remaining)) /
                                       static_cast<double>(total) * 100.0);
    RaiseAtLeast(progress, std::min(value, 99));
  } else {
    RaiseAtLeast(progress, before + 1);
  }
  // The bar belongs to the window's thread: the value goes there without waiting for it.
  PostMessage(WM_UNINSTALL_PROGRESS, static_cast<WPARAM>(progress.load()), GetSelfMessageKey().lParam);
}

void CUninstallWnd::SetProgress(int value) {
  RaiseAtLeast(progress, value);
  if (progress.load() < 100) return;
  if (progressUninstall != nullptr) progressUninstall->SetValue(100);
  const auto now = std::chrono::steady_clock::now();
  if (!fullSince) fullSince = now;
  // The script still works: its return brings the finish page (OnUninstallBtn).
  if (InScriptCallback()) return;
  constexpr auto kShowFull = std::chrono::milliseconds(1000);
  const auto shown = std::chrono::duration_cast<std::chrono::milliseconds>(now - *fullSince);
  if (shown < kShowFull) WaitAnswering(nullptr, static_cast<DWORD>((kShowFull - shown).count()));
  OnShowFinish();
}

void CUninstallWnd::OnShowFinish() {
  ::KillTimer(m_hWnd, TIMER_UNINSTALL_PROGRESS);
  if (btnClose != nullptr) btnClose->SetEnabled(true);
  if (wizardTab != nullptr) wizardTab->SelectItem(kFinishPage);
  app.ReportUninstallEvent(UninstallEvent::kFinish, deleteUserData.load(), deleteGame.load());
  app.RunAsync([this] { StopTrackAndClearCache(); });
}

void CUninstallWnd::StopTrackAndClearCache() {
  // The release sends what is pending, the finish event among it, from the folder deleted after it.
  app.ReleaseTrack();
  const std::wstring cache = GetUserDataDir(Options()->channelName) + L"\\alilog";
  if (IsDirExist(cache)) RemoveOwnedFolder(cache);
}

void CUninstallWnd::OnUninstallBtn() {
  const std::wstring key = UninstallKey(Options()->channelName);
  const std::wstring location = PULIB::ReadRegistryText(HKEY_LOCAL_MACHINE, key, L"InstallLocation");
  const std::wstring version = PULIB::ReadRegistryText(HKEY_LOCAL_MACHINE, key, L"LauncherVersion");
  if (PULIB::IsProcessRunning(L"ZVX.exe", location + L"\\" + version)) {
    ShowMsgBox(L"UNINSTALL_LAUNCHER_PROGRESS_RUNNING", false, true);
    return;
  }
  if (wizardTab == nullptr || btnClose == nullptr) return;
  CalUninstalledResPaths();
  app.ReportUninstallEvent(UninstallEvent::kStart, deleteUserData.load(), deleteGame.load());
  wizardTab->SelectItem(kUninstallingPage);
  btnClose->SetEnabled(false);
  ::SetTimer(m_hWnd, TIMER_UNINSTALL_PROGRESS, kTimerPeriod, nullptr);
  FireScriptEvent(L"btnUninstall");
  // The callback's return is the end of the work, reported 100 or not: the finish page follows.
  if (wizardTab->GetCurSel() == kUninstallingPage) SetProgress(100);
}

void CUninstallWnd::OnCloseBtn() {
  const int page = wizardTab != nullptr ? wizardTab->GetCurSel() : kConfirmPage;
  if (page == kUninstallingPage) return;
  BeginLeaving();
  CloseMsgBoxes();
  ::KillTimer(m_hWnd, TIMER_UNINSTALL_PROGRESS);
  ShowWindow(false, true);
  if (page == kConfirmPage) {
    app.ReportUninstallEvent(UninstallEvent::kCancel, deleteUserData.load(), deleteGame.load());
  }
  app.StopLauncher();
  PostMessage(WM_DESTROY, 0, 0);
  FireScriptEvent(L"btnClose");
  EndProcess();
}

void CUninstallWnd::CalUninstalledResPaths() {
  if (deleteGame.load()) {
    for (const GameInfo& game : GetGameInfos(Options()->channelName)) {
      const std::wstring path = GamePath(game);
      // Only folders the clean-up may remove are counted.
      if (!path.empty() && path.find(installLocation) == std::wstring::npos && IsDirExist(path) &&
          CheckRemovableFolder(path).empty())
        gameFolders.push_back(path);
    }
  }
  app.RunAsync([this] {
    if (!installLocation.empty()) totalFileCount = GetRemainingFileCount();
  });
}

uint64_t CUninstallWnd::GetRemainingFileCount() {
  uint64_t count = PULIB::CountFilesInFolder(installLocation);
  for (const std::wstring& folder : gameFolders)
    if (!folder.empty()) count += PULIB::CountFilesInFolder(folder);
  return count;
}

std::wstring CUninstallWnd::GamePath(const GameInfo& game) {
  std::wstring path = Utf8ToWide(game.installPath);
  ReplaceAll(path, L"/", L"\\");
  return path;
}

std::wstring CUninstallWnd::UserDataDir(const std::wstring& name) {
  if (!IsPlainFileName(name)) {
    LOGE("channel name [%s] is no folder name", WideToUtf8(name).c_str());
    return std::wstring();
  }
  return GetUserDataDir(name);
}

std::vector<GameInfo> CUninstallWnd::GetGameInfos(const std::wstring& name) {
  const std::wstring dir = UserDataDir(name);
  if (!dir.empty() && IsDirExist(dir)) {
    const std::wstring file = GameListFile(dir);
    CGameDataMgr& manager = CGameDataMgr::GetInstance();
    if (IsFileExistByFind(file) && manager.init(file)) games = manager.GetGameInfos();
  }
  return games;
}

bool CUninstallWnd::IsPathContained(const std::wstring& path, const std::vector<std::wstring>& paths) {
  for (const std::wstring& entry : paths) {
    if (entry.empty()) continue;
    const bool contained = entry.size() >= path.size() ? entry.find(path) != std::wstring::npos
                                                       : path.find(entry) != std::wstring::npos;
    if (contained) return true;
  }
  return false;
}

bool CUninstallWnd::IsRemovableFolder(const std::wstring& folder) { return ::IsRemovableFolder(folder); }

std::wstring CUninstallWnd::ShortcutPath(const std::string& linkName) {
  if (linkName.empty()) return std::wstring();
  const std::wstring name = Utf8ToWide(linkName);
  // A link name is one file name on the desktop, never a way out of it.
  if (name.find_first_of(L"\\/:") != std::wstring::npos || name == L"..") return std::wstring();
  wchar_t desktop[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE)) return std::wstring();
  return FormatWString(L"%s\\%s.lnk", desktop, name.c_str());
}

bool CUninstallWnd::DeleteDesktopShortcut(const std::string& linkName) {
  const std::wstring shortcut = ShortcutPath(linkName);
  if (shortcut.empty() || !IsFileExistByFind(shortcut)) return false;
  return DeleteFolderSilently(shortcut) == 0;
}

bool CUninstallWnd::DeleteGameResource(const std::wstring& name) {
  const std::vector<GameInfo> list = GetGameInfos(name);
  // Each game on its own: a missing shortcut or a folder that stays does not stop the others.
  bool ok = !list.empty();
  std::vector<bool> stayed(list.size(), false);
  for (size_t i = 0; i < list.size(); ++i) {
    const GameInfo& game = list[i];
    std::wstring path;
    try {
      if (!DeleteDesktopShortcut(game.linkName))
        LOGW("no desktop shortcut [%s] deleted for game folder [%s]", game.linkName.c_str(),
             game.installPath.c_str());
      path = GamePath(game);
      if (!RemoveGameFolder(path)) stayed[i] = true;
    } catch (const std::exception& e) {
      LOGE("delete game shortcut failed.msg: %s.", e.what());
      stayed[i] = true;  // not known to be gone: the game stays listed
    }
    if (stayed[i]) {
      ok = false;
      LOGE("delete game folder failed: [%s]", WideToUtf8(path.empty() ? GamePath(game) : path).c_str());
    }
  }
  // The game list keeps the games whose folder stayed; it goes when none is left.
  const std::wstring dir = UserDataDir(name);
  const std::wstring listFile = dir.empty() ? std::wstring() : GameListFile(dir);
  if (listFile.empty() || !IsFileExistByFind(listFile)) return ok;
  if (std::find(stayed.begin(), stayed.end(), true) == stayed.end()) {
    if (DeleteFolderSilently(listFile) != 0) {
      LOGE("delete game list [%s] failed", WideToUtf8(listFile).c_str());
      ok = false;
    }
  } else if (!CGameDataMgr::GetInstance().KeepGames(stayed)) {
    LOGE("rewrite game list [%s] failed", WideToUtf8(listFile).c_str());
    ok = false;
  }
  return ok;
}

bool CUninstallWnd::DeleteLauncherResource(const std::wstring& name, const std::wstring& folder) {
  if (name.empty() || folder.empty()) return false;
  if (deleteGame.load()) return RemoveOwnedFolder(folder);
  const std::vector<GameInfo> list = GetGameInfos(name);
  if (list.empty()) return RemoveOwnedFolder(folder);
  std::vector<std::wstring> keep;
  for (const GameInfo& game : list) {
    try {
      const std::wstring path = GamePath(game);
      if (path.find(folder) != std::wstring::npos && IsDirExist(path)) keep.push_back(path);
    } catch (const std::exception& e) {
      LOGE("get game install path failed. msg: %s", e.what());
    }
  }
  if (keep.empty()) return RemoveOwnedFolder(folder);
  // A folder without subfolders is left as it is. Otherwise everything goes but what a kept game's folder
  // holds and the folders on its way, each entry held as it is judged (no link swapped in is followed).
  std::vector<std::wstring> subfolders;
  if (!ListSubFolders(folder, subfolders)) {
    IsRemovableFolder(folder);  // a refusal is logged all the same
    return false;
  }
  try {
    return RemoveOwnedFolderContents(
        folder, [&keep](const TreeEntry& entry) { return IsPathContained(entry.path, keep); },
        [](const TreeEntry& entry) {
          LOGE("delete launcher resource %s failed: [%s]", entry.IsFolder() ? "dir" : "file",
               WideToUtf8(entry.path).c_str());
        });
  } catch (const std::exception& e) {
    LOGE("delete launcher resource failed. msg: %s", e.what());
    return false;
  }
}

bool CUninstallWnd::DeleteUserData(const std::wstring& name) {
  const std::wstring dir = UserDataDir(name);
  if (dir.empty() || !IsDirExist(dir)) return false;
  // Every step answers: one that failed makes the result a failure, and is logged.
  bool ok = true;
  const auto failed = [&ok](const char* what, const std::wstring& path) {
    LOGE("delete user data %s failed: [%s]", what, WideToUtf8(path).c_str());
    ok = false;
  };
  for (const GameInfo& game : GetGameInfos(name)) {
    try {
      // A shortcut that is already gone is no failure; one that is still there is.
      DeleteDesktopShortcut(game.linkName);
      const std::wstring shortcut = ShortcutPath(game.linkName);
      if (!shortcut.empty() && IsFileExistByFind(shortcut)) failed("shortcut", shortcut);
    } catch (const std::exception& e) {
      LOGE("delete game shortcut failed.msg: %s.", e.what());
      ok = false;
    }
  }
  const std::wstring listFile = GameListFile(dir);
  if (deleteGame.load() || !IsFileExistByFind(listFile)) {
    if (!RemoveOwnedFolder(dir)) failed("folder", dir);
    return ok;
  }

  // Everything goes but the game list and the folders on its way, each entry held as it is judged (no link
  // swapped in is followed).
  const std::wstring dataDir = GetParentDir(listFile);
  const auto spare = [&listFile, &dataDir](const TreeEntry& entry) {
    if (!entry.IsFolder()) return entry.path.find(listFile) != std::wstring::npos;
    return entry.path.find(dataDir) != std::wstring::npos || dataDir.find(entry.path) != std::wstring::npos;
  };
  bool reported = false;
  const bool removed = RemoveOwnedFolderContents(dir, spare, [&failed, &reported](const TreeEntry& entry) {
    failed(entry.IsFolder() ? "folder" : "file", entry.path);
    reported = true;
  });
  if (!removed && !reported) failed("folder", dir);
  return ok;
}
