/*
 * Answers display queries from the machine record that win32::Machine() returns: screen size,
 * which monitor holds a point, rectangle or window, monitor details and DPI. Monitor handles are
 * record indices plus one, and the first monitor record is treated as the primary. Device contexts
 * are plain numbers that GetDC issues and ReleaseDC takes back, kept in one locked map so that
 * GetGuiResources can count them and other calls can refuse one that is not open.
 */
#include "win32/display.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <string>

#include "win32/errors.h"
#include "win32/process.h"
#include "win32/system.h"

// The window layer's rectangle of a window, when that layer is linked in (a program without windows has no
// window handles to ask about).
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) __attribute__((weak));
BOOL IsWindow(HWND hWnd) __attribute__((weak));

namespace {
using win32::MonitorRecord;

// The device contexts GetDC handed out and ReleaseDC has not taken back, with the window each was asked
// for: each one is a GDI object of the process until then, as on Windows.
struct DeviceContexts {
  std::mutex lock;
  std::map<HDC, HWND> open;
  // Handles count up from this value, one per GetDC call, and are not reused.
  uintptr_t next = 0x5C3E0001;
};

DeviceContexts& Dcs() {
  static DeviceContexts dcs;
  return dcs;
}

bool IsOpen(HDC hdc) {
  DeviceContexts& d = Dcs();
  std::lock_guard<std::mutex> guard(d.lock);
  return d.open.count(hdc) != 0;
}

// Adding one keeps index 0 from becoming a null handle, so null never names a monitor.
HMONITOR HandleOf(size_t index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1)); }

// The monitor of a handle, or null.
const MonitorRecord* MonitorOf(const win32::MachineRecord& m, HMONITOR h) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(h);
  return value >= 1 && value <= m.monitors.size() ? &m.monitors[value - 1] : nullptr;
}

// Distance between the half-open intervals [a0, a1) and [b0, b1); 0 when they overlap.
long long Gap(LONG a0, LONG a1, LONG b0, LONG b1) {
  // Disjoint intervals are at least 1 apart, so only an overlap gives 0: [0, 10) and [10, 20) give
  // 10 - 10 + 1 = 1.
  if (a1 <= b0) return static_cast<long long>(b0) - a1 + 1;
  if (b1 <= a0) return static_cast<long long>(a0) - b1 + 1;
  return 0;
}

// The monitor nearest to a rectangle (by the squared distance between the two).
HMONITOR Nearest(const win32::MachineRecord& m, const RECT& r) {
  size_t best = 0;
  long long bestDistance = LLONG_MAX;
  for (size_t i = 0; i < m.monitors.size(); ++i) {
    const RECT& mon = m.monitors[i].rect;
    const long long dx = Gap(r.left, r.right, mon.left, mon.right);
    const long long dy = Gap(r.top, r.bottom, mon.top, mon.bottom);
    const long long distance = dx * dx + dy * dy;
    // Only a strictly smaller distance wins, so on a tie the lower-indexed monitor is kept.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return HandleOf(best);
}

HMONITOR Fallback(const win32::MachineRecord& m, const RECT& r, DWORD flags) {
  if (flags == MONITOR_DEFAULTTOPRIMARY) return HandleOf(0);
  if (flags == MONITOR_DEFAULTTONEAREST) return Nearest(m, r);
  return nullptr;
}

UINT EffectiveDpi(const win32::MachineRecord& m, const MonitorRecord& monitor) {
  // An unaware process always sees the default DPI, a system-aware one the primary's DPI, and any
  // other awareness the monitor's own.
  switch (m.dpiAwareness) {
    case PROCESS_DPI_UNAWARE:
      return USER_DEFAULT_SCREEN_DPI;
    case PROCESS_SYSTEM_DPI_AWARE:
      return m.monitors.front().dpi;
    default:
      return monitor.dpi;
  }
}
}  // namespace

int GetSystemMetrics(int nIndex) {
  const auto m = win32::Machine();
  const RECT& primary = m->monitors.front().rect;
  switch (nIndex) {
    case SM_CXSCREEN:
      return primary.right - primary.left;
    case SM_CYSCREEN:
      return primary.bottom - primary.top;
    case SM_CMONITORS:
      return static_cast<int>(m->monitors.size());
    default:
      return 0;
  }
}

HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags) {
  const auto m = win32::Machine();
  for (size_t i = 0; i < m->monitors.size(); ++i) {
    const RECT& r = m->monitors[i].rect;
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return HandleOf(i);
  }
  return Fallback(*m, RECT{pt.x, pt.y, pt.x + 1, pt.y + 1}, dwFlags);
}

HMONITOR MonitorFromRect(LPCRECT lprc, DWORD dwFlags) {
  const auto m = win32::Machine();
  // Without a rectangle only MONITOR_DEFAULTTONULL gives null; other flags give the primary.
  if (lprc == nullptr) return dwFlags == MONITOR_DEFAULTTONULL ? nullptr : HandleOf(0);
  long long bestArea = 0;
  HMONITOR best = nullptr;
  for (size_t i = 0; i < m->monitors.size(); ++i) {
    const RECT& r = m->monitors[i].rect;
    const long long w = static_cast<long long>(std::min(r.right, lprc->right)) - std::max(r.left, lprc->left);
    const long long h = static_cast<long long>(std::min(r.bottom, lprc->bottom)) - std::max(r.top, lprc->top);
    // The largest intersection wins and a tie keeps the earlier monitor: a 100 by 50 rectangle
    // overlapping one monitor by 30 columns and another by 70 picks the second, 3500 over 1500.
    if (w > 0 && h > 0 && w * h > bestArea) {
      bestArea = w * h;
      best = HandleOf(i);
    }
  }
  if (best) return best;
  // An empty rectangle stands for its top-left point.
  if (lprc->right <= lprc->left || lprc->bottom <= lprc->top)
    return MonitorFromPoint({lprc->left, lprc->top}, dwFlags);
  return Fallback(*m, *lprc, dwFlags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags) {
  RECT r;
  // Without the window layer, or when the window has no rectangle, the primary stands in unless
  // null was asked for.
  if (hwnd != nullptr && GetWindowRect != nullptr && GetWindowRect(hwnd, &r))
    return MonitorFromRect(&r, dwFlags);
  return dwFlags == MONITOR_DEFAULTTONULL ? nullptr : HandleOf(0);
}

BOOL GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi) {
  // Only the two structure sizes are accepted; the size also decides whether the device name is
  // written.
  if (lpmi == nullptr || (lpmi->cbSize != sizeof(MONITORINFO) && lpmi->cbSize != sizeof(MONITORINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto m = win32::Machine();
  const MonitorRecord* monitor = MonitorOf(*m, hMonitor);
  if (monitor == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpmi->rcMonitor = monitor->rect;
  lpmi->rcWork = monitor->workArea;
  lpmi->dwFlags = monitor == &m->monitors.front() ? MONITORINFOF_PRIMARY : 0;
  if (lpmi->cbSize == sizeof(MONITORINFOEXW)) {
    // Device names number monitors from 1, so the second monitor is \\.\DISPLAY2.
    const std::wstring device = L"\\\\.\\DISPLAY" + std::to_wstring(monitor - m->monitors.data() + 1);
    auto* ex = static_cast<LPMONITORINFOEXW>(lpmi);
    std::fill(std::begin(ex->szDevice), std::end(ex->szDevice), L'\0');
    // The name is zero-filled first and copied up to CCHDEVICENAME - 1 characters, so it always
    // ends in a null.
    device.copy(ex->szDevice, CCHDEVICENAME - 1);
  }
  return TRUE;
}

BOOL EnumDisplayMonitors(HDC hdc, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData) {
  // A device context passed in must still be open.
  if (lpfnEnum == nullptr || (hdc != nullptr && !IsOpen(hdc))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto m = win32::Machine();
  for (size_t i = 0; i < m->monitors.size(); ++i) {
    RECT r = m->monitors[i].rect;
    if (lprcClip != nullptr) {
      r = {std::max(r.left, lprcClip->left), std::max(r.top, lprcClip->top),
           std::min(r.right, lprcClip->right), std::min(r.bottom, lprcClip->bottom)};
      // With a clip rectangle, monitors are reported clipped to it and those outside are skipped;
      // a callback returning FALSE stops the walk, yet the call still succeeds.
      if (r.right <= r.left || r.bottom <= r.top) continue;
    }
    if (!lpfnEnum(HandleOf(i), hdc, &r, dwData)) break;
  }
  return TRUE;
}

HRESULT GetProcessDpiAwareness(HANDLE, PROCESS_DPI_AWARENESS* value) {
  if (value == nullptr) return E_INVALIDARG;
  *value = static_cast<PROCESS_DPI_AWARENESS>(win32::Machine()->dpiAwareness);
  return S_OK;
}

HRESULT GetDpiForMonitor(HMONITOR hmonitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY) {
  const auto m = win32::Machine();
  const MonitorRecord* monitor = MonitorOf(*m, hmonitor);
  if (monitor == nullptr || dpiX == nullptr || dpiY == nullptr) return E_INVALIDARG;
  *dpiX = *dpiY = dpiType == MDT_EFFECTIVE_DPI ? EffectiveDpi(*m, *monitor) : monitor->dpi;
  return S_OK;
}

UINT GetDpiForWindow(HWND hwnd) {
  if (hwnd == nullptr) return 0;
  const auto m = win32::Machine();
  const MonitorRecord* monitor = MonitorOf(*m, MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
  // The nearest-monitor flag makes MonitorFromWindow return a handle even for an unknown window,
  // so the primary only stands in when that handle names no record.
  return EffectiveDpi(*m, monitor ? *monitor : m->monitors.front());
}

HDC GetDC(HWND hWnd) {
  // A null window is accepted; a non-null one is checked only when IsWindow is linked in.
  if (hWnd != nullptr && IsWindow != nullptr && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  DeviceContexts& d = Dcs();
  std::lock_guard<std::mutex> guard(d.lock);
  const HDC dc = reinterpret_cast<HDC>(d.next++);
  // Each call issues a new handle, even for the same window, and each stays open until released.
  d.open[dc] = hWnd;
  return dc;
}

int ReleaseDC(HWND hWnd, HDC hDC) {
  DeviceContexts& d = Dcs();
  std::lock_guard<std::mutex> guard(d.lock);
  const auto it = d.open.find(hDC);
  // The window must match the one given to GetDC; otherwise 0 is returned and the context stays
  // open.
  if (it == d.open.end() || it->second != hWnd) return 0;
  d.open.erase(it);
  return 1;
}

DWORD GetGuiResources(HANDLE hProcess, DWORD uiFlags) {
  // Another process gets a count of 0, and only GDI objects are counted, which are just the open
  // device contexts.
  if (hProcess != GetCurrentProcess() && GetProcessId(hProcess) != GetCurrentProcessId()) return 0;
  if (uiFlags != GR_GDIOBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DeviceContexts& d = Dcs();
  std::lock_guard<std::mutex> guard(d.lock);
  return static_cast<DWORD>(d.open.size());
}

int GetDeviceCaps(HDC hdc, int index) {
  // A closed or unknown device context answers 0 for every index; open ones all describe the
  // primary monitor.
  if (!IsOpen(hdc)) return 0;
  const auto m = win32::Machine();
  const MonitorRecord& primary = m->monitors.front();
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return static_cast<int>(EffectiveDpi(*m, primary));
    case HORZRES:
      return primary.rect.right - primary.rect.left;
    case VERTRES:
      return primary.rect.bottom - primary.rect.top;
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    default:
      return 0;
  }
}
