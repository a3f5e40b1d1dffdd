/*
 * The install window's side of the installer. It reads any previous install from the channel's
 * uninstall registry key, lets the user pick and check a folder, and walks the wizard tab through
 * the start, download, install and finish pages. Clicks and window messages drive it, and
 * CInstallFlow does the package list, the package download, the child installer and the country
 * code. The flow's callbacks arrive on other threads and come back to the window thread through
 * RunOnWindowThread or self-posted messages that carry the self-message key. A 300 ms timer moves
 * the install page forward, and leaving sets the closing flag the flow shares, stops the
 * downloader and ends the process.
 */
#include "ui/InstallWnd.h"

#include <shlwapi.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "filelog/timber.h"
#include "pulib/DisplayUtils.h"
#include "pulib/FileUtils.h"
#include "pulib/GameDataMgr.h"
#include "pulib/PathGuard.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"
#include "ui/InstallerRegistry.h"
#include "ui/LanguageText.h"
#include "ui/SelfMessage.h"

namespace {
// The install page's timer period in milliseconds. Each tick adds at most one percent, so with no
// reports a run from 0 to 100 takes at least 100 × 300 ms = 30 s.
constexpr UINT kTimerPeriod = 300;
constexpr wchar_t kLauncherExe[] = L"Launcher.exe";
// The per-user Run key under HKEY_CURRENT_USER, where SetAutoRun writes or removes the launcher's
// start-up value.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Item indices passed to the wizard tab's SelectItem and compared with its GetCurSel.
enum Page { kStartPage = 0, kDownloadPage = 1, kInstallPage = 2, kFinishPage = 3 };

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The source field of every install event that ReportInstallEvent sends.
constexpr const char* kInstallSource = "orrindel_normal_install";
}  // namespace

// The flow holds a reference to this window's closing flag, so setting closing in OnOpenBtn or
// DropDownload also stops the flow's tasks.
CInstallWnd::CInstallWnd(ILauncherApp& app)
    : CInstallerWindow(app, L"Installer", L"XML_INSTALL"), flow(app, closing, FlowCallbacks()) {}

// The flow calls these from its worker or downloader thread. Control work is therefore posted to
// the window thread, and flow steps become posted messages.
CInstallFlow::Callbacks CInstallWnd::FlowCallbacks() {
  CInstallFlow::Callbacks callbacks;
  callbacks.downloadProgress = [this](int percent, const std::wstring& text) {
    ShowDownloadProgress(percent, text);
  };
  callbacks.step = [this](CInstallFlow::Step step) { OnFlowStep(step); };
  callbacks.askFailure = [this](const std::wstring& message, const std::wstring& cancelCaption) {
    return AskMsgBox(message, true, true, cancelCaption, L"RETRY");
  };
  // This runs on the flow's thread. The version the package list named replaces the start-up
  // values in every later install event.
  callbacks.packageChosen = [this](const std::string& version, int64_t versionCode) {
    destVersion = version;
    destVersionCode = versionCode;
  };
  callbacks.installFailed = [this](const std::string& reason) {
    // The install page stops advancing.
    const HWND hwnd = m_hWnd;
    // Only the handle is copied into the task, so the task uses nothing of the window object when
    // it runs.
    RunOnWindowThread([hwnd] { ::KillTimer(hwnd, TIMER_INSTALL_PROGRESS); });
    // The finish event goes out with result -1 and the child's reason. Asking about a retry is
    // left to the flow.
    ReportInstallEvent(InstallEventData::kFinish, installed, destVersion, destVersionCode, updateSource, -1,
                       reason);
  };
  // The child's end brings 100; from now on the timer's next tick shows the finish page.
  callbacks.installSucceeded = [this] { RaiseProgress(100); };
  return callbacks;
}

// Most steps become posted self-messages. HandleCustomMessage then runs them on the window thread
// and can tell them apart from outside messages by their key.
void CInstallWnd::OnFlowStep(CInstallFlow::Step step) {
  switch (step) {
    case CInstallFlow::Step::kGotoStartPage:
      PostSelf(WM_GOTO_START_PAGE);
      break;
    case CInstallFlow::Step::kShowStartPage:
      // Only the page switch. The WM_GOTO_START_PAGE handling (Close enabled again, custom pane
      // size restored) does not run.
      RunOnWindowThread([this] { ShowPage(kStartPage); });
      break;
    case CInstallFlow::Step::kStartDownload:
      PostSelf(WM_START_DOWNLOAD);
      break;
    case CInstallFlow::Step::kStartInstall:
      PostSelf(WM_START_INSTALL);
      break;
    case CInstallFlow::Step::kExitInstall:
      PostSelf(WM_EXIT_INSTALL);
      break;
  }
}

// Fills one install event and hands it to the application. An options type of 2 reports package
// type 2, and any other type reports 1.
void CInstallWnd::ReportInstallEvent(InstallEventData::Action action, bool isUpdate,
                                     const std::string& version, int64_t code, int updateSource,
                                     int32_t result, const std::string& reason) {
  InstallEventData event;
  event.action = action;
  event.isUpdate = isUpdate;
  event.version = version;
  event.versionCode = code;
  event.updateSource = updateSource;
  event.source = kInstallSource;
  event.packageType = Options()->type == 2 ? 2 : 1;
  event.result = result;
  event.reason = reason;
  app.ReportInstallEvent(event);
}

CInstallWnd::~CInstallWnd() { installPath.clear(); }

// Controls are looked up by name, and each may be null; later code tests for that. After the
// previous install is read, the page-shown event is reported. With updateSource 2 the agreement is
// ticked and WM_START_INSTALL is posted, so the install begins without a click. The country code
// is queued in every mode.
void CInstallWnd::InitWindow() {
  SetWindowIcon();
  wizardTab = FindAs<DuiLib::CTabLayoutUI>(m_pm, L"wizardTab", L"TabLayout");
  btnMin = m_pm.FindControl(L"btnMin");
  btnClose = m_pm.FindControl(L"btnClose");
  btnInstall = m_pm.FindControl(L"btnInstall");
  btnCustom = m_pm.FindControl(L"btnCustom");
  btnCustomDown = m_pm.FindControl(L"btnCustomDown");
  btnCustomUp = m_pm.FindControl(L"btnCustomUp");
  btnSelect = m_pm.FindControl(L"btnSelect");
  btnOpen = m_pm.FindControl(L"btnOpen");
  btnLicense = m_pm.FindControl(L"btnLicense");
  btnPrivate = m_pm.FindControl(L"btnPrivate");
  boxAgreement = FindAs<DuiLib::CCheckBoxUI>(m_pm, L"boxAgreement", L"CheckBox");
  boxAutoStartup = FindAs<DuiLib::CCheckBoxUI>(m_pm, L"boxAutoStartup", L"CheckBox");
  progressInstall = FindAs<DuiLib::CProgressUI>(m_pm, L"progressInstall", L"Progress");
  editSelectPath = FindAs<DuiLib::CEditUI>(m_pm, L"editSelectPath", L"Edit");
  progressInfo = FindAs<DuiLib::CLabelUI>(m_pm, L"progressInfo", L"Label");
  installingText = GetLangText(L"INSTALL_INSTALLING");

  InitInstallInfo();
  ReportInstallEvent(InstallEventData::kShowPage, installed, destVersion, destVersionCode, updateSource);
  // InitInstallInfo sets updateSource to 2 only for an existing install when the options type is
  // 1.
  if (updateSource == 2) {
    if (boxAgreement != nullptr) boxAgreement->SetCheck(true, true);
    PostSelf(WM_START_INSTALL);
  }
  flow.QueueCountryCode();
}

void CInstallWnd::InitInstallInfo() {
  const std::shared_ptr<tagOptions> options = Options();
  destVersion = WideToUtf8(options->version);
  destVersionCode = options->versionCode;

  const std::wstring key = UninstallKey(options->channelName);
  installPath = PULIB::ReadRegistryText(HKEY_LOCAL_MACHINE, key, L"InstallLocation");
  // A recorded location the guard refuses is taken as no previous install: nothing is written into it.
  if (!installPath.empty() && !IsUsableInstallFolder(installPath)) installPath.clear();
  // An install counts as existing only when its drive root still exists. A registered "D:\App"
  // whose drive D: is gone falls to the fresh-install branch.
  if (!installPath.empty() && IsDiskExist(installPath)) {
    installed = true;
    PULIB::CRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    DWORD versionCode = 0;
    // A missing or unreadable VersionCode reads as 0, which shows the upgrade text.
    if (registry.ReadDword(key, L"VersionCode", versionCode, KEY_WOW64_64KEY) != ERROR_SUCCESS)
      versionCode = 0;
    // Example: registered 120 against the package's 118 shows the recover text. Registered 0, or
    // 117, shows the upgrade text.
    const bool same = versionCode > 0 && versionCode >= static_cast<DWORD>(options->versionCode);
    if (btnInstall != nullptr) btnInstall->SetText(same ? L"INSTALL_RECOVER" : L"INSTALL_UPGRADE");
    updateSource = options->type == 1 ? 2 : 1;
  } else {
    // For a fresh install the default is the Program Files folder plus the app title.
    // ApplyInstallPath keeps that path unchanged, because its last part already is the title, and
    // fills the edit box and disk labels.
    installPath = PULIB::GetProgramFilesDir() + L"\\" + options->appTitle;
    if (!installPath.empty()) ApplyInstallPath(installPath);
    installed = false;
  }

  DuiLib::CControlUI* layoutCustom = m_pm.FindControl(L"layoutCustom");
  // An upgrade hides the custom folder pane and widens the user row to 770. A fresh install fits
  // the custom button only when every start-page control it checks exists.
  if (installed) {
    if (layoutCustom != nullptr) layoutCustom->SetVisible(false);
    if (DuiLib::CControlUI* layoutUser = m_pm.FindControl(L"layoutUser")) layoutUser->SetFixedWidth(770);
  } else if (btnPrivate != nullptr && boxAgreement != nullptr && btnLicense != nullptr &&
             m_pm.FindControl(L"layoutUser") != nullptr && m_pm.FindControl(L"labelAnd") != nullptr &&
             layoutCustom != nullptr) {
    FitCustomButton(layoutCustom);
  }
  if (wizardTab != nullptr) wizardTab->SelectItem(kStartPage);
}

// The pane shrinks to the text width plus the left padding, 5 pixels and the arrow button, but
// only when that is narrower. Example: text 60, padding 10, arrow 20 gives button 75 and total 95.
// A 120-wide pane becomes 95.
void CInstallWnd::FitCustomButton(DuiLib::CControlUI* layoutCustom) {
  auto* button = btnCustom ? static_cast<DuiLib::CLabelUI*>(btnCustom->GetInterface(L"Label")) : nullptr;
  if (button == nullptr || btnCustomDown == nullptr) return;
  const DuiLib::CDuiString text = button->GetText();
  const SIZE size = DuiLib::CRenderEngine::GetTextSize(m_pm.GetPaintDC(), &m_pm, text.c_str(),
                                                       button->GetFont(), DT_CALCRECT);
  const int width = static_cast<int>(size.cx) + static_cast<int>(button->GetTextPadding().left) + 5;
  if (width + btnCustomDown->GetFixedWidth() < layoutCustom->GetFixedWidth()) {
    layoutCustom->SetFixedWidth(width + btnCustomDown->GetFixedWidth());
    button->SetFixedWidth(width);
  }
}

// Adds the title as the last folder unless it already is one, compared case-sensitively. With
// title App: "D:\Games" becomes "D:\Games\App", "D:\" becomes "D:\App", and "D:\Games\App" is
// returned unchanged.
std::wstring CInstallWnd::AppendTitle(const std::wstring& path, const std::wstring& title) {
  const std::wstring root = GetPathRoot(path);
  const std::wstring rest = path.substr(root.size());
  size_t last = rest.find_last_of(L"\\/");
  const std::wstring lastPart = last == std::wstring::npos ? rest : rest.substr(last + 1);
  if (lastPart == title) return path;
  const bool bareDrive = path.size() == 2 && path[1] == L':';
  if (path.empty() || bareDrive || IsSeparator(path.back())) return path + title;
  return path + L"\\" + title;
}

void CInstallWnd::ApplyInstallPath(const std::wstring& path) {
  const std::wstring result = AppendTitle(path, Options()->appTitle);
  if (editSelectPath != nullptr) {
    editSelectPath->SetText(result.c_str());
    const SIZE size = DuiLib::CRenderEngine::GetTextSize(m_pm.GetPaintDC(), &m_pm, result.c_str(),
                                                         editSelectPath->GetFont(), DT_CALCRECT);
    const bool wider = static_cast<int>(size.cx) > editSelectPath->GetFixedWidth();
    editSelectPath->SetToolTip(wider ? result.c_str() : L"");
  }
  installPath = result;
  UpdateDiskSpace();
}

// The root keeps its trailing separator. "C:\x" gives "C:\", "C:x" gives "C:", "\\srv\share\x"
// gives "\\srv\share\", "\\srv\share" gives "\\srv\share\", and "\\srv" is returned whole. A
// relative path gives "".
std::wstring CInstallWnd::GetPathRoot(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0])) {
    if (path.size() >= 3 && IsSeparator(path[2])) return path.substr(0, 3);
    return path.substr(0, 2);
  }
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
    // \\server\share\ : up to the separator after the share name.
    size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos) return path;
    size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path + L"\\" : path.substr(0, share + 1);
  }
  return std::wstring();
}

// Only paths on a drive letter with at least three characters reach CheckAbsolutePath. UNC and
// relative paths are refused and logged. An accepted path must also pass IsRemovableFolder.
bool CInstallWnd::IsUsableInstallFolder(const std::wstring& path) {
  const bool onDrive = path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':';
  const std::string reason = onDrive ? CheckAbsolutePath(path) : std::string("not a path on a drive");
  if (!reason.empty()) {
    LOGE("install folder [%s] refused: %s", WideToUtf8(path).c_str(), reason.c_str());
    return false;
  }
  return IsRemovableFolder(path);
}

bool CInstallWnd::IsDiskExist(const std::wstring& path) {
  if (path.empty()) return false;
  const std::wstring root = GetPathRoot(path);
  // The root must hold a backslash. So "C:", "C:x" and "C:/x" (root "C:/") count as no disk, as
  // does any relative path.
  if (root.find(L'\\') == std::wstring::npos) return false;
  return PathFileExistsW(root.c_str()) != FALSE;
}

// Returns the volume's total free bytes, since the caller-quota argument is null. A failed query
// gives 0.
uint64_t CInstallWnd::FreeBytes(const std::wstring& root) {
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceExW(root.c_str(), nullptr, nullptr, &free)) return 0;
  return free.QuadPart;
}

// The thresholds are strictly greater-than. Exactly 1024 shows "1024.0BYTE", 1536 shows "1.5KB",
// and 3 GiB shows "3.0G".
std::wstring CInstallWnd::FormatSize(uint64_t n) {
  const double value = static_cast<double>(n);
  if (n > 1073741824ULL) return FormatWString(L"%.1fG", value / 1073741824.0);
  if (n > 1048576ULL) return FormatWString(L"%.1fMB", value / 1048576.0);
  if (n > 1024ULL) return FormatWString(L"%.1fKB", value / 1024.0);
  return FormatWString(L"%.1fBYTE", value);
}

// Works from the edit box's text, not installPath, and looks up any label not yet found. When the
// root is missing, only the free label changes (to 0); the required label keeps its last text.
void CInstallWnd::UpdateDiskSpace() {
  if (editSelectPath == nullptr) editSelectPath = FindAs<DuiLib::CEditUI>(m_pm, L"editSelectPath", L"Edit");
  if (labelNeedDisk == nullptr) labelNeedDisk = FindAs<DuiLib::CLabelUI>(m_pm, L"labelNeedDisk", L"Label");
  if (labelFreeDisk == nullptr) labelFreeDisk = FindAs<DuiLib::CLabelUI>(m_pm, L"labelFreeDisk", L"Label");
  if (editSelectPath == nullptr || labelNeedDisk == nullptr || labelFreeDisk == nullptr) return;
  const std::wstring root = GetPathRoot(editSelectPath->GetText());
  if (!root.empty() && PathFileExistsW(root.c_str())) {
    labelNeedDisk->SetText(
        FormatLangText(L"INSTALL_CUSTOM_DISK_REQUIRE", {FormatSize(static_cast<uint64_t>(requiredSpace))})
            .c_str());
    labelFreeDisk->SetText(
        FormatLangText(L"INSTALL_CUSTOM_DISK_AVAIL", {FormatSize(FreeBytes(root))}).c_str());
  } else {
    labelFreeDisk->SetText(FormatLangText(L"INSTALL_CUSTOM_DISK_AVAIL", {FormatSize(0)}).c_str());
  }
}

bool CInstallWnd::CheckDiskSpace(const std::wstring& path) {
  std::wstring message;
  if (!IsDiskExist(path)) {
    message = L"DISK_SPACE_NOT_EXIST";
  } else if (FreeBytes(GetPathRoot(path)) <= static_cast<uint64_t>(requiredSpace)) {
    // A volume whose free space cannot be asked for counts as full.
    message = L"DISK_SPACE_NOT_ENOUGH";
  }
  if (message.empty()) return true;
  AskMsgBox(message, false, true);
  return false;
}

// Leaving the path box applies its text, so a typed folder gets the title appended and the disk
// labels refresh. Empty text leaves installPath as it was.
void CInstallWnd::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_KILLFOCUS && editSelectPath != nullptr && msg.pSender == editSelectPath) {
    const std::wstring text = editSelectPath->GetText();
    if (!text.empty()) ApplyInstallPath(text);
  }
  WindowImplBaseEx::Notify(msg);
}

void CInstallWnd::OnWindowInitialized() {
  RECT client{0, 0, 0, 0};
  ::GetClientRect(m_hWnd, &client);
  // The client size at start is the base that ResizeWindow grows from.
  baseWidth = client.right - client.left;
  baseHeight = client.bottom - client.top;
  CenterWindow();
}

void CInstallWnd::OnClick(DuiLib::TNotifyUI& msg) {
  DuiLib::CControlUI* sender = msg.pSender;
  // Once leaving has begun, every click is ignored.
  if (sender == nullptr || IsLeaving()) return;
  if (sender == btnClose) {
    OnCloseBtn();
  } else if (sender == btnMin) {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (sender == btnInstall) {
    OnInstallBtn();
  } else if (sender == btnCustom || sender == btnCustomDown || sender == btnCustomUp) {
    ToggleCustomPane();
  } else if (sender == btnSelect) {
    OnSelectBtn();
  } else if (sender == btnOpen) {
    OnOpenBtn();
  } else if (sender == btnLicense) {
    PULIB::OpenUrl(app.GetTermsUrl());
  } else if (sender == btnPrivate) {
    PULIB::OpenUrl(app.GetPrivacyUrl());
  }
}

void CInstallWnd::ResizeWindow(int extraHeight) {
  // The extra height is in layout units, scaled as the content of the base size is.
  const int layoutHeight = m_pm.GetInitSize().cy;
  DuiLib::CDPI scale;
  scale.SetScale(static_cast<UINT>(FittingDpi(baseWidth, baseHeight, layoutHeight)));
  ResizeToLayoutHeight(baseWidth, baseHeight + scale.Scale(extraHeight), layoutHeight + extraHeight);
}

// The pane's own visibility picks the direction. An open pane is hidden, the down arrow is shown,
// the plain background returns and the window goes back to base size. A closed pane does the
// reverse and the window grows by the pane's height.
void CInstallWnd::ToggleCustomPane() {
  DuiLib::CControlUI* pane = m_pm.FindControl(L"layoutCustum");
  DuiLib::CControlUI* start = m_pm.FindControl(L"layoutStart");
  if (pane == nullptr || start == nullptr) return;
  const bool visible = pane->IsOwnVisible();
  if (btnCustomDown != nullptr) btnCustomDown->SetVisible(visible);
  if (btnCustomUp != nullptr) btnCustomUp->SetVisible(!visible);
  pane->SetVisible(!visible);
  start->SetBkImage(visible ? L"img/bg_install.png" : L"img/bg_install_custom.png");
  ResizeWindow(visible ? 0 : pane->GetFixedHeight());
}

void CInstallWnd::ShowPage(int page) {
  if (wizardTab != nullptr) wizardTab->SelectItem(page);
}

void CInstallWnd::OnSelectBtn() {
  const std::wstring current =
      editSelectPath != nullptr ? std::wstring(editSelectPath->GetText()) : installPath;
  // The current folder's disk is checked before the dialog opens. The dialog starts at its parent,
  // or at the user profile when that parent is missing.
  if (!CheckDiskSpace(current)) return;
  std::wstring start = GetParentDir(current);
  if (!IsDirExist(start)) start = GetUserProfileDir();
  const std::wstring chosen = SelectFolderDialog(m_hWnd, GetLangText(L"SELECT_INSTALL_PATH"), start);
  if (chosen.empty()) return;
  // The chosen folder is checked as it will be used, with the title appended, before its disk
  // space.
  if (!IsUsableInstallFolder(AppendTitle(chosen, Options()->appTitle))) {
    AskMsgBox(L"INSTALL_CHKDIR_TIP", false, true);
    return;
  }
  if (CheckDiskSpace(chosen)) ApplyInstallPath(chosen);
}

LRESULT CInstallWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_COPYDATA) {
    // The child installer's progress: taken from the running child only; never passed on.
    int32_t value = 0;
    if (flow.ReadChildProgress(m_hWnd, wParam, lParam, value)) RaiseProgress(value);
    return 0;
  }
  return CInstallerWindow::HandleMessage(uMsg, wParam, lParam);
}

void CInstallWnd::PostSelf(UINT message) {
  const SelfMessageKey& key = GetSelfMessageKey();
  // Every self-posted message carries the key that HandleCustomMessage requires for its messages.
  PostMessage(message, key.wParam, key.lParam);
}

bool CInstallWnd::IsAgreed() {
  // A missing checkbox counts as agreed.
  if (boxAgreement == nullptr || boxAgreement->GetCheck()) return true;
  LOGW("install not started: the agreement is not ticked");
  return false;
}

LRESULT CInstallWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;
  // Any message numbered from WM_GOTO_START_PAGE to WM_EXIT_INSTALL without the self-message key
  // is dropped.
  if (uMsg >= WM_GOTO_START_PAGE && uMsg <= WM_EXIT_INSTALL && !IsSelfMessage(wParam, lParam)) {
    LOGW("window message %u from outside ignored", uMsg);
    return 0;
  }
  switch (uMsg) {
    case WM_TIMER: {
      if (wParam != TIMER_INSTALL_PROGRESS) break;
      // In download mode the finish waits for the child installer to end well; until then the page creeps
      // to 99 at most, whatever the child reports.
      const bool waiting = Options()->type == 2 && !flow.ChildSucceeded();
      // Example in download mode before the child succeeds: a progress of 98 becomes 99 and 99 is
      // shown. A child report of 100 still shows 99 until ChildSucceeded.
      const int before = progress.load();
      if (before < (waiting ? 99 : 100)) ++progress;
      if (waiting)
        UpdateInstallProgress(99);
      else if (before < 100)
        UpdateInstallProgress();
      // The finish page waits for the script's install function to return: nothing of the finish (the
      // files, Open, Close) runs while the script still works.
      if (!waiting && progress.load() >= 100 && !InScriptCallback()) OnInstallFinish();
      break;
    }
    case WM_GOTO_START_PAGE: {
      ShowPage(kStartPage);
      if (btnClose != nullptr) btnClose->SetEnabled(true);
      DuiLib::CControlUI* pane = m_pm.FindControl(L"layoutCustum");
      // The download and install pages shrank the window to base size. Going back restores the
      // open custom pane's background and height.
      if (pane != nullptr && pane->IsOwnVisible()) {
        if (DuiLib::CControlUI* start = m_pm.FindControl(L"layoutStart"))
          start->SetBkImage(L"img/bg_install_custom.png");
        ResizeWindow(pane->GetFixedHeight());
      }
      break;
    }
    case WM_START_DOWNLOAD:
      if (!IsAgreed()) break;
      ResizeWindow(0);
      // The bar resets to 0 before the page shows, so no value from an earlier attempt appears.
      UpdateDownloadProgress(0, 0);
      ShowPage(kDownloadPage);
      flow.QueueDownload(installPath);
      break;
    case WM_START_INSTALL:
      if (!IsAgreed()) break;
      ResizeWindow(0);
      ShowPage(kInstallPage);
      // Close stays disabled during the install, and OnCloseBtn also ignores clicks on this page.
      // Type 2 runs the child through the flow; other types fire the script's btnInstall event.
      if (btnClose != nullptr) btnClose->SetEnabled(false);
      ::SetTimer(m_hWnd, TIMER_INSTALL_PROGRESS, kTimerPeriod, nullptr);
      if (Options()->type == 2) {
        flow.QueueInstall(installPath, m_hWnd);
      } else {
        FireScriptEvent(L"btnInstall");
      }
      break;
    case WM_EXIT_INSTALL:
      ExitInstall();
    default:
      break;
  }
  return 0;
}

void CInstallWnd::UpdateInstallProgress(int ceiling) {
  // Only the shown value is clamped to the ceiling; the progress counter itself is not lowered.
  const int value = std::min(progress.load(), ceiling);
  if (progressInstall != nullptr) progressInstall->SetValue(value);
  if (progressInfo != nullptr)
    progressInfo->SetText(FormatWString(L"%s %d%%", installingText.c_str(), value).c_str());
}

// Changes only the counter. The bar and text catch up on the timer's next tick.
void CInstallWnd::RaiseProgress(int value) { RaiseAtLeast(progress, value); }

void CInstallWnd::SetProgress(int value) {
  // Values of zero or below are ignored, and the page refreshes only when RaiseAtLeast reports a
  // change.
  if (value <= 0 || !RaiseAtLeast(progress, value)) return;
  UpdateInstallProgress();
}

// The checks run in order, and each refusal shows a box and returns before anything is posted: the
// launcher process running from location\version, the agreement, the folder, the disk space, then
// a launcher exe already in a folder not registered as installed.
void CInstallWnd::OnInstallBtn() {
  const std::shared_ptr<tagOptions> options = Options();
  const std::wstring key = UninstallKey(options->channelName);
  const std::wstring location = PULIB::ReadRegistryText(HKEY_LOCAL_MACHINE, key, L"InstallLocation");
  const std::wstring version = PULIB::ReadRegistryText(HKEY_LOCAL_MACHINE, key, L"LauncherVersion");
  if (!location.empty() && !version.empty() &&
      PULIB::IsProcessRunning(L"ZVX.exe", location + L"\\" + version)) {
    AskMsgBox(installed ? L"INSTALL_LAUNCHER_PROGRESS_RUNNING" : L"INSTALL_CHKRUN_OK", false, true);
    return;
  }
  if (boxAgreement != nullptr && !boxAgreement->GetCheck()) {
    // OK ticks the agreement but does not start the install; a second click is needed.
    if (AskMsgBox(L"INSTALL_PRIVACY_CHECKBOX_TIPS", true, true) == 1) boxAgreement->SetCheck(true, true);
    return;
  }
  if (!IsUsableInstallFolder(installPath)) {
    AskMsgBox(L"INSTALL_CHKDIR_TIP", false, true);
    return;
  }
  if (!CheckDiskSpace(installPath)) return;
  if (!installed && IsFileExist(installPath + L"\\" + kLauncherExe)) {
    AskMsgBox(L"INSTALLED_CHKDIR_TIP", false, true);
    return;
  }
  // The folder chain is created before the download or install message is posted, by options type.
  if (!IsDirExist(installPath)) CreateDirectoryChain(installPath);
  PostSelf(options->type == 2 ? WM_START_DOWNLOAD : WM_START_INSTALL);
  ReportInstallEvent(InstallEventData::kStart, installed, destVersion, destVersionCode, updateSource);
}

// The finish event and timer stop always happen. The page, files, language and autorun need the
// tab and Close button. The package left by the flow is then deleted.
void CInstallWnd::OnInstallFinish() {
  ReportInstallEvent(InstallEventData::kFinish, installed, destVersion, destVersionCode, updateSource);
  ::KillTimer(m_hWnd, TIMER_INSTALL_PROGRESS);
  if (wizardTab == nullptr || btnClose == nullptr) return;
  btnClose->SetEnabled(true);
  ShowPage(kFinishPage);
  app.CreateGidFile(installPath);
  app.CreateGameConfFile(installPath);
  app.SaveLanguage();
  SetAutoRun();
  const std::string package = PackagePath();
  if (!package.empty()) DeleteFolderSilently(Utf8ToWide(package));
}

void CInstallWnd::SetAutoRun() {
  if (boxAutoStartup == nullptr) return;
  // The Run value's name carries the channel. Its command quotes the exe path and adds --autorun,
  // and an unticked box removes the value.
  const std::wstring name = L"ZVX_" + Options()->channelName;
  const std::wstring exe = installPath + L"\\" + kLauncherExe;
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  if (boxAutoStartup->GetCheck())
    registry.WriteString(kRunKey, name, L"\"" + exe + L"\" --autorun", REG_SZ, KEY_WOW64_64KEY);
  else
    registry.Delete(kRunKey, name, false, KEY_WOW64_64KEY);
}

void CInstallWnd::OnOpenBtn() {
  // In type 0, Open waits until installEnded is set.
  if (Options()->type == 0 && !installEnded) {
    LOGI("OnOpenBtn clicked fail,install not finished");
    return;
  }
  BeginLeaving();
  CloseMsgBoxes();
  ShowWindow(false, false);
  ReportInstallEvent(InstallEventData::kOpen, installed, destVersion, destVersionCode, updateSource);
  int error = 0;
  const HANDLE process = PULIB::RunProgram(installPath + L"\\" + kLauncherExe, nullptr, installPath.c_str(),
                                           true, L"Open", &error);
  // Closing is set after the launch attempt, so no new download starts while the launcher runs.
  closing = true;
  if (process != nullptr) {
    // The launcher may run for hours: the hidden window still answers other programs meanwhile.
    WaitAnswering(process, INFINITE);
    CloseHandle(process);
  } else {
    LOGE("open launcher failed.");
  }
  // The downloader and launcher are stopped only after the launched process has ended, or failed
  // to start. Then the process exits with 0.
  StopDownloader();
  app.StopLauncher();
  ExitProcess(0);
}

void CInstallWnd::OnCloseBtn() {
  const int page = wizardTab != nullptr ? wizardTab->GetCurSel() : kStartPage;
  // Ignored on the install page. The start page asks first and reports the cancel; the download
  // and finish pages leave directly.
  if (page == kInstallPage) return;
  if (page == kStartPage) {
    if (AskMsgBox(L"INSTALL_MSGBOX_QUIT", true, true) != 1) return;
    ShowWindow(false, false);
    ReportInstallEvent(InstallEventData::kCancel, installed, destVersion, destVersionCode, updateSource, -1,
                       "click installer close.");
  }
  ExitInstall();
}

void CInstallWnd::ExitInstall() {
  BeginLeaving();
  CloseMsgBoxes();
  ShowWindow(false, false);
  // On the finish page the script's selfDelete event fires before the download is dropped and the
  // process ends.
  if (wizardTab != nullptr && wizardTab->GetCurSel() == kFinishPage) FireScriptEvent(L"selfDelete");
  DropDownload();
  app.StopLauncher();
  EndProcess();
}

// Sets closing first so no new download starts, stops the running one, then deletes the package
// with its .tmp and .efdindex files.
void CInstallWnd::DropDownload() {
  closing = true;
  StopDownloader();
  if (!PackagePath().empty()) {
    const std::wstring package = Utf8ToWide(PackagePath());
    for (const wchar_t* suffix : {L"", L".tmp", L".efdindex"}) DeleteFolderSilently(package + suffix);
  }
}

// Removes the previous version's folder from the registered install. It returns false when nothing
// is registered, when the channel and version match this package, when the location or version is
// refused, or when a recorded game lies under the old folder.
bool CInstallWnd::DeleteLastLauncher(const std::wstring& channelName) {
  const std::shared_ptr<tagOptions> options = Options();
  const std::wstring key = UninstallKey(options->channelName);
  const std::wstring location = PULIB::ReadRegistryText(HKEY_LOCAL_MACHINE, key, L"InstallLocation");
  const std::wstring version = PULIB::ReadRegistryText(HKEY_LOCAL_MACHINE, key, L"LauncherVersion");
  if (location.empty() || version.empty()) return false;
  if (channelName == options->channelName && version == options->version) return false;
  // The location must be a folder the launcher may own before anything is done with it.
  if (!IsRemovableFolder(location)) {
    LOGE("last launcher location refused");
    return false;
  }
  // The version names one folder right inside the install folder, never the folder itself or one outside it.
  if (!IsPlainFileName(version)) {
    LOGE("last launcher version [%s] is no folder name", WideToUtf8(version).c_str());
    return false;
  }
  const std::wstring oldFolder = location + L"\\" + version;
  const std::wstring dataFile = GetUserDataDir(channelName) + L"\\data\\gameinfo.dat";
  if (IsFileExist(dataFile)) {
    CGameDataMgr& games = CGameDataMgr::GetInstance();
    if (games.init(dataFile)) {
      for (const GameInfo& game : games.GetGameInfos()) {
        std::wstring path = Utf8ToWide(game.installPath);
        ReplaceAll(path, L"/", L"\\");
        // A case-sensitive substring match after slashes become backslashes. A game at
        // "D:\App\1.2\games\x" keeps the old folder "D:\App\1.2".
        if (path.find(oldFolder) != std::wstring::npos) return false;
      }
    } else {
      // An unparsable data file does not stop the removal.
      LOGE("parse game info failed when delete last launcher.msg: %s", "the file cannot be read");
    }
  }
  return RemoveOwnedFolder(oldFolder);
}

void CInstallWnd::RunOnWindowThread(std::function<void()> task) {
  // A task posted before the window has a handle is dropped.
  if (m_hWnd != nullptr) DuiLib::CPaintManagerUI::PostTask(m_hWnd, std::move(task));
}

void CInstallWnd::UpdateDownloadProgress(int percent, double bytesPerSecond) {
  // The text comes from the flow's DownloadText, the same text the flow's progress callback shows.
  ShowDownloadProgress(percent, CInstallFlow::DownloadText(percent, bytesPerSecond));
}

void CInstallWnd::ShowDownloadProgress(int percent, const std::wstring& text) {
  // The text is copied into the task. The label and bar are looked up on each call, since neither
  // is cached.
  RunOnWindowThread([this, text, percent] {
    if (DuiLib::CControlUI* label = m_pm.FindControl(L"lbDownloadtext")) label->SetText(text.c_str());
    if (auto* bar = FindAs<DuiLib::CProgressUI>(m_pm, L"progressDownload", L"Progress"))
      bar->SetValue(percent);
  });
}
