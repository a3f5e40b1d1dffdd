// The skin's windows without the installer behind them: a layout of the embedded skin in a chosen language,
// its pages selected and filled with sample values, drawn as PNG snapshots or shown for a person.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "duilib/duilib.h"

namespace skinview {
// Sets up the skin embedded in the program (module resource "ZIPRES" / "IDR_ZIPRES") with the texts of a
// language of its resource list ("en", "zh_CN" ...); false when either is missing.
bool UseEmbeddedSkin(const std::string& language);

// A window of one layout of the skin.
class PreviewWnd : public DuiLib::WindowImplBase {
 public:
  PreviewWnd(std::wstring className, std::wstring layout, int dpi = 0);
  std::function<void(DuiLib::TNotifyUI&)> onNotify;
  std::function<void(UINT_PTR)> onTimer;
  std::function<void()> onClose;  // the window manager's close (SC_CLOSE)
  DuiLib::CPaintManagerUI& pm() { return m_pm; }
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }

 protected:
  LPCTSTR GetWindowClassName() const override { return className_.c_str(); }
  DuiLib::CDuiString GetSkinXmlName() override { return layout_; }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM) override { return 0; }

 private:
  std::wstring className_;
  std::wstring layout_;
  int dpi_;
};

// The windows and their pages.
struct PageShot {
  const char* window;  // "install", "uninstall", "msgbox"
  int page;
  const char* name;  // file name part
};
const std::vector<PageShot>& Pages();

// Selects a page of a window of the skin and fills the texts and values the installer would set there.
void ShowPage(PreviewWnd& wnd, const std::string& window, int page);

// Writes "<language>-<window>-<page>-<name>.png" for every page into a folder (a host path, made when
// missing) at a DPI; the
// install and uninstall windows framed by their shadow, the message box over the install window. Answers
// the number of files written; errors go to the standard error stream.
int WriteSnapshots(const std::string& folder, const std::string& language, int dpi);

// Shows the install window for a person on the display and runs it until it is closed: Install (with the
// agreement ticked) plays a short pretend download and install through the pages; Customize opens the
// folder pane; close asks first. Answers 0.
int ShowInstallWindow();
}  // namespace skinview
