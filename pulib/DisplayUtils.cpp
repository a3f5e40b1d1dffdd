/*
 * Lists monitors through EnumDisplayMonitors, places windows on them, answers DPI questions and
 * keeps the answers in atomics, and maps the UI language to a code. The monitor helpers share
 * Monitors and MonitorOfWindow, which test the window's four corners against each monitor's
 * rectangle. ForgetDpiAnswers resets both kept answers, but the GetDpiForWindow lookup stays in a
 * function static and is not looked up again.
 */
#include "pulib/DisplayUtils.h"

#include <shellscalingapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "native/native.h"

namespace {
std::vector<MonitorEntry> Monitors() {
  std::vector<MonitorEntry> monitors;
  monitors.reserve(static_cast<size_t>(std::max(0, GetSystemMetrics(SM_CMONITORS))));
  EnumDisplayMonitors(nullptr, nullptr, EnumMonitorProc, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

// Right and bottom edges are excluded: for a monitor spanning x 0 to 1920, x = 1920 lies outside
// it.
bool Holds(const RECT& r, LONG x, LONG y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The window's rectangle and the rectangle of the monitor that holds one of its corners (empty for none).
RECT MonitorOfWindow(HWND window, RECT& windowRect) {
  const std::vector<MonitorEntry> monitors = Monitors();
  windowRect = RECT{};
  GetWindowRect(window, &windowRect);
  // The window's right and bottom are exclusive as well. A window ending at x = 1920 tests its
  // right corners at 1920, which fall on the monitor to the right, or on none.
  const POINT corners[] = {{windowRect.left, windowRect.top},
                           {windowRect.left, windowRect.bottom},
                           {windowRect.right, windowRect.top},
                           {windowRect.right, windowRect.bottom}};
  for (const auto& m : monitors)
    for (const POINT& corner : corners)
      if (Holds(m.rect, corner.x, corner.y)) return m.rect;
  return RECT{};
}
}  // namespace

BOOL CALLBACK EnumMonitorProc(HMONITOR monitor, HDC, LPRECT rect, LPARAM data) {
  auto* monitors = reinterpret_cast<std::vector<MonitorEntry>*>(data);
  // A null rect gives an empty rectangle. primary is true for the monitor that MonitorFromWindow
  // returns for a null window with MONITOR_DEFAULTTOPRIMARY.
  monitors->push_back({monitor, rect != nullptr ? *rect : RECT{},
                       monitor == MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY)});
  return TRUE;
}

RECT GetMonitorRectOfWindow(HWND window) {
  RECT windowRect;
  return MonitorOfWindow(window, windowRect);
}

RECT FitRectToMonitor(HWND window) {
  RECT w;
  const RECT m = MonitorOfWindow(window, w);
  const LONG width = w.right - w.left;
  const LONG height = w.bottom - w.top;
  // Clamps the left edge into [m.left, m.right - width]: a 400-wide window at x = 1700 on a 0–1920
  // monitor moves to 1520. A window wider than the monitor ends at m.left, because max is applied
  // last.
  const LONG x = std::max(m.left, std::min(m.right - width, w.left));
  const LONG y = std::max(m.top, std::min(m.bottom - height, w.top));
  return RECT{x, y, x + width, y + height};
}

namespace {
// Asked once and kept; -1 / 0 stand for "not asked yet". Tests forget them with ForgetDpiAnswers.
std::atomic<int> g_perMonitorAware{-1};
std::atomic<float> g_systemDpiScale{0.0f};
}  // namespace

bool QueryDpiAwareness() {
  int aware = g_perMonitorAware.load();
  // A missing shcore export or a failed query counts as not per-monitor aware. Two first calls at
  // once may both ask, and each stores its result.
  if (aware < 0) {
    using Query = HRESULT(WINAPI*)(HANDLE, PROCESS_DPI_AWARENESS*);
    const auto query =
        reinterpret_cast<Query>(native::SystemFunction(L"shcore.dll", "GetProcessDpiAwareness"));
    PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
    aware = query != nullptr && SUCCEEDED(query(nullptr, &awareness)) &&
                    awareness == PROCESS_PER_MONITOR_DPI_AWARE
                ? 1
                : 0;
    g_perMonitorAware.store(aware);
  }
  return aware == 1;
}

float GetWindowDpiScale(HWND window) {
  using WindowDpi = UINT(WINAPI*)(HWND);
  static const auto windowDpi =
      reinterpret_cast<WindowDpi>(native::SystemFunction(L"user32.dll", "GetDpiForWindow"));
  if (window != nullptr && windowDpi != nullptr && QueryDpiAwareness())
    return static_cast<float>(windowDpi(window)) / 96.0f;
  float scale = g_systemDpiScale.load();
  // The system DPI is read from the screen DC on first use, e.g. 144 DPI gives 1.5. A null window,
  // a missing GetDpiForWindow or an unaware process all end here.
  if (scale <= 0.0f) {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    scale = static_cast<float>(dpi) / 96.0f;
    g_systemDpiScale.store(scale);
  }
  return scale;
}

void ForgetDpiAnswers() {
  g_perMonitorAware.store(-1);
  g_systemDpiScale.store(0.0f);
}

void BringWindowToFront(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
  BringWindowToTop(window);
  // Setting topmost and then clearing it raises the window above the others without leaving it
  // always on top.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

bool GetUiLanguageCode(std::wstring& code) {
  static const struct {
    WORD primary;
    const wchar_t* code;
  } kCodes[] = {
      {0x01, L"ar"}, {0x07, L"de"}, {0x09, L"en"}, {0x0A, L"es"},    {0x0C, L"fr"}, {0x10, L"it"},
      {0x11, L"ja"}, {0x12, L"ko"}, {0x15, L"pl"}, {0x16, L"pt_BR"}, {0x19, L"ru"}, {0x1E, L"th"},
      {0x1F, L"tr"}, {0x21, L"id"}, {0x2A, L"vi"}, {0x39, L"hi"},    {0x3E, L"ms"}, {0x64, L"tl"},
  };
  const LANGID language = GetUserDefaultUILanguage();
  // Only the low byte is taken as the primary language, so every sublanguage of a listed language
  // gets its code. For example 0x0409 and 0x0809 both give "en", and any Portuguese gives "pt_BR".
  const WORD primary = language & 0xFF;
  if (primary == 0x04) {  // Chinese: simplified for China, Singapore and the neutral forms, else traditional
    // Any other Chinese LANGID, such as 0x0404 or 0x0C04, gets "zh_TW".
    const bool simplified =
        language == 0x0004 || language == 0x0804 || language == 0x1004 || language == 0x7804;
    code = simplified ? L"zh_CN" : L"zh_TW";
    return true;
  }
  for (const auto& entry : kCodes) {
    if (entry.primary == primary) {
      code = entry.code;
      return true;
    }
  }
  code.clear();
  return false;
}
