// Private window messages: the window side of the test channel (see duilib/test_channel.h) and posted
// tasks.
#pragma once

#include <windows.h>

namespace DuiLib {
namespace testchannel {
// A private window message: wParam 0 runs a job (lParam) on the window's thread, wParam 1 marks a position
// in the window's queue (lParam its number).
constexpr UINT kChannelMessage = 0x8000 + 0x3A7;

// Starts the channel's server when the test setting names a folder; once per process. Costs one look at
// the environment when it does not.
void EnsureStarted();
bool IsOn();
LRESULT HandleWindowMessage(HWND hWnd, WPARAM wParam, LPARAM lParam);
}  // namespace testchannel

namespace tasks {
// A task posted to a window (CPaintManagerUI::PostTask): lParam is its number.
constexpr UINT kTaskMessage = 0x8000 + 0x3A8;
void Run(LPARAM id);
// The window is going: its tasks are dropped.
void Drop(HWND hWnd);
}  // namespace tasks
}  // namespace DuiLib
