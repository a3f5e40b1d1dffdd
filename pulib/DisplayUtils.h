// Monitor, DPI and window helpers, and the Windows UI language as a language code.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One monitor as the enumeration found it.
struct MonitorEntry {
  HMONITOR monitor;
  RECT rect;
  bool primary;
};

// EnumDisplayMonitors callback: appends the monitor to the std::vector<MonitorEntry> that data points to.
BOOL CALLBACK EnumMonitorProc(HMONITOR monitor, HDC hdc, LPRECT rect, LPARAM data);
// The full rectangle of the first monitor (in enumeration order) that holds the window's left-top,
// left-bottom, right-top or right-bottom corner, tested in that order; an empty rectangle when none does.
RECT GetMonitorRectOfWindow(HWND window);
// The window's rectangle moved inside that monitor, keeping its size (to 0, 0 without a monitor).
RECT FitRectToMonitor(HWND window);
// Whether the process is per-monitor DPI aware (asked once).
bool QueryDpiAwareness();
// The window's DPI / 96 when the process is per-monitor aware; else the system DPI / 96 (asked once).
float GetWindowDpiScale(HWND window);
// Forgets both answers, so that the next call asks again (for a process whose machine changed: tests).
void ForgetDpiAnswers();
// Restores or shows the window, brings it to the top and lifts it above other windows once.
void BringWindowToFront(HWND window);

// The code of the Windows UI language ("en", "zh_CN", "pt_BR" ...). False, with the code emptied, for a
// language without a code.
bool GetUiLanguageCode(std::wstring& code);
