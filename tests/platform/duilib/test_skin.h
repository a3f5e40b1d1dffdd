// A small skin made by the tests: a layout using the skin vocabulary, a resource list and a language file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "duilib/duilib.h"

namespace duitest {
// 400 x 300; see layout_test.cpp for the rectangles it gives.
extern const char* const kLayout;
extern const char* const kResList;
extern const char* const kLanguage;
extern const char* const kBoxLayout;

// Writes the skin's files under a host folder (res.xml, xml/test.xml, xml/box.xml, lang/en.js).
void WriteSkinFolder(const std::string& hostFolder);
// The same files as a zip archive, in memory.
std::vector<unsigned char> MakeSkinZip();
// Points the toolkit at a skin folder (a Windows path) and loads res.xml and the language file.
void UseSkinFolder(const std::wstring& windowsFolder);

// Pumps the calling thread's messages until the predicate holds or the time is up.
bool PumpUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);
// Pumps for a while.
void PumpFor(int milliseconds);
// Moves the clock of the timers forward by the time (no real wait) and handles what became due.
void PassTime(int milliseconds);

// A window of the test layout that records its notifications and clicks.
class TestWnd : public DuiLib::WindowImplBase {
 public:
  explicit TestWnd(const wchar_t* className = L"ZvxTestWnd", const wchar_t* skin = L"XML_TEST")
      : className_(className), skin_(skin) {}
  ~TestWnd() override;

  std::vector<std::wstring> notes;   // "type:sender"
  std::vector<std::wstring> clicks;  // senders of OnClick
  int timerTicks = 0;
  bool closeOnEscape = true;
  bool finalMessage = false;
  std::function<void(DuiLib::TNotifyUI&)> onClick;

  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnClick(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;
  bool Has(const std::wstring& note) const;
  DuiLib::CPaintManagerUI& pm() { return m_pm; }
  // The centre of a control, for a click.
  POINT Centre(const wchar_t* name);
  void ClickAt(POINT pt);

 protected:
  LPCTSTR GetWindowClassName() const override { return className_.c_str(); }
  DuiLib::CDuiString GetSkinXmlName() override { return skin_; }
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  DUI_DECLARE_MESSAGE_MAP()

 private:
  std::wstring className_;
  std::wstring skin_;
};
}  // namespace duitest
