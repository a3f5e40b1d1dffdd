// Helpers of the window tests: the plug-in's skin in the toolkit, message pumping, clicks as the mouse makes
// them.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "duilib/duilib.h"

namespace uitest {
// Hands the skin archive linked into the test ("ZIPRES" / "IDR_ZIPRES") to the toolkit and loads its resource
// list.
void UseEmbeddedSkin();

// Dispatches the calling thread's messages until the predicate holds or the time is up.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Dispatches the calling thread's messages for a while.
void PumpFor(std::chrono::milliseconds time);

// Posts a mouse move, button down and button up at the control's centre to its window.
void PostClick(DuiLib::CControlUI* control);
// Runs functions on the thread that made it, when that thread dispatches its messages (also inside a modal
// loop). Post may be called from any thread.
class Inbox {
 public:
  Inbox();
  ~Inbox();
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;
  void Post(std::function<void()> work);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  HWND hwnd_ = nullptr;
  std::mutex lock_;
  std::vector<std::function<void()>> work_;
};

// Calls the function on another thread once the predicate holds (polled), then returns the thread.
std::thread WhenReady(std::function<bool()> ready, std::function<void()> then);

// A control's shown text ("<none>" without the control).
inline std::wstring Text(DuiLib::CControlUI* control) { return control ? control->GetText() : L"<none>"; }

// The machine record: merges the JSON object into machine.json of the current root.
void SetMachine(const std::string& json);
}  // namespace uitest
