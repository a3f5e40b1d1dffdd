/*
 * Loads the skin archive and a language from the program's own resources, then drives PreviewWnd
 * windows of its layouts in two ways. WriteSnapshots keeps hidden install and uninstall windows
 * and walks the Pages table. For each entry it selects the page with ShowPage, paints the window
 * with its shadow and writes a PNG; the message box is painted on its own and laid over the
 * install image. ShowInstallWindow instead runs the install window for a person, with onNotify,
 * onTimer and onClose lambdas playing a pretend download and install. UseEmbeddedSkin has to
 * succeed before any window is created, since layouts and texts come from it.
 */
#include "SkinPreview.h"

#include <cairo.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "duilib/display.h"
#include "duilib/painter.h"
#include "win32/resources.h"

using namespace DuiLib;

namespace skinview {
namespace {
// Reads the text for a key from the resource manager singleton, whose language table
// UseEmbeddedSkin fills.
CDuiString Text(const wchar_t* key) { return CResourceManager::GetInstance()->GetText(key); }

// The language text of a key with its first "%s" replaced.
std::wstring Format(const wchar_t* key, const std::wstring& value) {
  std::wstring text = Text(key);
  // Only the first placeholder is replaced, and a text without "%s" comes back unchanged: "Needs
  // %s" with "1.2 GB" gives "Needs 1.2 GB".
  const size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, value);
  return text;
}

// Looks the control up by name and asks it for the interface; null when no control has the name,
// so every caller tests the result before use.
template <typename T>
T* FindAs(PreviewWnd& wnd, const wchar_t* name, const wchar_t* iface) {
  CControlUI* c = wnd.Find(name);
  return c ? static_cast<T*>(c->GetInterface(iface)) : nullptr;
}

void SelectTab(PreviewWnd& wnd, int page) {
  if (auto* tab = FindAs<CTabLayoutUI>(wnd, L"wizardTab", L"TabLayout")) tab->SelectItem(page, false);
}

void SetProgress(PreviewWnd& wnd, const wchar_t* name, int value) {
  if (auto* bar = FindAs<CProgressUI>(wnd, name, L"Progress")) bar->SetValue(value);
}

void SetText(PreviewWnd& wnd, const wchar_t* name, const std::wstring& text) {
  if (CControlUI* c = wnd.Find(name)) c->SetText(text.c_str());
}

void SetVisible(PreviewWnd& wnd, const wchar_t* name, bool visible) {
  if (CControlUI* c = wnd.Find(name)) c->SetVisible(visible);
}

// Opens or closes the install window's folder pane: the window grows by the pane's height.
void ShowCustomPane(PreviewWnd& wnd, bool open) {
  // Returns early when the pane is already in the wanted state, so repeated calls neither swap the
  // buttons nor resize the window again.
  CControlUI* pane = wnd.Find(L"layoutCustum");
  if (!pane || pane->IsOwnVisible() == open) return;
  pane->SetVisible(open);
  SetVisible(wnd, L"btnCustomDown", !open);
  SetVisible(wnd, L"btnCustomUp", open);
  if (CControlUI* start = wnd.Find(L"layoutStart"))
    start->SetBkImage(open ? L"img/bg_install_custom.png" : L"img/bg_install.png");
  // Sample disk figures, set again on each toggle.
  SetText(wnd, L"labelNeedDisk", Format(L"INSTALL_CUSTOM_DISK_REQUIRE", L"1.2 GB"));
  SetText(wnd, L"labelFreeDisk", Format(L"INSTALL_CUSTOM_DISK_AVAIL", L"86.4 GB"));
  // The height starts from the layout's initial size rather than the current one, so opening twice
  // can't add the pane twice. Base size and pane height are unscaled and are scaled together: 400
  // + 120 at 144 DPI gives 780.
  const SIZE size = wnd.pm().GetInitSize();
  const int height = wnd.pm().GetDPIObj()->Scale(size.cy + (open ? pane->GetFixedHeight() : 0));
  ::SetWindowPos(wnd.GetHWND(), nullptr, 0, 0, wnd.pm().GetDPIObj()->Scale(size.cx), height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Lays the box over its owner, as the message box places itself.
void PlaceOver(PreviewWnd& box, HWND owner) {
  // Zeroed so that a failed GetWindowRect leaves an empty box at the origin instead of undefined
  // coordinates.
  RECT rc{0, 0, 0, 0};
  ::GetWindowRect(owner, &rc);
  ::SetWindowPos(box.GetHWND(), nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void FillBox(PreviewWnd& box, const wchar_t* message, bool cancel) {
  // The message is set as given; the cancel button shows only when cancel is true.
  SetText(box, L"textInfo", message);
  SetVisible(box, L"btnCancel", cancel);
}

// Names the failing path on stderr, since the caller only counts the files that succeed.
bool Write(const CPaintSurface& image, const std::string& path) {
  if (image.WritePng(path)) return true;
  std::fprintf(stderr, "zvx-skinview: cannot write %s\n", path.c_str());
  return false;
}
}  // namespace

// Points the toolkit at the zip embedded in the executable, then reloads the resource map from
// res.xml inside it. Last, it loads the language file that map lists for the code. The code is
// widened byte by byte, so only ASCII codes such as "zh_CN" map as intended.
bool UseEmbeddedSkin(const std::string& language) {
  CPaintManagerUI::SetInstance(nullptr);
  CPaintManagerUI::SetResourceType(UILIB_ZIPRESOURCE);
  HRSRC res = ::FindResourceW(nullptr, L"IDR_ZIPRES", L"ZIPRES");
  if (!res) return false;
  HGLOBAL global = ::LoadResource(nullptr, res);
  CPaintManagerUI::SetResourceZip(::LockResource(global), ::SizeofResource(nullptr, res));
  ::FreeResource(global);
  CResourceManager* rm = CResourceManager::GetInstance();
  // Clears the entries of an earlier call, so each WriteSnapshots call can switch the language.
  rm->ResetResourceMap();
  if (!rm->LoadResource(L"res.xml")) return false;
  const std::wstring id(language.begin(), language.end());
  LPCTSTR path = rm->GetXmlPath(id.c_str());
  DWORD size = 0;
  std::unique_ptr<BYTE[]> text;
  // Fails when res.xml lists no file for the language or the file can't be read from the zip.
  if (!path || !rm->GetResource(path, nullptr, size, text)) return false;
  rm->LoadLanguage(reinterpret_cast<const char*>(text.get()));
  return true;
}

PreviewWnd::PreviewWnd(std::wstring className, std::wstring layout, int dpi)
    : className_(std::move(className)), layout_(std::move(layout)), dpi_(dpi) {}

// A dpi of 0 or less (the constructor default) follows the main monitor; WriteSnapshots passes an
// explicit value, so images don't depend on the host display.
void PreviewWnd::InitWindow() { m_pm.SetDPI(dpi_ > 0 ? dpi_ : CDPI::GetMainMonitorDPI()); }

void PreviewWnd::Notify(TNotifyUI& msg) {
  // The callback sees each notification before the base class handles it.
  if (onNotify) onNotify(msg);
  WindowImplBase::Notify(msg);
}

LRESULT PreviewWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The system uses the low four bits of an SC_ value, hence the mask. With onClose set, the close
  // is handed to it and the window is not closed here.
  if (uMsg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE && onClose) {
    onClose();
    return 0;
  }
  // Swallowed so that double clicks on the caption can't maximize or restore the window.
  if (uMsg == WM_NCLBUTTONDBLCLK) return 0;
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT PreviewWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // WM_TIMER is claimed only when a handler is set; every other message leaves bHandled unchanged.
  if (uMsg == WM_TIMER && onTimer) {
    onTimer(wParam);
    bHandled = TRUE;
  }
  return 0;
}

// Built once on first use. page is the tab index to select; name labels the file and, as "custom",
// makes WriteSnapshots open the folder pane.
const std::vector<PageShot>& Pages() {
  static const std::vector<PageShot> pages = {
      {"install", 0, "start"},      {"install", 0, "custom"},   {"install", 1, "download"},
      {"install", 2, "install"},    {"install", 3, "finish"},   {"uninstall", 0, "confirm"},
      {"uninstall", 1, "progress"}, {"uninstall", 2, "finish"}, {"msgbox", 0, "quit"},
  };
  return pages;
}

// The sample values are set on every call, whatever the page, so the download and install pages
// already show them. A window name other than the two leaves the window untouched.
void ShowPage(PreviewWnd& wnd, const std::string& window, int page) {
  if (window == "install") {
    SelectTab(wnd, page);
    SetProgress(wnd, L"progressDownload", 42);
    SetText(wnd, L"lbDownloadtext", std::wstring(Text(L"DOWNLOADING")) + L"  42%  6.8 MB/s");
    SetProgress(wnd, L"progressInstall", 76);
  } else if (window == "uninstall") {
    SelectTab(wnd, page);
    SetText(wnd, L"textTitle", Format(L"UNINSTALL_TITLE", Text(L"LAUNCHER_APP_NAME")));
    if (auto* box = FindAs<CCheckBoxUI>(wnd, L"btnDeleteUserData", L"CheckBox")) box->SetCheck(true, false);
    SetProgress(wnd, L"progressUninstall", 60);
  }
}

// Returns 0 both when the skin or language fails and when no write succeeds. mkdir's result is not
// checked: a folder that already exists is fine, and any other failure shows up as write errors.
int WriteSnapshots(const std::string& folder, const std::string& language, int dpi) {
  ::mkdir(folder.c_str(), 0755);
  if (!UseEmbeddedSkin(language)) {
    std::fprintf(stderr, "zvx-skinview: no skin or no language %s in this program\n", language.c_str());
    return 0;
  }
  PreviewWnd install(L"ZvxPreviewInstall", L"XML_INSTALL", dpi);
  PreviewWnd uninstall(L"ZvxPreviewUninstall", L"XML_UNINSTALL", dpi);
  // Both windows are popups without WS_VISIBLE; painting works from their paint managers, so
  // nothing needs to appear on screen.
  if (!install.Create(nullptr, L"Install", WS_POPUP, 0) ||
      !uninstall.Create(nullptr, L"Uninstall", WS_POPUP, 0)) {
    std::fprintf(stderr, "zvx-skinview: the layouts do not load\n");
    return 0;
  }
  // Shadow only for the two main windows; the box is painted without it so it can be laid inside
  // the install image.
  TPaintOptions framed;
  framed.bShadow = true;
  int written = 0;
  for (const PageShot& shot : Pages()) {
    char name[160];
    // For en, install, 0 and custom this gives "/en-install-0-custom.png"; the leading slash joins
    // it to the folder.
    std::snprintf(name, sizeof name, "/%s-%s-%d-%s.png", language.c_str(), shot.window, shot.page, shot.name);
    const std::string path = folder + name;
    const std::string window = shot.window;
    std::unique_ptr<CPaintSurface> image;
    if (window == "install") {
      ShowPage(install, window, shot.page);
      // Called for every install shot, so the pane opened for "custom" closes again for the pages
      // after it.
      ShowCustomPane(install, std::string(shot.name) == "custom");
      image = CPainter::PaintWindow(&install.pm(), framed);
    } else if (window == "uninstall") {
      ShowPage(uninstall, window, shot.page);
      image = CPainter::PaintWindow(&uninstall.pm(), framed);
    } else {
      // The message box shot reuses the install window, reset to its first page with the pane
      // closed.
      ShowPage(install, "install", 0);
      ShowCustomPane(install, false);
      PreviewWnd box(L"ZvxPreviewMsgBox", L"XML_MSGBOX", dpi);
      // A box that fails to load is skipped and counts as not written.
      if (!box.Create(install.GetHWND(), L"MsgBox", WS_POPUP, 0)) continue;
      PlaceOver(box, install.GetHWND());
      FillBox(box, L"INSTALL_MSGBOX_QUIT", true);
      image = CPainter::PaintWindow(&install.pm(), framed);
      std::unique_ptr<CPaintSurface> over = CPainter::PaintWindow(&box.pm());
      // One offset serves both x and y: half the width difference, so a 540-wide image and a
      // 500-wide box give 20.
      const int margin = (image->GetWidth() - over->GetWidth()) / 2;
      cairo_t* cr = cairo_create(image->GetCairoSurface());
      cairo_set_source_surface(cr, over->GetCairoSurface(), margin, margin);
      cairo_paint(cr);
      cairo_destroy(cr);
      ::DestroyWindow(box.GetHWND());
    }
    // A null image is not counted.
    if (image && Write(*image, path)) ++written;
  }
  ::DestroyWindow(install.GetHWND());
  ::DestroyWindow(uninstall.GetHWND());
  return written;
}

// Uses the default dpi of 0, so the window follows the main monitor. The caller must already have
// run UseEmbeddedSkin.
int ShowInstallWindow() {
  PreviewWnd wnd(L"ZvxInstallPreview", L"XML_INSTALL");
  const CDuiString title = Text(L"LAUNCHER_APP_NAME");
  if (!wnd.Create(nullptr, title.c_str(), WS_POPUP, 0)) {
    std::fprintf(stderr, "zvx-skinview: the install layout does not load\n");
    return 1;
  }
  ShowPage(wnd, "install", 0);
  // ShowPage's sample values are zeroed, so the pretend run starts from empty bars.
  SetProgress(wnd, L"progressDownload", 0);
  SetProgress(wnd, L"progressInstall", 0);
  SetText(wnd, L"lbDownloadtext", L"");
  wnd.CenterWindow();

  // A box over the window, run modally; 1 for OK.
  auto ask = [&](const wchar_t* message, bool cancel) {
    PreviewWnd box(L"ZvxPreviewMsgBox", L"XML_MSGBOX");
    // The handlers capture box by reference, which holds because ShowModal returns before box
    // leaves scope. Any click closes it: btnOk with 1, every other control with 0.
    box.onNotify = [&](TNotifyUI& msg) {
      if (msg.sType == DUI_MSGTYPE_CLICK) box.Close(msg.pSender->GetName() == L"btnOk" ? 1 : 0);
    };
    box.onClose = [&] { box.Close(0); };
    // 0u keeps the lambda's return type the same as ShowModal's, and a box that fails to load
    // reads as not OK.
    if (!box.Create(wnd.GetHWND(), L"MsgBox", WS_POPUP, 0)) return 0u;
    PlaceOver(box, wnd.GetHWND());
    FillBox(box, message, cancel);
    return box.ShowModal();
  };
  auto quit = [&] {
    // Only OK ends the message loop; the window is destroyed after MessageLoop returns.
    if (ask(L"INSTALL_MSGBOX_QUIT", true) == 1) ::PostQuitMessage(0);
  };
  // page is the tab shown (1 download, 2 install, 3 finish); progress is shared by both bars and
  // reset at each page change.
  int page = 0;
  int progress = 0;
  constexpr UINT_PTR kTick = 1;
  wnd.onClose = quit;
  wnd.onTimer = [&](UINT_PTR id) {
    if (id != kTick) return;
    // Each 40 ms tick adds 2, so a bar fills in 50 ticks, about two seconds, and is capped at 100.
    progress = std::min(100, progress + 2);
    if (page == 1) {
      SetProgress(wnd, L"progressDownload", progress);
      SetText(wnd, L"lbDownloadtext",
              std::wstring(Text(L"DOWNLOADING")) + L"  " + std::to_wstring(progress) + L"%");
    } else {
      SetProgress(wnd, L"progressInstall", progress);
    }
    if (progress < 100) return;
    progress = 0;
    // Download moves on to install and install to finish; the timer is killed on the finish page.
    page = page == 1 ? 2 : 3;
    SelectTab(wnd, page);
    if (page == 3) ::KillTimer(wnd.GetHWND(), kTick);
  };
  wnd.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType != DUI_MSGTYPE_CLICK) return;
    const std::wstring name = msg.pSender->GetName();
    if (name == L"btnClose") {
      quit();
    } else if (name == L"btnMin") {
      wnd.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (name == L"btnCustom" || name == L"btnCustomDown" || name == L"btnCustomUp") {
      CControlUI* pane = wnd.Find(L"layoutCustum");
      // All three buttons toggle the pane. When no pane is found, false is passed and
      // ShowCustomPane returns at once.
      ShowCustomPane(wnd, pane && !pane->IsOwnVisible());
    } else if (name == L"btnInstall") {
      auto* agreement = FindAs<CCheckBoxUI>(wnd, L"boxAgreement", L"CheckBox");
      // An unticked agreement is asked about first; only OK ticks it and goes on.
      if (agreement && !agreement->GetCheck()) {
        if (ask(L"INSTALL_PRIVACY_CHECKBOX_TIPS", true) != 1) return;
        agreement->SetCheck(true);
      }
      // The pane closes before the page changes, so the window returns to its base height.
      ShowCustomPane(wnd, false);
      page = 1;
      SelectTab(wnd, page);
      ::SetTimer(wnd.GetHWND(), kTick, 40, nullptr);
    } else if (name == L"btnOpen") {
      ::PostQuitMessage(0);
    }
  };
  wnd.ShowWindow(true, true);
  CPaintManagerUI::MessageLoop();
  ::DestroyWindow(wnd.GetHWND());
  return 0;
}
}  // namespace skinview
