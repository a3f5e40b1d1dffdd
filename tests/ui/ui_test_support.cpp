#include "ui_test_support.h"

#include <gtest/gtest.h>

#include "win32/process.h"
#include "win32/system.h"
#include "win32/window.h"
#include "zip_maker.h"

namespace uitest {
namespace {
const char kResources[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Resource>
  <XML id="XML_MSGBOX" path="xml/msgbox.xml"/>
  <LANG id="en" path="lang/en.js"/>
  <LANG id="de" path="lang/de.js"/>
</Resource>)";

const char kMsgBox[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="500,590" caption="0,0,0,60" bktrans="true">
  <Font id="0" name="Microsoft YaHei" size="12" default="true"/>
  <Font id="1" name="Microsoft YaHei" size="14"/>
  <Font id="2" name="Microsoft YaHei" size="18"/>
  <Font id="3" name="Microsoft YaHei" size="14" bold="true"/>
  <HorizontalLayout bkcolor="#4C000000" childalign="center" childvalign="vcenter">
    <VerticalLayout width="400" height="205" bkcolor="#FF212429">
      <Label name="title" text="INSTALL_MSGBOX_HINT" textcolor="#FFFFFFFF" font="2" padding="30,20,0,0" height="26"/>
      <Text name="textInfo" text="INSTALL_MSGBOX_QUIT" textcolor="#FFFFFFFF" font="1" width="400" height="80"
            padding="30,10,30,0" wordbreak="true" showhtml="true"/>
      <HorizontalLayout height="46" childalign="right" childpadding="20" padding="0,10,30,20">
        <Button name="btnCancel" width="96" height="40" text="INSTALL_MSGBOX_CANCEL" font="3"
                textcolor="#FFFFFFFF" textpadding="10,0,10,0" wordbreak="true"/>
        <Button name="btnOk" width="96" height="40" text="INSTALL_MSGBOX_CONFIRM" font="3"
                textcolor="#FF333333" textpadding="10,0,10,0" wordbreak="true"/>
      </HorizontalLayout>
    </VerticalLayout>
  </HorizontalLayout>
</Window>)";

const char kEnglish[] = R"({
  "INSTALL_MSGBOX_HINT": "Notification",
  "INSTALL_MSGBOX_QUIT": "Quit installation?",
  "INSTALL_MSGBOX_CONFIRM": "Confirm",
  "INSTALL_MSGBOX_CANCEL": "Cancel",
  "RETRY": " Retry ",
  "REINSTALL": "Reinstall",
  "DOWNLOAD_FAILED_TIPS": "Download failed. Please check your network settings and try again.",
  "INSTALL_CUSTOM_DISK_REQUIRE": "Required space：%s",
  "UNINSTALL_TITLE": "Are you sure you want to uninstall %s?"
})";

const char kGerman[] = R"({
  "INSTALL_MSGBOX_HINT": "Hinweis",
  "INSTALL_MSGBOX_QUIT": "Installation beenden?",
  "INSTALL_MSGBOX_CONFIRM": "Bestätigen",
  "INSTALL_MSGBOX_CANCEL": "Abbrechen",
  "RETRY": " Erneut versuchen ",
  "REINSTALL": "Neu installieren",
  "DOWNLOAD_FAILED_TIPS": "Download fehlgeschlagen: 100% sicher? %d %n %s",
  "INSTALL_CUSTOM_DISK_REQUIRE": "Benötigter Speicher：%s",
  "UNINSTALL_TITLE": "Möchten Sie %s wirklich deinstallieren?"
})";
}  // namespace

std::map<std::string, std::string> SmallSkin() {
  return {{"res.xml", kResources}, {"xml/msgbox.xml", kMsgBox}, {"lang/en.js", kEnglish}, {"lang/de.js", kGerman}};
}

void UseSkin(const std::map<std::string, std::string>& entries) {
  std::string zip = zvxtest::MakeZip(entries);
  ASSERT_FALSE(zip.empty());
  DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_ZIPRESOURCE);
  DuiLib::CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size()));
  ASSERT_TRUE(DuiLib::CResourceManager::GetInstance()->LoadResource(L"res.xml"));
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  MSG msg{};
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    if (done()) return true;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, time + std::chrono::seconds(1));
}

void PostClick(DuiLib::CControlUI* control) {
  ASSERT_NE(control, nullptr);
  DuiLib::CPaintManagerUI* pm = control->GetManager();
  ASSERT_NE(pm, nullptr);
  pm->UpdateLayout();
  const RECT r = control->GetPos();
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const HWND hwnd = pm->GetPaintWindow();
  ::PostMessageW(hwnd, WM_MOUSEMOVE, 0, at);
  ::PostMessageW(hwnd, WM_LBUTTONDOWN, 0x0001, at);
  ::PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

Inbox::Inbox() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Inbox::Proc;
  wc.lpszClassName = L"ZvxTestInbox";
  ::RegisterClassExW(&wc);
  hwnd_ = ::CreateWindowExW(0, L"ZvxTestInbox", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Inbox::~Inbox() { ::DestroyWindow(hwnd_); }

void Inbox::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    work_.push_back(std::move(work));
  }
  ::PostMessageW(hwnd_, WM_USER + 1, 0, 0);
}

LRESULT CALLBACK Inbox::Proc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg != WM_USER + 1) return ::DefWindowProcW(hwnd, uMsg, wParam, lParam);
  auto* self = reinterpret_cast<Inbox*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  std::vector<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> guard(self->lock_);
    work.swap(self->work_);
  }
  for (auto& w : work) w();
  return 0;
}

std::thread WhenReady(std::function<bool()> ready, std::function<void()> then) {
  return std::thread([ready = std::move(ready), then = std::move(then)] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ready() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    then();
  });
}

void SetMachine(const std::string& json) { ASSERT_TRUE(win32::UpdateMachineFile(json)); }
}  // namespace uitest
