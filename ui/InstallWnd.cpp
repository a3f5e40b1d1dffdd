#include "ui/InstallWnd.h"

#include <shlwapi.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwctype>
#include <thread>

#include "filelog/timber.h"
#include "json/njson_console.h"
#include "msgsource/msgsource.h"
#include "pulib/BackDoorMgr.h"
#include "pulib/DisplayUtils.h"
#include "pulib/FileUtils.h"
#include "pulib/GameDataMgr.h"
#include "pulib/LauncherPackMgr.h"
#include "pulib/Network.h"
#include "pulib/PathGuard.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"
#include "ui/InstallerRegistry.h"
#include "ui/LanguageText.h"
#include "ui/SelfMessage.h"

namespace {
constexpr UINT kIconResource = 110;
constexpr UINT kTimerPeriod = 300;
constexpr wchar_t kLauncherExe[] = L"Launcher.exe";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

enum Page { kStartPage = 0, kDownloadPage = 1, kInstallPage = 2, kFinishPage = 3 };

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

constexpr const char* kInstallSource = "orrindel_normal_install";
}  // namespace

CInstallWnd::CInstallWnd(ILauncherApp& app) : app(app) {}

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

CInstallWnd::~CInstallWnd() {
  installPath.clear();
  packagePath.clear();
}

LPCTSTR CInstallWnd::GetWindowClassName() const {
  static const std::wstring name = Utf8ToWide(app.GetAppName()) + L"Installer";
  return name.c_str();
}

DuiLib::CDuiString CInstallWnd::GetSkinXmlName() {
  return PULIB::GetOsVersionName() == "7" ? L"XML_INSTALL_WIN7" : L"XML_INSTALL";
}

LRESULT CInstallWnd::ResponseDefaultKeyEvent(WPARAM) { return 0; }

void CInstallWnd::InitWindow() {
  SetIcon(kIconResource);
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
  if (updateSource == 2) {
    if (boxAgreement != nullptr) boxAgreement->SetCheck(true, true);
    PostSelf(WM_START_INSTALL);
  }
  app.RunAsync([this] { RequestCountryCode(); });
}

void CInstallWnd::InitInstallInfo() {
  const std::shared_ptr<tagOptions> options = Options();
  destVersion = WideToUtf8(options->version);
  destVersionCode = options->versionCode;

  const std::wstring key = UninstallKey(options->channelName);
  installPath = ReadMachineString(key, L"InstallLocation");
  // A recorded location the guard refuses is taken as no previous install: nothing is written into it.
  if (!installPath.empty() && !IsUsableInstallFolder(installPath)) installPath.clear();
  if (!installPath.empty() && IsDiskExist(installPath)) {
    installed = true;
    PULIB::CRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    DWORD versionCode = 0;
    if (registry.ReadDword(key, L"VersionCode", versionCode, KEY_WOW64_64KEY) != ERROR_SUCCESS)
      versionCode = 0;
    const bool same = versionCode > 0 && versionCode >= static_cast<DWORD>(options->versionCode);
    if (btnInstall != nullptr) btnInstall->SetText(same ? L"INSTALL_RECOVER" : L"INSTALL_UPGRADE");
    updateSource = options->type == 1 ? 2 : 1;
  } else {
    installPath = PULIB::GetProgramFilesDir() + L"\\" + options->appTitle;
    if (!installPath.empty()) ApplyInstallPath(installPath);
    installed = false;
  }

  DuiLib::CControlUI* layoutCustom = m_pm.FindControl(L"layoutCustom");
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
  if (root.find(L'\\') == std::wstring::npos) return false;
  return PathFileExistsW(root.c_str()) != FALSE;
}

uint64_t CInstallWnd::FreeBytes(const std::wstring& root) {
  ULARGE_INTEGER free{};
  if (!GetDiskFreeSpaceExW(root.c_str(), nullptr, nullptr, &free)) return 0;
  return free.QuadPart;
}

std::wstring CInstallWnd::FormatSize(uint64_t n) {
  const double value = static_cast<double>(n);
  if (n > 1073741824ULL) return FormatWString(L"%.1fG", value / 1073741824.0);
  if (n > 1048576ULL) return FormatWString(L"%.1fMB", value / 1048576.0);
  if (n > 1024ULL) return FormatWString(L"%.1fKB", value / 1024.0);
  return FormatWString(L"%.1fBYTE", value);
}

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
  baseWidth = client.right - client.left;
  baseHeight = client.bottom - client.top;
  CenterWindow();
}

void CInstallWnd::OnClick(DuiLib::TNotifyUI& msg) {
  DuiLib::CControlUI* sender = msg.pSender;
  if (sender == nullptr) return;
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
  if (!CheckDiskSpace(current)) return;
  std::wstring start = GetParentDir(current);
  if (!IsDirExist(start)) start = GetUserProfileDir();
  const std::wstring chosen = SelectFolderDialog(m_hWnd, GetLangText(L"SELECT_INSTALL_PATH"), start);
  if (chosen.empty()) return;
  if (!IsUsableInstallFolder(AppendTitle(chosen, Options()->appTitle))) {
    AskMsgBox(L"INSTALL_CHKDIR_TIP", false, true);
    return;
  }
  if (CheckDiskSpace(chosen)) ApplyInstallPath(chosen);
}

LRESULT CInstallWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_COPYDATA: {
      // The child installer's progress: dwData 1, a 32-bit percentage.
      // Taken only while the child installer runs, and only from its process where the sender is known.
      const DWORD child = childProcessId.load();
      const DWORD sender = msgsource::SenderProcessId(m_hWnd, wParam);
      if (child == 0 || (sender != 0 && sender != child)) {
        LOGW("progress from process %lu refused", static_cast<unsigned long>(sender));
        return 0;
      }
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (data == nullptr || data->lpData == nullptr || data->dwData != 1 || data->cbData != 4) return 0;
      int32_t value = 0;
      std::memcpy(&value, data->lpData, sizeof(value));
      LOGD("receive progress %d.", value);
      RaiseProgress(value);
      return 0;
    }
    case WM_NCLBUTTONDBLCLK:
      return 0;
    case WM_SYSCOMMAND:
      if (wParam != SC_CLOSE) break;
      ShowWindow(true, true);
      OnCloseBtn();
      return 0;
    case WM_DPICHANGED:
      m_pm.SetDPI(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case WM_BRING_TO_FRONT:
      BringWindowToFront(m_hWnd);
      return 0;
    default:
      break;
  }
  return WindowImplBaseEx::HandleMessage(uMsg, wParam, lParam);
}

void CInstallWnd::PostSelf(UINT message) {
  const SelfMessageKey& key = GetSelfMessageKey();
  PostMessage(message, key.wParam, key.lParam);
}

bool CInstallWnd::IsAgreed() {
  if (boxAgreement == nullptr || boxAgreement->GetCheck()) return true;
  LOGW("install not started: the agreement is not ticked");
  return false;
}

LRESULT CInstallWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;
  if (uMsg >= WM_GOTO_START_PAGE && uMsg <= WM_EXIT_INSTALL && !IsSelfMessage(wParam, lParam)) {
    LOGW("window message %u from outside ignored", uMsg);
    return 0;
  }
  switch (uMsg) {
    case WM_TIMER: {
      if (wParam != TIMER_INSTALL_PROGRESS) break;
      // In download mode the finish waits for the child installer to end well; until then the page creeps
      // to 99 at most, whatever the child reports.
      const bool waiting = Options()->type == 2 && !childSucceeded.load();
      const int before = progress.load();
      if (before < (waiting ? 99 : 100)) ++progress;
      if (waiting)
        UpdateInstallProgress(99);
      else if (before < 100)
        UpdateInstallProgress();
      if (!waiting && progress.load() >= 100) OnInstallFinish();
      break;
    }
    case WM_GOTO_START_PAGE: {
      ShowPage(kStartPage);
      if (btnClose != nullptr) btnClose->SetEnabled(true);
      DuiLib::CControlUI* pane = m_pm.FindControl(L"layoutCustum");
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
      UpdateDownloadProgress(0, 0);
      ShowPage(kDownloadPage);
      app.RunAsync([this] { Download(); });
      break;
    case WM_START_INSTALL:
      if (!IsAgreed()) break;
      ResizeWindow(0);
      ShowPage(kInstallPage);
      if (btnClose != nullptr) btnClose->SetEnabled(false);
      ::SetTimer(m_hWnd, TIMER_INSTALL_PROGRESS, kTimerPeriod, nullptr);
      if (Options()->type == 2) {
        app.RunAsync([this] { Install(); });
      } else {
        app.FireEvent(L"btnInstall");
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
  const int value = std::min(progress.load(), ceiling);
  if (progressInstall != nullptr) progressInstall->SetValue(value);
  if (progressInfo != nullptr)
    progressInfo->SetText(FormatWString(L"%s %d%%", installingText.c_str(), value).c_str());
}

void CInstallWnd::RaiseProgress(int value) {
  int current = progress.load();
  while (value > current && !progress.compare_exchange_weak(current, value)) {
  }
}

void CInstallWnd::SetProgress(int value) {
  if (value <= 0 || value <= progress.load()) return;
  progress = value;
  UpdateInstallProgress();
}

void CInstallWnd::OnInstallBtn() {
  const std::shared_ptr<tagOptions> options = Options();
  const std::wstring key = UninstallKey(options->channelName);
  const std::wstring location = ReadMachineString(key, L"InstallLocation");
  const std::wstring version = ReadMachineString(key, L"LauncherVersion");
  if (!location.empty() && !version.empty() &&
      PULIB::IsProcessRunning(L"ZVX.exe", location + L"\\" + version)) {
    AskMsgBox(installed ? L"INSTALL_LAUNCHER_PROGRESS_RUNNING" : L"INSTALL_CHKRUN_OK", false, true);
    return;
  }
  if (boxAgreement != nullptr && !boxAgreement->GetCheck()) {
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
  if (!IsDirExist(installPath)) CreateDirectoryChain(installPath);
  PostSelf(options->type == 2 ? WM_START_DOWNLOAD : WM_START_INSTALL);
  ReportInstallEvent(InstallEventData::kStart, installed, destVersion, destVersionCode, updateSource);
}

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
  if (Options()->type == 0 && !installEnded) {
    LOGI("OnOpenBtn clicked fail,install not finished");
    return;
  }
  CloseMsgBoxes();
  ShowWindow(false, false);
  ReportInstallEvent(InstallEventData::kOpen, installed, destVersion, destVersionCode, updateSource);
  int error = 0;
  const HANDLE process = PULIB::RunProgram(installPath + L"\\" + kLauncherExe, nullptr, installPath.c_str(),
                                           true, L"Open", &error);
  if (process != nullptr) {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  } else {
    LOGE("open launcher failed.");
  }
  closing = true;
  StopDownloader();
  app.StopLauncher();
  ExitProcess(0);
}

void CInstallWnd::OnCloseBtn() {
  const int page = wizardTab != nullptr ? wizardTab->GetCurSel() : kStartPage;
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
  CloseMsgBoxes();
  ShowWindow(false, false);
  if (wizardTab != nullptr && wizardTab->GetCurSel() == kFinishPage) app.FireEvent(L"selfDelete");
  closing = true;
  StopDownloader();
  if (!PackagePath().empty()) {
    const std::wstring package = Utf8ToWide(PackagePath());
    for (const wchar_t* suffix : {L"", L".tmp", L".efdindex"}) DeleteFolderSilently(package + suffix);
  }
  app.StopLauncher();
  ExitProcess(0);
}

bool CInstallWnd::DeleteLastLauncher(const std::wstring& channelName) {
  const std::shared_ptr<tagOptions> options = Options();
  const std::wstring key = UninstallKey(options->channelName);
  const std::wstring location = ReadMachineString(key, L"InstallLocation");
  const std::wstring version = ReadMachineString(key, L"LauncherVersion");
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
        if (path.find(oldFolder) != std::wstring::npos) return false;
      }
    } else {
      LOGE("parse game info failed when delete last launcher.msg: %s", "the file cannot be read");
    }
  }
  return RemoveOwnedFolder(oldFolder);
}

std::string CInstallWnd::PackagePath() {
  std::lock_guard<std::mutex> guard(downloaderLock);
  return packagePath;
}

void CInstallWnd::StopDownloader() {
  std::shared_ptr<DOWNLOADER::Downloader> current;
  {
    std::lock_guard<std::mutex> guard(downloaderLock);
    current = downloader;
  }
  if (current) current->stop();
}

void CInstallWnd::RunOnWindowThread(std::function<void()> task) {
  if (m_hWnd != nullptr) DuiLib::CPaintManagerUI::PostTask(m_hWnd, std::move(task));
}

int CInstallWnd::AskFailure(const wchar_t* message, const wchar_t* cancelCaption) {
  return AskMsgBox(message, true, true, cancelCaption, L"RETRY");
}

void CInstallWnd::Download() {
  const std::shared_ptr<tagOptions> options = Options();
  // Without a work folder (no plain channel name) there is nowhere to put the package list.
  const bool haveWorkDir = !options->workDir.empty();
  const std::wstring tempDir = options->workDir + L"\\temp\\";
  if (haveWorkDir && !IsDirExist(tempDir)) CreateDirectoryChain(tempDir);
  const std::wstring listPathW = tempDir + L"launcherpack.json";
  const std::string listPath = WideToUtf8(listPathW);
  // The connectivity question needs COM on this worker.
  CoInitialize(nullptr);
  struct ComScope {
    ~ComScope() { CoUninitialize(); }
  } comScope;

  CBackDoorMgr& backDoor = CBackDoorMgr::GetInstance();
  const bool switchOn = backDoor.Load(GetExeDir() + L"\\envConfig.dat") && backDoor.IsOn();
  bool ok = !haveWorkDir ? false
            : switchOn   ? DownloadLauncherBackdoorVersionFile(
                               backDoor.GetListUrl(WideToUtf8(options->channelName)), listPath)
                       : DownloadLauncherFile(options->policyUrl + "launcherpack.json", listPath, nullptr,
                                              nullptr, false);
  CLauncherPackMgr& packMgr = CLauncherPackMgr::GetInstance();
  if (ok) ok = packMgr.Init(listPathW, switchOn);
  if (!ok) {
    LOGE("download launcher file failed.");
    const int answer = AskFailure(L"DOWNLOAD_FAILED_TIPS", L"REINSTALL");
    if (answer == 0)
      PostSelf(WM_GOTO_START_PAGE);
    else if (answer > 0)
      PostSelf(WM_START_DOWNLOAD);
    return;
  }
  if (closing) return;

  const std::string url = packMgr.download_url;
  const std::string md5 = packMgr.pack_md5;
  const std::string fileName = PULIB::GetFileNameFromUrl(url);
  {
    std::lock_guard<std::mutex> guard(downloaderLock);
    packagePath = fileName.empty() ? std::string() : WideToUtf8(installPath) + "\\" + fileName;
  }
  lastProgressTick = PULIB::GetTickMs();
  lastDownloadedBytes = -1;
  destVersion = packMgr.version;
  destVersionCode = packMgr.version_code;

  if (fileName.empty()) {
    // A URL without a plain file name never becomes a path.
    LOGE("package url has no file name: %s", url.c_str());
    ok = false;
  } else {
    ok = DownloadLauncherFile(
        url, PackagePath(), nullptr,
        [this](int64_t total, int64_t downloaded) { OnDownloadProgress(total, downloaded); }, true, md5);
  }
  if (!ok) {
    const int answer = AskFailure(L"DOWNLOAD_FAILED_TIPS", L"REINSTALL");
    if (answer == 0)
      RunOnWindowThread([this] { ShowPage(kStartPage); });
    else if (answer > 0)
      PostSelf(WM_START_DOWNLOAD);
    return;
  }
  if (closing) return;
  UpdateDownloadProgress(100, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  PostSelf(WM_START_INSTALL);
}

bool CInstallWnd::DownloadLauncherBackdoorVersionFile(const std::string& url, const std::string& filePath) {
  restclient::Response response;
  try {
    response = PULIB::HttpGet(url, 5);
  } catch (const std::exception& e) {
    LOGE("http get failed: %s", e.what());
    return false;
  }
  LOGI("download file finish. url: %s, result: %d.", url.c_str(), response.code);
  if (response.code != 200) return false;
  return PULIB::WriteFileCreatingDirs(Utf8ToWide(filePath), response.body.data(), response.body.size());
}

bool CInstallWnd::DownloadLauncherFile(const std::string& url, const std::string& filePath,
                                       DOWNLOADER::ResultCallback onResult,
                                       DOWNLOADER::ProgressCallback onProgress, bool package,
                                       const std::string& md5) {
  // The package list comes only over verified TLS; the package may come from any host of the region, since
  // the list's digest checks it.
  const std::vector<std::string> hosts =
      package ? Options()->staticHosts : PULIB::HttpsHosts(Options()->staticHosts);
  std::string current = url;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const DOWNLOADER::Result result =
        StartDownloader(current, filePath, onResult, onProgress, package, md5).get();
    LOGI("download launcher file finish.url: %s, retryCount: %d, code: %d", url.c_str(), attempt,
         static_cast<int>(result));
    if (result == DOWNLOADER::SUCCESSED || result == DOWNLOADER::CANCELED) return true;
    if (result == DOWNLOADER::FETCH_FILE_INFO_FAILED || result == DOWNLOADER::SLICE_DOWNLOAD_FAILED) {
      if (!PULIB::IsNetworkConnected()) {
        LOGE("network is not connetion.");
        return false;
      }
      // Without static hosts the same URL is tried again.
      if (!hosts.empty())
        current = PULIB::ReplaceUrlHost(current, hosts[static_cast<size_t>(attempt) % hosts.size()]);
    }
  }
  return false;
}

std::shared_future<DOWNLOADER::Result> CInstallWnd::StartDownloader(const std::string& url,
                                                                    const std::string& filePath,
                                                                    DOWNLOADER::ResultCallback onResult,
                                                                    DOWNLOADER::ProgressCallback onProgress,
                                                                    bool package, const std::string& md5) {
  std::shared_ptr<DOWNLOADER::Downloader> previous;
  {
    std::lock_guard<std::mutex> guard(downloaderLock);
    previous = std::move(downloader);
  }
  if (previous) previous->stop();
  previous.reset();

  auto next = std::make_shared<DOWNLOADER::Downloader>();
  next->setVerboseOutput([this](const std::string& line) { DownloadLogOutput(line, false); });
  next->setErrorOutput([this](const std::string& line) { DownloadLogOutput(line, true); });
  if (package)
    next->setSlicePolicy(DOWNLOADER::FIXED_SLICE_COUNT, 1);
  else
    next->setSlicePolicy(DOWNLOADER::SINGLE_STREAM, 1);
  next->setDiskCacheSize(1024);
  next->setDohUrlList(app.GetDohUrls());
  // Downloaded code is kept only when it matches the digest that the package list gives.
  if (!md5.empty()) next->setHashVerifyPolicy(DOWNLOADER::ALWAYS_VERIFY, DOWNLOADER::HASH_MD5, md5);
  // Started under the lock: a closing window either finds this run to stop or has set closing before.
  std::lock_guard<std::mutex> guard(downloaderLock);
  downloader = next;
  if (closing) return std::async(std::launch::deferred, [] { return DOWNLOADER::CANCELED; }).share();
  return next->start(url, filePath, std::move(onResult), std::move(onProgress), nullptr);
}

void CInstallWnd::DownloadLogOutput(const std::string& line, bool error) {
  if (error)
    LOGE("%s", line.c_str());
  else
    LOGV("%s", line.c_str());
}

void CInstallWnd::OnDownloadProgress(int64_t total, int64_t downloaded) {
  if (total <= 0) return;
  int percent = static_cast<int>(static_cast<float>(downloaded) / static_cast<float>(total) * 100.0f);
  percent = std::min(100, std::max(1, percent));
  const int64_t now = PULIB::GetTickMs();
  if (lastDownloadedBytes < 0) {
    std::lock_guard<std::mutex> guard(downloaderLock);
    lastDownloadedBytes = downloader ? downloader->getLastDownloadedSize() : 0;
  }
  if (now - lastProgressTick < 1000) return;
  const double speed = static_cast<double>(downloaded - lastDownloadedBytes) * 1000.0 /
                       static_cast<double>(now - lastProgressTick);
  lastProgressTick = now;
  lastDownloadedBytes = downloaded;
  UpdateDownloadProgress(percent, speed);
}

std::wstring CInstallWnd::FormatSpeed(double speed) {
  if (speed <= 0) return L"0KB/S";
  if (speed > 1073741824.0) return FormatWString(L"%.2f%s", speed / 1073741824.0, L"GB/S");
  if (speed > 1048576.0) return FormatWString(L"%.2f%s", speed / 1048576.0, L"MB/S");
  if (speed > 1024.0) return FormatWString(L"%.2f%s", speed / 1024.0, L"KB/S");
  return FormatWString(L"%.2f%s", speed, L"BYTE/S");
}

void CInstallWnd::UpdateDownloadProgress(int percent, double speed) {
  const std::wstring text = FormatWString(L"%s %d%% (%s)", GetLangText(L"DOWNLOADING").c_str(), percent,
                                          FormatSpeed(speed).c_str());
  RunOnWindowThread([this, text, percent] {
    if (DuiLib::CControlUI* label = m_pm.FindControl(L"lbDownloadtext")) label->SetText(text.c_str());
    if (auto* bar = FindAs<DuiLib::CProgressUI>(m_pm, L"progressDownload", L"Progress"))
      bar->SetValue(percent);
  });
}

std::wstring CInstallWnd::BuildInstallParams(const std::wstring& folder, HWND hwnd) {
  // A trailing backslash would escape the closing quote.
  std::wstring path = folder;
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  const int32_t handle = static_cast<int32_t>(reinterpret_cast<uintptr_t>(hwnd));
  return FormatWString(L"--silent=1  --source=downloader  --install_path=\"%s\" --updater_hwnd=%s",
                       path.c_str(), std::to_wstring(handle).c_str());
}

void CInstallWnd::Install() {
  const std::wstring params = BuildInstallParams(installPath, m_hWnd);
  const std::wstring package = Utf8ToWide(PackagePath());
  WLOGI(L"run package file: %s, params: %s", package.c_str(), params.c_str());
  int error = 0;
  bool started = false;
  bool succeeded = false;
  DWORD exitCode = STILL_ACTIVE;
  if (!package.empty() && IsFileExistByFind(package)) {
    const HANDLE process = PULIB::RunProgram(package, params.c_str(), nullptr, true, L"Open", &error);
    if (process != nullptr && process != INVALID_HANDLE_VALUE) {
      started = true;
      childProcessId = GetProcessId(process);
      WaitForSingleObject(process, INFINITE);
      childProcessId = 0;
      // Only a child that ended with 0 installed the launcher; a code that cannot be read is no success.
      if (!GetExitCodeProcess(process, &exitCode)) exitCode = STILL_ACTIVE;
      succeeded = exitCode == 0;
      CloseHandle(process);
    }
  } else {
    LOGI("run install process failed.file not exist.");
  }
  if (!succeeded) {
    const HWND hwnd = m_hWnd;
    RunOnWindowThread([hwnd] { ::KillTimer(hwnd, TIMER_INSTALL_PROGRESS); });
    std::string reason;
    if (started) {
      LOGE("install process failed.exit code : %lu", static_cast<unsigned long>(exitCode));
      reason = "install process exit code: " + std::to_string(exitCode);
    } else {
      LOGI("run install process failed.code : %ld", static_cast<long>(error));
      reason = "run install process failed.code : " + std::to_string(error);
    }
    ReportInstallEvent(InstallEventData::kFinish, installed, destVersion, destVersionCode, updateSource, -1,
                       reason);
    const int answer = AskFailure(L"INSTALL_FAILED_TIPS", L"EXIT_INSTALL");
    if (answer == 1)
      PostSelf(WM_START_INSTALL);
    else if (answer == 0)
      PostSelf(WM_EXIT_INSTALL);
    return;
  }
  // The child's end brings 100; from now on the timer's next tick shows the finish page.
  RaiseProgress(100);
  childSucceeded = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

std::string CInstallWnd::FetchCountryCode(const std::string& url) {
  for (int attempt = 1; attempt <= 2; ++attempt) {
    restclient::Response response;
    try {
      response = PULIB::HttpGet(url, 3);
    } catch (const std::exception&) {
      response.code = -1;
    }
    if (response.code != 200) {
      LOGE("user country config response failed.policy_url: %s, code: %d, retry_count: %d. ", url.c_str(),
           response.code, attempt);
      continue;
    }
    const nlohmann::json root = json_from_str(response.body);
    if (root.is_null()) {
      LOGE("user country config is null.");
      continue;
    }
    try {
      // A number truncated to int (true and false count as 1 and 0); one out of range is no 200.
      const double number = root.at("code").is_boolean() ? (root.at("code").get<bool>() ? 1 : 0)
                                                         : root.at("code").get<double>();
      const int code = number > -2147483648.0 && number < 2147483648.0 ? static_cast<int>(number) : -1;
      if (code != 200) {
        LOGE("user country config response failed.code: %d", code);
        continue;
      }
      if (!root.contains("data")) {
        LOGE("user country config response failed.data is null.");
        continue;
      }
      const nlohmann::json& data = root.at("data");
      if (!data.is_object() || !data.contains("country_code")) {
        LOGE("user country config response failed.country_code is null.");
        continue;
      }
      std::string country = data.at("country_code").get<std::string>();
      for (char& c : country)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return country;
    } catch (const std::exception& e) {
      LOGE("get user country failed.error: %s", e.what());
    }
  }
  return std::string();
}

void CInstallWnd::RequestCountryCode() {
  const std::string country = FetchCountryCode(app.GetCountryCodeUrl());
  if (!country.empty()) app.SetCountryCode(country);
}
