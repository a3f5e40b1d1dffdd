// The installer's real windows on their pages, in this process: the install window (CInstallWnd), the
// uninstall window (CUninstallWnd) and the message box (CMsgBox), built from the skin embedded in the program
// in a chosen language and filled by the windows' own code with sample values. Snapshots, `zvx-host run
// show`, the paint benchmark and the layout and X11 tests use them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "duilib/duilib.h"
#include "ui/InstallWnd.h"
#include "ui/MsgBox.h"
#include "ui/UninstallWnd.h"

namespace gallery {
// Sets up the skin embedded in the program (module resource "ZIPRES" / "IDR_ZIPRES") once, the texts of a
// language of its resource list ("en", "zh_CN" ...) and the options of a sample installer (script-driven,
// its title the language's LAUNCHER_APP_NAME). False when the skin or the language is missing.
bool UseLanguage(const std::string& language);
// Ends the application as the installer does on its way out (its workers joined, its logs closed); call it
// once, after the last window.
void Stop();
// The languages of the skin's resource list, in its order.
std::vector<std::string> SkinLanguages();

// Dispatches the calling thread's messages until none is left.
void Pump();

// The pages a window can be put on.
struct Page {
  const char* window;  // "install", "uninstall", "msgbox"
  const char* name;    // install: start, custom, download, install, finish, and the start page over a
                       // previous install: update (an older one), reinstall (the same version); uninstall:
                       // confirm, progress, finish; msgbox: one of Boxes()
};
// Every page of both windows and every message box the installer shows, in a fixed order.
const std::vector<Page>& Pages();

// A message box the installer shows: its message and buttons as the windows ask for them.
struct Box {
  const char* name;
  const wchar_t* message;
  bool showCancel;
  bool showOk;
  const wchar_t* cancelCaption;  // empty: the layout's
  const wchar_t* okCaption;
};
const std::vector<Box>& Boxes();

// The real windows, created as the application object creates them (visible when there is a display) and
// laid out once; destroyed with this object, once the work they queued on the application's workers is
// done.
class Windows {
 public:
  Windows();
  ~Windows();
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  // Creates the window of the page when it is not there yet and puts it on the page; a message box is
  // opened over the install window on its start page. The paint manager of the window that shows the
  // page (the box's for a message box), null when the window cannot be made.
  DuiLib::CPaintManagerUI* Show(const Page& page);
  // The install window's paint manager under the message box last shown (null before one was shown).
  DuiLib::CPaintManagerUI* Owner() { return install_ ? install_->GetPaintManager() : nullptr; }
  CInstallWnd* Install() { return install_.get(); }

 private:
  CInstallWnd* OpenInstall();
  // An install window over a previous install of the version code (0: none recorded).
  CInstallWnd* OpenOverPrevious(DWORD versionCode);
  CUninstallWnd* OpenUninstall();
  void CloseBox();

  std::unique_ptr<CInstallWnd> install_;
  std::unique_ptr<CInstallWnd> previous_;
  std::unique_ptr<CUninstallWnd> uninstall_;
  CMsgBox* box_ = nullptr;
};

// Writes "<language>-<dpi>-<window>-<page>.png" for every page (or the pages named "window/page" in the
// list) into a folder (a host path, made when missing), at the machine's DPI: the windows framed by their
// shadow, a message box over its owner. Answers the number of files written; errors go to the standard
// error stream.
int WriteSnapshots(const std::string& folder, const std::string& language,
                   const std::vector<std::string>& only = {});
}  // namespace gallery
