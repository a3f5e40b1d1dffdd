/*
 * Drives the installer's real windows for checks and snapshots. UseLanguage starts the application
 * once per process and loads one language's texts. Pages lists every window and page, with one
 * msgbox page per entry of Boxes. Windows::Show brings a page up and returns its paint manager; a
 * Windows object keeps the install, previous-install and uninstall windows and at most one message
 * box alive between calls, closing the box at the start of each call. Its destructor waits for the
 * workers' tasks before destroying the windows. WriteSnapshots paints pages to PNG files, and Stop
 * ends the started application.
 */
#include "Gallery.h"

#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "duilib/painter.h"
#include "plugin/LauncherApp.h"
#include "pulib/SysUtils.h"
#include "ui/InstallerRegistry.h"
#include "ui/LanguageText.h"
#include "win32/codec.h"
#include "win32/registry.h"

using namespace DuiLib;

namespace gallery {
namespace {
// The application was started (and not stopped yet).
bool g_started = false;

constexpr DWORD kMainStyle = WS_VISIBLE | WS_OVERLAPPEDWINDOW;
constexpr DWORD kMainExStyle = WS_EX_APPWINDOW | WS_EX_STATICEDGE;

// Null when no control has the name; otherwise the control's GetInterface result, cast to T.
template <typename T>
T* FindAs(CPaintManagerUI* pm, const wchar_t* name, const wchar_t* iface) {
  CControlUI* c = pm->FindControl(name);
  return c ? static_cast<T*>(c->GetInterface(iface)) : nullptr;
}

// Does nothing when the window has no wizardTab.
void SelectTab(CPaintManagerUI* pm, int page) {
  if (auto* tab = FindAs<CTabLayoutUI>(pm, L"wizardTab", L"TabLayout")) tab->SelectItem(page);
}

// A click through the window's notification path, as the mouse makes it.
void Click(CPaintManagerUI* pm, const wchar_t* name) {
  // Does nothing when no control has the name.
  if (CControlUI* c = pm->FindControl(name)) pm->SendNotify(c, DUI_MSGTYPE_CLICK);
}

// Reads the pane's own visibility flag, so a hidden ancestor (for example another tab page) does
// not change the answer.
bool PaneOpen(CPaintManagerUI* pm) {
  CControlUI* pane = pm->FindControl(L"layoutCustum");
  return pane != nullptr && pane->IsOwnVisible();
}

// Returns once every task queued on the application's workers before it has ended: one waiting task per
// worker, all of them running at once, means that no earlier task still runs.
void WaitForWorkers() {
  // Must equal the pool's size. With more workers, the two tasks could meet on idle workers while
  // a third still ran an earlier task.
  constexpr int kWorkers = 2;  // the application's pool
  struct Meeting {
    std::mutex lock;
    std::condition_variable changed;
    int arrived = 0;
  };
  // Shared with the tasks, so the meeting outlives this function if the wait below times out.
  auto meeting = std::make_shared<Meeting>();
  const auto all = [meeting] { return meeting->arrived >= kWorkers; };
  try {
    for (int i = 0; i < kWorkers; ++i)
      CLauncherApp::GetInstance().RunAsync([meeting, all] {
        std::unique_lock<std::mutex> guard(meeting->lock);
        ++meeting->arrived;
        meeting->changed.notify_all();
        // Each task keeps its worker until both have arrived, so the two cannot run one after the
        // other on one worker. The wait is bounded at 10 s.
        meeting->changed.wait_for(guard, std::chrono::seconds(10), all);
      });
  } catch (const std::exception&) {
    return;  // the workers have stopped: nothing runs any more
  }
  std::unique_lock<std::mutex> guard(meeting->lock);
  // Returns once both tasks have arrived, or after 10 s in any case.
  meeting->changed.wait_for(guard, std::chrono::seconds(10), all);
}

// Lays the window out now: the toolkit lays out and sends "windowinit" on the first paint.
void LayOut(HWND hwnd) {
  ::UpdateWindow(hwnd);
  // Dispatching the paint message triggers the first layout and "windowinit"; UpdateLayout then
  // finishes anything still pending.
  Pump();
  if (CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd)) pm->UpdateLayout();
}
}  // namespace

bool UseLanguage(const std::string& language) {
  // Runs once per process. Later calls only switch the language, and after Stop the application is
  // not started again.
  static const bool started = [] {
    // A script-driven installer without telemetry, as the installer script starts it.
    CLauncherApp::GetInstance().Init(L"zvx", L"1.0.0", 100, L"QXJ Launcher", 1, L"", L"", L"", L"", L"");
    // The windows then behave as in a script-driven install with a click to start it.
    CLauncherApp::GetInstance().GetOptions()->type = 0;
    g_started = true;
    return true;
  }();
  (void)started;
  // On failure, the previous language source and title stay as they were.
  if (!LoadLanguageTexts(win32::Utf8ToWide(language))) return false;
  SetUiLanguageSource([language] { return language; });
  // Set before any window is made, because MakeMainWindow reads appTitle when it creates a window.
  CLauncherApp::GetInstance().GetOptions()->appTitle = GetLangText(L"LAUNCHER_APP_NAME");
  return true;
}

void Stop() {
  // The flag makes a second Stop, or a Stop without a start, do nothing.
  if (g_started) CLauncherApp::GetInstance().StopLauncher();
  g_started = false;
}

// The order here is the order in which the fit test walks the languages.
std::vector<std::string> SkinLanguages() {
  return {"en", "ar", "de", "es", "fr", "id", "it", "pl", "pt_BR", "ru",
          "th", "tr", "vi", "ko", "ja", "tl", "ms", "hi", "zh_CN", "zh_TW"};
}

// Keeps peeking until the calling thread's queue is empty, so messages posted while dispatching
// are handled too.
void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// Fields follow CMsgBox::Show's arguments: name, message key, cancel shown, OK shown, cancel
// caption, OK caption.
const std::vector<Box>& Boxes() {
  static const std::vector<Box> boxes = {
      {"quit", L"INSTALL_MSGBOX_QUIT", true, true, L"", L""},
      {"agreement", L"INSTALL_PRIVACY_CHECKBOX_TIPS", true, true, L"", L""},
      {"disk-missing", L"DISK_SPACE_NOT_EXIST", false, true, L"", L""},
      {"disk-full", L"DISK_SPACE_NOT_ENOUGH", false, true, L"", L""},
      {"running", L"INSTALL_CHKRUN_OK", false, true, L"", L""},
      {"running-update", L"INSTALL_LAUNCHER_PROGRESS_RUNNING", false, true, L"", L""},
      {"folder-taken", L"INSTALLED_CHKDIR_TIP", false, true, L"", L""},
      {"download-failed", L"DOWNLOAD_FAILED_TIPS", true, true, L"REINSTALL", L"RETRY"},
      {"install-failed", L"INSTALL_FAILED_TIPS", true, true, L"EXIT_INSTALL", L"RETRY"},
      {"uninstall-running", L"UNINSTALL_LAUNCHER_PROGRESS_RUNNING", false, true, L"", L""},
  };
  return boxes;
}

// Ten window pages come first, then one msgbox page per box: twenty in all. Show looks boxes up by
// name, and its loop keeps the last match.
const std::vector<Page>& Pages() {
  static const std::vector<Page> pages = [] {
    std::vector<Page> all = {{"install", "start"},     {"install", "custom"},    {"install", "download"},
                             {"install", "install"},   {"install", "finish"},    {"install", "update"},
                             {"install", "reinstall"}, {"uninstall", "confirm"}, {"uninstall", "progress"},
                             {"uninstall", "finish"}};
    for (const Box& box : Boxes()) all.push_back({"msgbox", box.name});
    return all;
  }();
  return pages;
}

Windows::Windows() = default;

// The order matters: the box closes first, then workers finish their tasks, and only then are
// windows destroyed. The unique_ptrs free the objects after this body.
Windows::~Windows() {
  CloseBox();
  // The windows' tasks on the workers hold them.
  WaitForWorkers();
  // IsWindow skips windows that are already gone.
  for (CWindowWnd* wnd : {static_cast<CWindowWnd*>(install_.get()), static_cast<CWindowWnd*>(previous_.get()),
                          static_cast<CWindowWnd*>(uninstall_.get())})
    if (wnd != nullptr && ::IsWindow(wnd->GetHWND())) ::DestroyWindow(wnd->GetHWND());
  Pump();
}

namespace {
// A main window made as the application makes it (its title the installer's), laid out; null when the
// window cannot be made.
template <typename Wnd>
std::unique_ptr<Wnd> MakeMainWindow() {
  auto wnd = std::make_unique<Wnd>(CLauncherApp::GetInstance());
  const std::wstring title = CLauncherApp::GetInstance().GetOptions()->appTitle;
  // A failed Create returns null and skips the layout.
  if (wnd->Create(nullptr, title.c_str(), kMainStyle, kMainExStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT) == nullptr)
    return nullptr;
  LayOut(wnd->GetHWND());
  return wnd;
}
}  // namespace

CInstallWnd* Windows::OpenInstall() {
  // Made once and then reused by every later page.
  if (!install_) install_ = MakeMainWindow<CInstallWnd>();
  return install_.get();
}

CInstallWnd* Windows::OpenOverPrevious(DWORD versionCode) {
  // The old window's worker tasks must end before it is destroyed.
  WaitForWorkers();
  if (previous_ && ::IsWindow(previous_->GetHWND())) ::DestroyWindow(previous_->GetHWND());
  previous_.reset();
  Pump();
  // The previous install's Uninstall key, there while the window reads it.
  const std::wstring key = UninstallKey(CLauncherApp::GetInstance().GetOptions()->channelName);
  HKEY hkey = nullptr;
  // Created in the 64-bit view. On failure null is returned, and previous_ is already empty.
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                        &hkey, nullptr) != ERROR_SUCCESS)
    return nullptr;
  const std::wstring location = L"C:\\Program Files\\QXJ Launcher";
  ::RegSetValueExW(hkey, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                   static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
  // Update passes 0, which writes no VersionCode value at all; Re-Install writes 100.
  if (versionCode > 0)
    ::RegSetValueExW(hkey, L"VersionCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&versionCode),
                     sizeof(versionCode));
  // The window is made while the key exists. The key is deleted just after, so later windows see
  // no previous install.
  previous_ = MakeMainWindow<CInstallWnd>();
  ::RegCloseKey(hkey);
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  registry.Delete(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                  key.substr(key.rfind(L'\\') + 1), true, KEY_WOW64_64KEY);
  return previous_.get();
}

CUninstallWnd* Windows::OpenUninstall() {
  if (!uninstall_) uninstall_ = MakeMainWindow<CUninstallWnd>();
  return uninstall_.get();
}

// Close(0), then Pump, lets the box's closing messages run before another page is shown.
void Windows::CloseBox() {
  if (box_ == nullptr) return;
  box_->Close(0);
  box_ = nullptr;
  Pump();
}

CPaintManagerUI* Windows::Show(const Page& page) {
  CloseBox();
  const std::string window = page.window;
  const std::string name = page.name;
  if (window == "uninstall") {
    CUninstallWnd* wnd = OpenUninstall();
    if (wnd == nullptr) return nullptr;
    CPaintManagerUI* pm = wnd->GetPaintManager();
    // confirm is tab 0, progress tab 1, and any other name (finish) tab 2.
    SelectTab(pm, name == "confirm" ? 0 : name == "progress" ? 1 : 2);
    if (name == "progress") wnd->SetProgress(60);
    pm->UpdateLayout();
    return pm;
  }
  if (name == "update" || name == "reinstall") {
    // Over a previous install: no folder pane; Update over an older version, Re-Install over the same.
    CInstallWnd* wnd = OpenOverPrevious(name == "update" ? 0 : 100);
    if (wnd == nullptr) return nullptr;
    wnd->GetPaintManager()->UpdateLayout();
    return wnd->GetPaintManager();
  }
  CInstallWnd* wnd = OpenInstall();
  if (wnd == nullptr) return nullptr;
  CPaintManagerUI* pm = wnd->GetPaintManager();
  if (window == "msgbox") {
    const Box* box = nullptr;
    for (const Box& b : Boxes())
      if (name == b.name) box = &b;
    if (box == nullptr) return nullptr;
    // Every box stands over the start page with the folder pane closed.
    SelectTab(pm, 0);
    if (PaneOpen(pm)) Click(pm, L"btnCustom");
    pm->UpdateLayout();
    HWND owner = wnd->GetHWND();
    // This one box is owned by the uninstall window, not the install window.
    if (name == "uninstall-running") {
      CUninstallWnd* other = OpenUninstall();
      if (other == nullptr) return nullptr;
      SelectTab(other->GetPaintManager(), 0);
      owner = other->GetHWND();
    }
    box_ =
        CMsgBox::Show(owner, box->message, box->showCancel, box->showOk, box->cancelCaption, box->okCaption);
    if (box_ == nullptr) return nullptr;
    LayOut(box_->GetHWND());
    return box_->GetPaintManager();
  }
  const bool custom = name == "custom";
  if (name == "start" || custom) {
    SelectTab(pm, 0);
    // Code in this function treats btnCustom as a toggle, so it clicks only when the pane's state
    // differs from the one wanted.
    if (PaneOpen(pm) != custom) Click(pm, L"btnCustom");
  } else if (name == "download") {
    if (PaneOpen(pm)) Click(pm, L"btnCustom");
    SelectTab(pm, 1);
    // 6.8 × 1048576 is about 7,130,317.
    wnd->UpdateDownloadProgress(42, 6.8 * 1048576.0);
  } else if (name == "install") {
    if (PaneOpen(pm)) Click(pm, L"btnCustom");
    // Killing the timer keeps the bar at the value set next while the layout is checked or
    // painted.
    wnd->SendMessage(WM_START_INSTALL, 0, 0);
    ::KillTimer(wnd->GetHWND(), CInstallWnd::TIMER_INSTALL_PROGRESS);
    wnd->SetProgress(76);
  } else {
    if (PaneOpen(pm)) Click(pm, L"btnCustom");
    // Reached by "finish", which is tab 3.
    SelectTab(pm, 3);
  }
  Pump();
  pm->UpdateLayout();
  return pm;
}

// Returns the number of PNGs written; 0 also when the language is missing. only filters by ids
// such as "install/start", and an empty list keeps every page. A failed mkdir, as for an existing
// folder, is ignored.
int WriteSnapshots(const std::string& folder, const std::string& language,
                   const std::vector<std::string>& only) {
  ::mkdir(folder.c_str(), 0755);
  if (!UseLanguage(language)) {
    std::fprintf(stderr, "no skin or no language %s in this program\n", language.c_str());
    return 0;
  }
  const int dpi = CDPI::GetMainMonitorDPI();
  TPaintOptions framed;
  framed.bShadow = true;
  int written = 0;
  Windows windows;
  for (const Page& page : Pages()) {
    const std::string id = std::string(page.window) + "/" + page.name;
    if (!only.empty() && std::find(only.begin(), only.end(), id) == only.end()) continue;
    CPaintManagerUI* pm = windows.Show(page);
    if (pm == nullptr) {
      std::fprintf(stderr, "the %s window does not open\n", page.window);
      continue;
    }
    std::unique_ptr<CPaintSurface> image;
    if (std::string(page.window) == "msgbox") {
      // The box covers its owner: the owner framed by its shadow, the box over it.
      CPaintManagerUI* owner = CPaintManagerUI::FromWindow(::GetWindow(pm->GetPaintWindow(), GW_OWNER));
      // Falls back to windows.Owner() when the owning window has no paint manager.
      if (owner == nullptr) owner = windows.Owner();
      image = CPainter::PaintWindow(owner, framed);
      std::unique_ptr<CPaintSurface> over = CPainter::PaintWindow(pm);
      // Takes the shadow to be equally wide on every side; for example, 840 against 800 gives 20
      // for both x and y.
      const int margin = (image->GetWidth() - over->GetWidth()) / 2;
      cairo_t* cr = cairo_create(image->GetCairoSurface());
      cairo_set_source_surface(cr, over->GetCairoSurface(), margin, margin);
      cairo_paint(cr);
      cairo_destroy(cr);
    } else {
      image = CPainter::PaintWindow(pm, framed);
    }
    char name[200];
    // For example "/en-96-install-start.png"; snprintf cuts names longer than 199 characters.
    std::snprintf(name, sizeof name, "/%s-%d-%s-%s.png", language.c_str(), dpi, page.window, page.name);
    // A null image counts as a failed write.
    if (image && image->WritePng(folder + name)) {
      ++written;
    } else {
      std::fprintf(stderr, "cannot write %s%s\n", folder.c_str(), name);
    }
  }
  return written;
}
}  // namespace gallery
