// Monitors, DPI and screen metrics, from the machine record (win32/system.h: "screen", "work_area", "dpi",
// "monitors", "dpi_awareness"). Coordinates are never scaled for DPI-unaware processes; only the DPI
// queries answer 96 for them, as Windows does.
#pragma once

#include "win32/types.h"

struct HMONITOR__;
typedef HMONITOR__* HMONITOR;
struct HDC__;
typedef HDC__* HDC;
typedef const RECT* LPCRECT;

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CMONITORS 80

#define MONITOR_DEFAULTTONULL 0x00000000u
#define MONITOR_DEFAULTTOPRIMARY 0x00000001u
#define MONITOR_DEFAULTTONEAREST 0x00000002u
#define MONITORINFOF_PRIMARY 0x00000001u
#define CCHDEVICENAME 32

#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define USER_DEFAULT_SCREEN_DPI 96

typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

typedef struct tagMONITORINFOEXW : public tagMONITORINFO {
  WCHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXW, *LPMONITORINFOEXW;

typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR, HDC, LPRECT, LPARAM);

typedef enum PROCESS_DPI_AWARENESS {
  PROCESS_DPI_UNAWARE = 0,
  PROCESS_SYSTEM_DPI_AWARE = 1,
  PROCESS_PER_MONITOR_DPI_AWARE = 2
} PROCESS_DPI_AWARENESS;

typedef enum MONITOR_DPI_TYPE {
  MDT_EFFECTIVE_DPI = 0,
  MDT_ANGULAR_DPI = 1,
  MDT_RAW_DPI = 2,
  MDT_DEFAULT = MDT_EFFECTIVE_DPI
} MONITOR_DPI_TYPE;

// SM_CXSCREEN / SM_CYSCREEN: the primary monitor's size; SM_CMONITORS: the monitor count; 0 for other
// indexes.
int GetSystemMetrics(int nIndex);

// The monitor that holds the point; without one, by dwFlags: null, the primary or the nearest monitor.
HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags);
// The monitor with the largest intersection with the rectangle; without one, by dwFlags as above.
HMONITOR MonitorFromRect(LPCRECT lprc, DWORD dwFlags);
// MonitorFromRect of the window's rectangle; for no window (or when the window layer cannot tell its
// rectangle) by dwFlags: null for MONITOR_DEFAULTTONULL, else the primary monitor.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags);
// Fills the monitor and work-area rectangles and MONITORINFOF_PRIMARY; cbSize must be sizeof(MONITORINFO) or
// sizeof(MONITORINFOEXW) (then szDevice is "\\.\DISPLAYn"). FALSE for an unknown monitor.
BOOL GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi);
// Calls lpfnEnum for each monitor in order (the primary first) with its rectangle, clipped to lprcClip when
// given (monitors outside it are skipped); stops when the callback answers FALSE. hdc must be null.
BOOL EnumDisplayMonitors(HDC hdc, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData);

// The process's DPI awareness (the record's "dpi_awareness"); hprocess null is the calling process.
HRESULT GetProcessDpiAwareness(HANDLE hprocess, PROCESS_DPI_AWARENESS* value);
// The monitor's DPI as the process sees it: 96 when unaware, the primary monitor's when system aware, the
// monitor's own when per-monitor aware. E_INVALIDARG for an unknown monitor or a null output.
HRESULT GetDpiForMonitor(HMONITOR hmonitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY);
// The DPI of the window's monitor, as GetDpiForMonitor sees it; 0 for no window.
UINT GetDpiForWindow(HWND hwnd);

// A device context of the screen (for any window): only its capabilities can be asked. Each call hands out
// a new one, which stays a GDI object of the process until ReleaseDC takes it back (null and
// ERROR_INVALID_WINDOW_HANDLE for a window that does not exist).
HDC GetDC(HWND hWnd);
// 1 when the context came from GetDC for that same window (it is given back), else 0.
int ReleaseDC(HWND hWnd, HDC hDC);

#define GR_GDIOBJECTS 0
// GR_GDIOBJECTS: the GDI objects the process holds: here the device contexts from GetDC not yet released.
// Only the calling process is counted (another process's handle: 0); other flags: 0 and
// ERROR_INVALID_PARAMETER.
DWORD GetGuiResources(HANDLE hProcess, DWORD uiFlags);
// LOGPIXELSX / LOGPIXELSY: the system DPI (96 when unaware); HORZRES / VERTRES: the primary monitor's size;
// BITSPIXEL 32, PLANES 1; 0 for other indexes or an unknown context.
int GetDeviceCaps(HDC hdc, int index);
