// Windows has no display or test channel of the toolkit yet: its windows are not shown there (the
// plug-in's show entry points answer failure), so the message loops use the thread's queue as it is.
#include <windows.h>

#include "duilib/display.h"
#include "test_channel_internal.h"

namespace DuiLib {
namespace display {
bool CanShowWindows() { return false; }
bool IsOpen() { return false; }
BOOL GetMessage(MSG* msg) { return ::GetMessageW(msg, nullptr, 0, 0); }
BOOL PeekMessage(MSG* msg) { return ::PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE); }
void Wait(DWORD milliseconds) { MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT); }
void Observe(HWND, UINT, WPARAM, LPARAM) {}
LRESULT HandleWindowMessage(HWND, WPARAM, LPARAM) { return 0; }
bool IsShown(HWND) { return false; }
void Present(HWND, const CPaintSurface&) {}
void SetCaption(HWND, const RECT&, const std::vector<RECT>&) {}
unsigned long NativeWindow(HWND) { return 0; }
void OwnSelection(HWND, bool) {}
bool RequestSelection(HWND, bool, std::function<void(const std::wstring&)>) { return false; }
}  // namespace display

namespace testchannel {
void EnsureStarted() {}
bool IsOn() { return false; }
LRESULT HandleWindowMessage(HWND, WPARAM, LPARAM) { return 0; }
}  // namespace testchannel
}  // namespace DuiLib
