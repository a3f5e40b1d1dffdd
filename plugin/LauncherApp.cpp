/*
 * Keeps the one application object an installer script drives through the plug-in's exports. Init
 * must run first: it fills the shared options, opens the log, loads the skin and start-up data,
 * sets up telemetry for any type other than 1, and picks the UI language. ShowInstallWnd or
 * ShowUninstallWnd then claims a named mutex per channel, exiting when another instance holds it,
 * and creates the window, whose loop RunInstallWnd or RunUninstallWnd runs. FireEvent runs
 * registered script functions and records the callback's thread and depth, so
 * RunWhileWindowsAnswer and LetWindowsAnswer can keep windows painting during long work.
 * StopLauncher tears down message boxes, telemetry, mutexes, the pool and the log.
 */
#include "plugin/LauncherApp.h"

// The Win32 headers in the order they need.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <climits>
#include <cstdint>
#include <exception>
#include <regex>
#include <stdexcept>
#include <thread>

#include "duilib/duilib.h"
#include "filelog/file_tree.h"
#include "filelog/timber.h"
#include "native/native.h"
#include "nsis/plugin.h"
#include "plugin/HostLists.h"
#include "plugin/LauncherInitMgr.h"
#include "plugin/track/InstallGuid.h"
#include "plugin/track/ServerUrls.h"
#include "plugin/track/TrackEvents.h"
#include "plugin/track/TrackMgr.h"
#include "pulib/DisplayUtils.h"
#include "pulib/FileUtils.h"
#include "pulib/GameEnvConfigMgr.h"
#include "pulib/GidMgr.h"
#include "pulib/Network.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"
#include "ui/BannerLayoutUI.h"
#include "ui/InstallWnd.h"
#include "ui/InstallerRegistry.h"
#include "ui/LanguageText.h"
#include "ui/MsgBoxHost.h"
#include "ui/UninstallWnd.h"

namespace {
// The channel's key of its stored UI language and gid (HKEY_CURRENT_USER, 64-bit view).
std::wstring LanguageKey(const std::wstring& channelName) {
  return L"SOFTWARE\\Microsoft\\corvane\\" + channelName;
}

// The progress window handle: signed decimal 64-bit text (leading white space, a sign, digits up to the first
// other character); the low 32 bits are the handle. On failure `error` names the reason.
bool ParseWindowHandle(const std::wstring& text, HWND& hwnd, std::string& error) {
  // Example: "4294967297" parses to 0x100000001, and the cast to DWORD keeps 1 as the handle; "-1"
  // becomes 0xFFFFFFFF.
  int64_t value = 0;
  if (!ParseInt64(text, value, error)) return false;
  hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<DWORD>(value)));
  return true;
}

// The name as literal text of an ECMAScript pattern.
std::wstring EscapeForRegex(const std::wstring& text) {
  // Each of these characters gets a backslash in front. Example: "Game (1)" becomes "Game \(1\)",
  // while the space is left as it is.
  static const std::wstring kSpecial = L"\\^$.|?*+()[]{}/";
  std::wstring out;
  out.reserve(text.size() * 2);
  for (wchar_t c : text) {
    if (kSpecial.find(c) != std::wstring::npos) out += L'\\';
    out += c;
  }
  return out;
}

// Decimal digits as an int; false when the value would not leave room for index + 1.
bool ParseIndex(const std::wstring& digits, int& value) {
  long long v = 0;
  for (wchar_t c : digits) {
    v = v * 10 + (c - L'0');
    // The check runs after each digit, so a long run of digits fails early. Example: "2147483647"
    // equals INT_MAX and is rejected, because index + 1 would overflow.
    if (v >= INT_MAX) return false;
  }
  value = static_cast<int>(v);
  return true;
}
}  // namespace

CLauncherApp& CLauncherApp::GetInstance() {
  // A function-local static: it is built on the first call, from DllMain at process attach, and
  // the same object serves every later export.
  static CLauncherApp instance;
  return instance;
}

CLauncherApp::CLauncherApp()
    : m_threadPool(std::make_shared<PULIB::CThreadPool>()), m_options(std::make_shared<tagOptions>()) {
  // Two workers start at construction; nothing waits for them here, which DllMain relies on under
  // the loader's lock.
  m_threadPool->Start(2);
}

CLauncherApp::~CLauncherApp() {
  if (native::ProcessEnding()) {
    // Destroyed at the library's unload while the process ends: the workers are gone, perhaps one inside the
    // pool's lock or its wake-up, so the pool is kept for good, neither stopped nor destroyed.
    new std::shared_ptr<PULIB::CThreadPool>(std::move(m_threadPool));
  }
  try {
    if (m_threadPool) m_threadPool->Stop(false);
  } catch (...) {
    // Destroyed on a worker: nothing more can be done at unload.
  }
  m_options.reset();
  m_threadPool.reset();
  m_events.clear();
  m_uninstallWnd.reset();
  m_installWnd.reset();
  m_language.clear();
}

void CLauncherApp::Init(const std::wstring& channelName, const std::wstring& version, int versionCode,
                        const std::wstring& appTitle, int type, const std::wstring& gid,
                        const std::wstring& gameId, const std::wstring& subChannelName,
                        const std::wstring& envId, const std::wstring& hwndText) {
  m_options->channelName = channelName;
  m_options->version = version;
  m_options->versionCode = versionCode;
  m_options->appTitle = appTitle;
  m_options->type = type;

  // A handle text that does not parse leaves the handle 0; start-up goes on and logs it once the log is open.
  std::string hwndError;
  if (!hwndText.empty() && !ParseWindowHandle(hwndText, m_options->hwnd, hwndError))
    m_options->hwnd = nullptr;

  // The work folder is set before InitLogger, which places the log under it.
  m_options->workDir = GetUserDataDir(channelName);

  InitLogger();
  LOGI("channelName[%s], version[%s], type[%d], gid[%s], hwnd[%s]", WideToUtf8(channelName).c_str(),
       WideToUtf8(version).c_str(), type, WideToUtf8(gid).c_str(), WideToUtf8(hwndText).c_str());
  if (!hwndError.empty())
    LOGE("progress window handle [%s] ignored: %s", WideToUtf8(hwndText).c_str(), hwndError.c_str());

  // Both managers take the script's ids before the skin and start-up data load.
  CGidMgr::GetInstance().Init(versionCode, gid, gameId, subChannelName);
  CGameEnvConfigMgr::GetInstance().Init(envId, gameId, channelName);

  // The skin must be loaded before CLauncherInitMgr::Load, which reads its start-up data from the
  // skin.
  InitResource();
  CLauncherInitMgr::GetInstance().Load();  // the start-up data from the skin
  // Type 1 skips the install GUID, server selection and telemetry setup; StopLauncher skips the
  // matching teardown for the same type.
  if (type != 1) {
    ReadInstallGuid();
    SelectServerUrls();
    InitTrack();
  }
  // InitLanguage needs the language list and default locale that Load filled in.
  InitLanguage();
  // The chosen language's texts into the toolkit's text table; a language without a file loads nothing.
  if (!LoadLanguageTexts(m_language)) LOGE("no language texts for [%s]", WideToUtf8(m_language).c_str());
}

void CLauncherApp::InitTrack() {
  const std::wstring key = UninstallKey(m_options->channelName);
  const std::string displayVersion =
      WideToUtf8(PULIB::ReadRegistryText(HKEY_LOCAL_MACHINE, key, L"DisplayVersion"));
  DWORD versionCode = 0;
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  // A missing value or a failed read reports version code 0.
  if (registry.ReadDword(key, L"VersionCode", versionCode, KEY_WOW64_64KEY) != ERROR_SUCCESS) versionCode = 0;

  const CLauncherInitMgr& init = CLauncherInitMgr::GetInstance();
  const std::string& gid = CGidMgr::GetInstance().gid;
  VKS_TRACK_DELEGATE::CommonEventExtraHeader extra;
  extra.sdk_env = init.env;
  extra.sdk_region = init.region;
  extra.app_version = displayVersion;
  extra.gid = gid;
  extra.lang = WideToUtf8(m_language);
  extra.idfa = ReadInstallGuid();
  extra.sdk_hosts = GetServerUrlList();
  // Without a work folder the telemetry store goes nowhere.
  if (!m_options->workDir.empty()) {
    // The telemetry store sits under "<work folder>\alilog\nsis" and is created on first use.
    const std::wstring logRoot = m_options->workDir + L"\\alilog\\nsis";
    if (!IsDirExist(logRoot)) CreateDirectoryChain(logRoot);
    extra.persistentRootPath = WideToUtf8(logRoot);
  }

  VKS_TRACK_DELEGATE::LauncherEventHeader launcher;
  launcher.channel_name = WideToUtf8(m_options->channelName);
  launcher.app_version = displayVersion;
  launcher.app_version_code = versionCode;
  // Any environment other than "prod" is reported as phase "2".
  launcher.app_phase = init.env == "prod" ? "1" : "2";
  // An unknown region leaves sdk_region at the header's default.
  if (const Region* region = FindRegion(init.region)) launcher.sdk_region = region->sdkRegion;
  launcher.gid = gid;
  TrackMgr::GetInstance().Init(extra, launcher);
}

void CLauncherApp::InitResource() {
  CoInitialize(nullptr);
  DuiLib::CPaintManagerUI::SetInstance(m_hModule);
  DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_ZIPRESOURCE);
  DuiLib::CBannerLayoutUI::Register();
  // The toolkit asks for the UI language through this callback, which initializes it on first use.
  SetUiLanguageSource([] { return CLauncherApp::GetInstance().GetLanguage(); });

  const HMODULE module = DuiLib::CPaintManagerUI::GetInstance();
  // The skin is a ZIP resource of the module handed to the toolkit as its instance.
  const HRSRC resource = FindResourceW(module, L"IDR_ZIPRES", L"ZIPRES");
  if (resource == nullptr) return;  // no skin: nothing is reported
  const HGLOBAL loaded = LoadResource(module, resource);
  const DWORD size = SizeofResource(module, resource);
  void* data = LockResource(loaded);
  // A zero size or a failed lock leaves the toolkit without a skin, again without a report.
  if (size != 0 && data != nullptr) {
    DuiLib::CPaintManagerUI::SetResourceZip(data, size, nullptr);
    DuiLib::CResourceManager::GetInstance()->LoadResource(L"res.xml", nullptr);
  }
  FreeResource(loaded);
}

std::string CLauncherApp::GetLanguage() {
  // Initializes the language on first call, so the callback can run before Init reaches
  // InitLanguage.
  if (m_language.empty()) InitLanguage();
  return WideToUtf8(m_language);
}

void CLauncherApp::InitLanguage() {
  m_language = ReadLanguageFromRegistry();
  // Fallback when the stored, system and start-up defaults are all empty.
  if (m_language.empty()) m_language = L"zh_CN";
}

// Precedence: the channel's stored "lang", then the system UI language if it is offered, then the
// start-up record's "local".
std::wstring CLauncherApp::ReadLanguageFromRegistry() {
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  std::wstring language;
  DWORD type = 0;
  registry.ReadString(LanguageKey(m_options->channelName), L"lang", language, type,
                      KEY_READ | KEY_WOW64_64KEY);
  if (!language.empty()) return language;

  const CLauncherInitMgr& init = CLauncherInitMgr::GetInstance();
  std::wstring system;
  if (GetUiLanguageCode(system)) {
    // With no language list in the start-up data, a system language counts as offered when the
    // skin has an XML file for it.
    if (init.language_list.empty()) {
      if (DuiLib::CResourceManager::GetInstance()->GetXmlPath(system.c_str()) != nullptr) return system;
    } else {
      const std::string code = WideToUtf8(system);
      // Example: system "en_US" with "en_US" in the list returns it; a system language not in the
      // list falls through to init.local.
      for (const auto& offered : init.language_list)
        if (offered.first == code) return system;
    }
  }
  return Utf8ToWide(init.local);
}

void CLauncherApp::SaveLanguage() {
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  const LSTATUS status =
      registry.WriteString(LanguageKey(m_options->channelName), L"lang", m_language, REG_SZ, KEY_WOW64_64KEY);
  if (status != ERROR_SUCCESS) LOGE("save language failed, error: %d", static_cast<int>(status));
}

void CLauncherApp::InitLogger() {
  auto tree = std::make_shared<timber::FileTree>("info");
  // Verbose is set even when no file tree is planted below.
  timber::Forest::Instance().setMinPriority(timber::kVerbose);
  if (m_options->workDir.empty()) return;  // no work folder (no plain channel name): the log goes nowhere
  const std::wstring logDir = m_options->workDir + L"\\log";
  if (!IsDirExist(logDir)) CreateDirectoryChain(logDir);
  // Files go into the log folder with the prefix "nsis_".
  tree->setLogDirPath(WideToUtf8(logDir) + "//", "nsis_");
  timber::plant(tree, "file-tree");
}

std::wstring CLauncherApp::MutexName(const wchar_t* suffix) const {
  // Example: channel "ch", app name "App" and suffix "_install_mutex" give "chApp_install_mutex".
  // StopLauncher builds the same names.
  return m_options->channelName + Utf8ToWide(CLauncherInitMgr::GetInstance().app_name) + suffix;
}

void CLauncherApp::CheckSingleInstance(const std::wstring& mutexName, const std::wstring& windowClass) {
  // The handle stays open (and the mutex owned) until the process ends.
  CreateMutexW(nullptr, TRUE, mutexName.c_str());
  // Any other outcome, including a failed create, lets this process go on as the only instance.
  if (GetLastError() != ERROR_ALREADY_EXISTS) return;
  const HWND running = FindWindowW(windowClass.c_str(), nullptr);
  if (IsWindow(running)) {
    // The user just started this process, so it may take the foreground; the running one, in the
    // background, may not unless this one lends it the right first.
    DWORD runningProcess = 0;
    if (GetWindowThreadProcessId(running, &runningProcess) != 0 && runningProcess != 0)
      AllowSetForegroundWindow(runningProcess);
    // The running window handles WM_BRING_TO_FRONT itself; the post does not wait for it.
    PostMessageW(running, WM_BRING_TO_FRONT, 0, 0);
  }
  // This process tears down its telemetry, pool and log, then exits without returning to the
  // caller.
  StopLauncher();
  ExitProcess(0);
}

void CLauncherApp::InitPolicyConfig() {
  const CLauncherInitMgr& init = CLauncherInitMgr::GetInstance();
  // An unknown region keeps whatever staticHosts already holds.
  if (const Region* region = FindRegion(init.region)) m_options->staticHosts = *region->staticHosts;
  if (PULIB::FirstHttpsHost(m_options->staticHosts).empty()) {
    // No host to build on: no package list can be fetched.
    m_options->policyUrl.clear();
    LOGE("no static hosts for region [%s]", init.region.c_str());
    return;
  }
  // "uat" maps to "d/uat", "dev" to "d", and every other environment to "p".
  const char* envPath = init.env == "uat" ? "d/uat" : init.env == "dev" ? "d" : "p";
  // The package list decides what code runs: its base is the region's first https host.
  m_options->policyUrl = PULIB::FirstHttpsHost(m_options->staticHosts) + "/" + envPath +
                         "/pcsdk/platform/launcher/dynamic/" + init.channel_name + "/";
  LOGI("dynamic policy url:%s", m_options->policyUrl.c_str());
}

bool CLauncherApp::ShowInstallWnd() {
  const std::wstring windowClass = Utf8ToWide(CLauncherInitMgr::GetInstance().app_name) + L"Installer";
  // May end the process when another installer of this channel runs, so nothing below runs then.
  CheckSingleInstance(MutexName(L"_install_mutex"), windowClass);
  // The window object is created once and reused by later calls.
  if (!m_installWnd) m_installWnd = std::make_shared<CInstallWnd>(*this);
  // The policy URL is set before the window is created.
  InitPolicyConfig();
  m_installWnd->Create(nullptr, m_options->appTitle.c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                       WS_EX_APPWINDOW | WS_EX_STATICEDGE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                       CW_USEDEFAULT);
  m_installWnd->GetPaintManager()->SetDPI(DuiLib::CDPI::GetMainMonitorDPI());
  m_installWnd->ShowWindow(true, true);
  // The first paint lays the window out and records its base size before any input is taken.
  ::UpdateWindow(m_installWnd->GetHWND());
  return true;
}

bool CLauncherApp::ShowUninstallWnd() {
  const std::wstring windowClass = Utf8ToWide(CLauncherInitMgr::GetInstance().app_name) + L"Uninstaller";
  // Uses its own mutex name, so installer and uninstaller instances are checked separately.
  CheckSingleInstance(MutexName(L"_uninstall_mutex"), windowClass);
  if (!m_uninstallWnd) m_uninstallWnd = std::make_shared<CUninstallWnd>(*this);
  m_uninstallWnd->Create(nullptr, m_options->appTitle.c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                         WS_EX_APPWINDOW | WS_EX_STATICEDGE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT);
  m_uninstallWnd->ShowWindow(true, true);
  // The first paint lays the window out and records its base size before any input is taken.
  ::UpdateWindow(m_uninstallWnd->GetHWND());
  return true;
}

// Precondition: ShowInstallWnd has created the window; an empty pointer is not checked here.
void CLauncherApp::RunInstallWnd() { RunWindow(*m_installWnd); }

void CLauncherApp::RunUninstallWnd() { RunWindow(*m_uninstallWnd); }

void CLauncherApp::RunWindow(CInstallerWindow& window) {
  // Exceptions from the loop are logged and not thrown, so LeaveAfterMessageLoop always runs.
  try {
    DuiLib::CPaintManagerUI::MessageLoop(window.GetHWND());
  } catch (const std::exception& e) {
    LOGE("window message loop failed: %s", e.what());
  } catch (...) {
    LOGE("window message loop failed");
  }
  window.LeaveAfterMessageLoop();
}

std::wstring CLauncherApp::GetText(const std::wstring& key) const { return GetLangText(key); }

std::wstring CLauncherApp::GetInstallPath() const {
  // Empty until the install window exists.
  return m_installWnd ? m_installWnd->GetInstallPath() : std::wstring();
}

bool CLauncherApp::IsUpdateLauncher() const { return m_installWnd && m_installWnd->IsInstalled(); }

// Registering a name again replaces its address.
void CLauncherApp::RegisterEvent(const std::wstring& name, int address) { m_events[name] = address; }

void CLauncherApp::FireEvent(const std::wstring& name) {
  if (m_events.empty()) return;
  const auto it = m_events.find(name);
  if (it == m_events.end()) return;
  // Without the installer's extra parameters or its code-segment call, the event is dropped
  // without a log.
  if (g_extraParameters == nullptr || g_extraParameters->ExecuteCodeSegment == nullptr) return;
  const DWORD thread = GetCurrentThreadId();
  // The outer thread is saved so a nested FireEvent restores it on return.
  const DWORD outerThread = m_callbackThread;
  ++m_callbackDepth;
  m_callbackThread = thread;
  // The guard restores depth and thread even when the script call throws.
  struct Done {
    CLauncherApp& app;
    DWORD outerThread;
    ~Done() {
      --app.m_callbackDepth;
      app.m_callbackThread = outerThread;
    }
  } done{*this, outerThread};
  // The stored address is one above the code-segment index that ExecuteCodeSegment takes,
  // following the installer's function-address convention.
  g_extraParameters->ExecuteCodeSegment(it->second - 1, nullptr);
}

void CLauncherApp::LetWindowsAnswer() {
  // Pumps only inside a script callback and only on that callback's thread; anywhere else it does
  // nothing.
  if (m_callbackDepth > 0 && m_callbackThread == GetCurrentThreadId())
    DuiLib::CPaintManagerUI::PumpMessages();
}

bool CLauncherApp::RunWhileWindowsAnswer(const std::function<bool()>& work) {
  // Outside a callback, or on another thread, the work runs inline on the calling thread.
  if (m_callbackDepth == 0 || m_callbackThread != GetCurrentThreadId()) return work();
  // A manual-reset event, so the wait below sees it once it is set.
  const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (done == nullptr) throw std::runtime_error("no event for the work's end");
  bool result = false;
  std::exception_ptr failure;
  std::thread worker;
  try {
    worker = std::thread([&] {
      // The work may call the shell, which wants its thread in an apartment.
      const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      try {
        result = work();
      } catch (...) {
        failure = std::current_exception();
      }
      if (SUCCEEDED(com)) CoUninitialize();
      SetEvent(done);
    });
  } catch (...) {
    CloseHandle(done);
    throw;
  }
  // The callback thread keeps dispatching window messages until the worker sets the event, so the
  // windows stay responsive.
  DuiLib::CPaintManagerUI::WaitWithMessages(done, INFINITE);
  // Joined before the locals the worker captured by reference go out of scope.
  worker.join();
  CloseHandle(done);
  // An exception from the work is rethrown on the calling thread.
  if (failure) std::rethrow_exception(failure);
  return result;
}

void CLauncherApp::RunAsync(const std::function<void()>& task) {
  // After the pool is reset, tasks are dropped.
  if (!m_threadPool) return;
  m_threadPool->Enqueue([task]() {
    // Exceptions are logged inside the task, so none leaves a worker thread.
    try {
      task();
    } catch (const std::exception& e) {
      LOGE("async task failed: %s", e.what());
    } catch (...) {
      LOGE("async task failed");
    }
  });
}

void CLauncherApp::SetProgressValue(int value) {
  // Progress only rises: a value at or below the current one is ignored. Example: 40 after 50
  // changes nothing.
  if (m_progress.load() >= value) return;
  m_progress.exchange(value);
  const int progress = m_progress.load();
  if (m_installWnd) m_installWnd->SetProgress(progress);
  if (m_uninstallWnd) m_uninstallWnd->SetProgress(progress);
  // Every rise is forwarded to both windows that exist and to the external progress window.
  NotifyInstallProgress(progress);
}

void CLauncherApp::NotifyInstallProgress(int value) {
  const HWND target = m_options->hwnd;
  if (target == nullptr) return;
  LOGI("notifyInstallProgress progress: %d", value);
  int32_t progress = value;
  COPYDATASTRUCT data{};
  // The receiver gets tag 1 and a 4-byte signed progress value.
  data.dwData = 1;
  data.cbData = sizeof progress;
  data.lpData = &progress;
  // Cleared first so the code logged on failure comes from this send.
  SetLastError(ERROR_SUCCESS);
  DWORD_PTR answer = 0;
  // Waits at most 200 ms and gives up on a hung receiver, so a stalled receiver does not block the
  // installer for long.
  if (SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(target),
                          reinterpret_cast<LPARAM>(&data), SMTO_BLOCK | SMTO_ABORTIFHUNG, 200, &answer) == 0)
    LOGE("notifyInstallProgress fail,error: %d", static_cast<int>(GetLastError()));
}

void CLauncherApp::NotifyInstallEnd(int value) {
  if (m_installWnd) m_installWnd->NotifyInstallEnd(value);
}

bool CLauncherApp::DeleteLastLauncher(const std::wstring& channelName) {
  if (channelName.empty() || !m_installWnd) return false;
  // The lambda copies the shared pointer to keep the window alive. It takes channelName by
  // reference, which is safe because RunWhileWindowsAnswer returns only after the work ends.
  return RunWhileWindowsAnswer(
      [window = m_installWnd, &channelName] { return window->DeleteLastLauncher(channelName); });
}

bool CLauncherApp::DeleteGameResource(const std::wstring& channelName) {
  // Runs only when the user chose to delete the game; otherwise it returns false and deletes
  // nothing.
  if (channelName.empty() || !m_uninstallWnd || !m_uninstallWnd->IsDeleteGame()) return false;
  return RunWhileWindowsAnswer(
      [window = m_uninstallWnd, &channelName] { return window->DeleteGameResource(channelName); });
}

bool CLauncherApp::DeleteUserData(const std::wstring& channelName) {
  // Runs only when the user chose to delete user data.
  if (channelName.empty() || !m_uninstallWnd || !m_uninstallWnd->IsDeleteUserData()) return false;
  return RunWhileWindowsAnswer(
      [window = m_uninstallWnd, &channelName] { return window->DeleteUserData(channelName); });
}

bool CLauncherApp::DeleteLauncherResource(const std::wstring& channelName, const std::wstring& folder) {
  if (!m_uninstallWnd) return false;
  return RunWhileWindowsAnswer([window = m_uninstallWnd, &channelName, &folder] {
    return window->DeleteLauncherResource(channelName, folder);
  });
}

void CLauncherApp::CreateGameConfFile(const std::wstring& folder) {
  CGameEnvConfigMgr& config = CGameEnvConfigMgr::GetInstance();
  // No file without an environment id and a positive game id.
  if (config.env_id.empty() || config.game_id <= 0) return;
  // Example: game id 1001 gives "<folder>\1001_conf.dat".
  const std::wstring file = folder + L"\\" + std::to_wstring(config.game_id) + L"_conf.dat";
  if (!IsDirExist(folder)) CreateDirectoryChain(folder);
  if (!config.writeFile(file, true)) LOGE("write default env to file:%s failed", WideToUtf8(file).c_str());
}

void CLauncherApp::CreateGidFile(const std::wstring& folder) {
  CGidMgr& gidMgr = CGidMgr::GetInstance();
  // The gid is also stored beside the language under the channel's key.
  if (!gidMgr.gid.empty()) {
    PULIB::CRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    registry.WriteString(LanguageKey(m_options->channelName), L"gid", Utf8ToWide(gidMgr.gid), REG_SZ,
                         KEY_WOW64_64KEY);
  }
  // The file is skipped only when the game id is not positive and both the gid and the sub-channel
  // name are empty.
  if (gidMgr.game_id <= 0 && gidMgr.gid.empty() && gidMgr.sub_channel_name.empty()) return;
  const std::wstring path = folder + L"\\gid.dat";
  if (!IsDirExist(folder)) CreateDirectoryChain(folder);
  if (!gidMgr.WriteFile(path, true)) LOGE("write gid to file:%s failed", WideToUtf8(path).c_str());
}

std::string CLauncherApp::GetAppName() const { return CLauncherInitMgr::GetInstance().app_name; }

std::string CLauncherApp::GetTermsUrl() { return CLauncherInitMgr::GetInstance().GetTermsUrl(); }

std::string CLauncherApp::GetPrivacyUrl() { return CLauncherInitMgr::GetInstance().GetPrivacyUrl(); }

std::string CLauncherApp::GetCountryCodeUrl() const {
  // An unknown region uses the "cn" country service, so the result is that base URL plus
  // "/api/user_country".
  return *RegionOrDefault(CLauncherInitMgr::GetInstance().region).countryHost + "/api/user_country";
}

void CLauncherApp::SetCountryCode(const std::string& code) {
  CLauncherInitMgr::GetInstance().SetCountryCode(code);
}

// Returns a copy of the built-in resolver list.
std::vector<std::string> CLauncherApp::GetDohUrls() const { return g_dohUrlList; }

void CLauncherApp::ReportInstallEvent(const InstallEventData& data) {
  TrackMgr& mgr = TrackMgr::GetInstance();
  TrackMgr::EventPtr event;
  if (data.action == InstallEventData::kCancel) {
    event = std::make_shared<CTrackInstallerCancel>(data.version, data.versionCode, data.source,
                                                    data.packageType);
  } else {
    using Factory = TrackMgr::EventPtr (TrackMgr::*)(bool, const std::string&, int32_t, int32_t,
                                                     const std::string&, int32_t);
    // Any action other than show-page, start or finish reports an open event.
    const Factory make = data.action == InstallEventData::kShowPage ? &TrackMgr::MakeShowPageEvent
                         : data.action == InstallEventData::kStart  ? &TrackMgr::MakeStartEvent
                         : data.action == InstallEventData::kFinish ? &TrackMgr::MakeFinishEvent
                                                                    : &TrackMgr::MakeOpenEvent;
    // The factories take the low 32 bits of the version code.
    event = (mgr.*make)(data.isUpdate, data.version, static_cast<int32_t>(data.versionCode & 0xFFFFFFFF),
                        data.updateSource, data.source, data.packageType);
  }
  // Result and reason are set only when an event object was built; Report receives the pointer
  // either way.
  if (event) {
    event->result = data.result;
    event->reason = data.reason;
  }
  mgr.Report(std::move(event));
}

void CLauncherApp::ReportUninstallEvent(UninstallEvent kind, bool deleteUserData, bool deleteGame) {
  TrackMgr& mgr = TrackMgr::GetInstance();
  // A kind outside these four cases reports nothing.
  switch (kind) {
    case UninstallEvent::kShowPage:
      mgr.Report(mgr.MakeUninstallShowPageEvent(deleteUserData, deleteGame));
      break;
    case UninstallEvent::kStart:
      mgr.Report(mgr.MakeUninstallStartEvent(deleteUserData, deleteGame));
      break;
    case UninstallEvent::kCancel:
      mgr.Report(mgr.MakeUninstallCancelEvent(deleteUserData, deleteGame));
      break;
    case UninstallEvent::kFinish:
      mgr.Report(mgr.MakeUninstallFinishEvent(deleteUserData, deleteGame));
      break;
  }
}

void CLauncherApp::ReleaseTrack() { TrackMgr::GetInstance().Release(); }

int CLauncherApp::GetLinkNameIndex(const std::wstring& name) const {
  // Matches the whole stem: the name, optional white space, then an optional "(n)".
  const std::wregex pattern(EscapeForRegex(name) + L"\\s*(\\((\\d+)\\))?", std::regex::ECMAScript);
  // -1 when no link matches or the desktop cannot be read.
  int best = -1;
  wchar_t desktop[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE)) return best;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((std::wstring(desktop) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return best;
  std::vector<std::wstring> entries;
  do {
    entries.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::wstring& entry : entries) {
    const size_t dot = entry.rfind(L'.');
    // Only names ending in exactly ".lnk" count, and ".lnk" alone is skipped.
    if (dot == std::wstring::npos || dot == 0 || entry.compare(dot, std::wstring::npos, L".lnk") != 0)
      continue;
    const std::wstring stem = entry.substr(0, dot);
    std::wsmatch match;
    if (!std::regex_match(stem, match, pattern)) continue;
    int index = 0;
    // A plain match such as "Game.lnk" counts as 0; an index too large for ParseIndex skips that
    // entry.
    if (match[2].matched && match[2].length() > 0 && !ParseIndex(match[2].str(), index)) continue;
    // Example: "Game.lnk" and "Game (2).lnk" give 2; "Game.lnk" alone gives 0.
    if (index > best) best = index;
  }
  return best;
}

void CLauncherApp::StopLauncher() {
  // No worker may wait on a message box while the pool is joined below.
  CMsgBoxHost::ShutdownAll();
  // Type 1 set up no telemetry in Init, so it has none to release here.
  if (m_options->type != 1) {
    TrackMgr::GetInstance().Release();
    for (const wchar_t* suffix : {L"_install_mutex", L"_uninstall_mutex"}) {
      // Each launcher mutex is opened by its MutexName, released and closed; a name that cannot be
      // opened is skipped.
      const HANDLE mutex = CreateMutexW(nullptr, TRUE, MutexName(suffix).c_str());
      if (mutex == nullptr) continue;
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    }
  }
  if (m_threadPool) m_threadPool->Stop(false);
  // The log goes last, so the earlier steps can still write to it.
  timber::Forest::Instance().uprootAll();
}
