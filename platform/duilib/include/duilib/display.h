// Windows on an X11 display. When DISPLAY names a display that opens, every shown toolkit window gets an
// X window with its position, size and title (no decorations: the skin draws its own caption; an owned
// window is transient for its owner). X input becomes the window's mouse and key messages as Windows
// sends them (WM_KEYDOWN / WM_KEYUP with virtual keys, the modifiers' own key messages so that
// GetKeyState knows them, WM_CHAR for text typed without Ctrl or Alt, WM_SYSKEYDOWN under Alt, MK_ flags
// on mouse messages), so it takes the same path as the test channel's input; a press in the caption area
// moves the window; the window manager's close arrives as WM_SYSCOMMAND SC_CLOSE. Without a display the
// windows run headless with the same geometry. On Windows (display_win.cpp) the toolkit's windows are the
// system's own, without its frame: the caption area answers the hit test as the caption, and the frames
// are presented to the real windows.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "duilib/define.h"

namespace DuiLib {
class CPaintManagerUI;
class CPaintSurface;

namespace display {
// True when the toolkit's windows appear on a display: an X display (opened on first use when DISPLAY is
// set), or Windows' own.
bool IsOpen();
// GetMessageW for the toolkit's message loops: waits on the thread's queue and the display together and
// turns X events into window messages. Answers as GetMessageW does (0 for WM_QUIT).
BOOL GetMessage(MSG* msg);
// PeekMessageW (removing the message) after turning the display's pending events into window messages.
BOOL PeekMessage(MSG* msg);
// Waits up to the time-out for queue input or display events.
void Wait(DWORD milliseconds);
// MsgWaitForMultipleObjects over the display too: waits up to the time-out for the object (null: none) or
// input that came since the thread last looked at its queue and the display. WAIT_OBJECT_0 for the object,
// WAIT_OBJECT_0 + 1 (with an object; else WAIT_OBJECT_0) for input, WAIT_TIMEOUT, WAIT_FAILED.
DWORD WaitForObjectOrInput(HANDLE hObject, DWORD milliseconds);

// The window procedure's hook before the window sees a message: true with the answer in lRes when the
// display answers it itself (on Windows: the frame-less window's non-client area and its caption's hit
// test); never here.
bool HandleFrameMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
// The window procedure's hook, after the window handled a message: keeps the X window in step (made on
// the first show, moved, sized, titled, minimised, restored, hidden, destroyed).
void Observe(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// A private window message carrying display events to the window's thread.
constexpr UINT kDisplayMessage = 0x8000 + 0x3A9;
LRESULT HandleWindowMessage(HWND hWnd, WPARAM wParam, LPARAM lParam);

// True when the window has a mapped X window to draw in.
bool IsShown(HWND hWnd);
// Shows a painted frame of the client area; where a layered window is transparent, its owner's last
// frame shows through.
void Present(HWND hWnd, const CPaintSurface& frame);
// Where a real press moves the window: the caption area (client coordinates) less the controls there that
// take clicks. The painter keeps it current.
void SetCaption(HWND hWnd, const RECT& caption, const std::vector<RECT>& controls);
// The display's selections (CLIPBOARD, or PRIMARY): makes the window's X window their owner, answering
// other clients with the text clipboard::OwnText gives. Nothing without a display or an X window.
void OwnSelection(HWND hWnd, bool primary);
// Asks the selection's owner for its text (UTF-8) on behalf of the window: true when the display took the
// request (receive then runs on the window's thread if text arrives); false without a display or when
// this process owns the selection.
bool RequestSelection(HWND hWnd, bool primary, std::function<void(const std::wstring&)> receive);
#ifdef _WIN32
// The text of a CF_UNICODETEXT block that another program put on the clipboard: up to its first zero, and
// never past the block's size (GlobalSize), whether or not the block holds a zero. None when the block
// cannot be locked.
std::optional<std::wstring> ClipboardBlockText(HGLOBAL block);
#endif
// The X window of a toolkit window (on Windows the window itself); 0 when it has none.
unsigned long NativeWindow(HWND hWnd);
}  // namespace display
}  // namespace DuiLib
