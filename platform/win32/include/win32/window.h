// Windows, window classes, thread message queues, timers and window messages between processes.
//
// A HWND is a 32-bit value unique across the processes of one root, carried in a pointer. Every window is
// listed in a directory under win32::RunDir() (handle -> class, title, process, thread) that FindWindowW
// searches; entries of dead processes are skipped. Each process that owns a window listens on one Unix
// socket under win32::RunDir(): PostMessageW, SendMessageW and SendMessageTimeoutW reach windows of other
// processes through it, and the message runs on the window's own thread. Only peers of the same user are
// accepted. WM_COPYDATA payloads are copied; other messages with pointer parameters do not cross processes.
// Thread ids are the kernel's thread ids (as GetCurrentThreadId returns).
#pragma once

#include "win32/handles.h"
#include "win32/types.h"

typedef WORD ATOM;
typedef DWORD_PTR* PDWORD_PTR;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HMENU__;
typedef HMENU__* HMENU;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct tagWNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *LPWNDCLASSEXW;

typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  LPVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS;

#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELEAVE 0x02A3
#define WM_DPICHANGED 0x02E0
#define WM_USER 0x0400

// WM_SYSCOMMAND commands (compare wParam & 0xFFF0).
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// WM_SIZE kinds.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

// Extended window styles.
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008

#define CW_USEDEFAULT ((int)0x80000000)
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

// GetWindowLongPtrW / SetWindowLongPtrW indexes; non-negative indexes address the class's cbWndExtra bytes.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

// GetWindow relations.
#define GW_OWNER 4

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// SetWindowPos flags.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200

// PeekMessageW flags.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// SendMessageTimeoutW flags.
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008

// MsgWaitForMultipleObjects wake masks (every kind of input wakes the wait here).
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_ALLINPUT 0x04FF

#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

#define ERROR_MESSAGE_SYNC_ONLY 1159L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_INVALID_THREAD_ID 1444L
#define ERROR_NOT_ENOUGH_QUOTA 1816L

// ---- Window classes
// Registers a window class of this process (names case-insensitive); an existing name:
// ERROR_CLASS_ALREADY_EXISTS. Returns the class atom, 0 on failure.
ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx);
// Removes a class of this process; unknown: ERROR_CLASS_DOES_NOT_EXIST, one with windows:
// ERROR_CLASS_HAS_WINDOWS.
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
// Copies the class name of a window (of any process of the root); returns its length, 0 on failure.
int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);

// ---- Windows
// Creates a window on the calling thread: sends WM_NCCREATE then WM_CREATE (lParam a CREATESTRUCTW whose
// lpCreateParams is lpParam), then WM_SIZE and WM_MOVE. WM_NCCREATE answering FALSE or WM_CREATE answering
// -1 destroys it and returns null. An unknown class: ERROR_CANNOT_FIND_WND_CLASS. CW_USEDEFAULT in x or
// width gives the default position (100, 100) or size (640 x 480).
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam);
// Destroys a window of the calling thread: hides it, sends WM_DESTROY, destroys its child and owned windows,
// kills its timers, sends WM_NCDESTROY. A window of another thread: ERROR_ACCESS_DENIED.
BOOL DestroyWindow(HWND hWnd);
// The default handling: WM_CLOSE destroys the window; WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE, SC_MINIMIZE /
// SC_MAXIMIZE / SC_RESTORE show the window so; WM_NCCREATE answers TRUE; WM_SETTEXT / WM_GETTEXT /
// WM_GETTEXTLENGTH keep the window text; WM_PAINT validates; WM_WINDOWPOSCHANGED sends WM_MOVE and WM_SIZE.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Calls a window procedure obtained with GWLP_WNDPROC.
LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// TRUE for a live window of any process of the root (a window of a dead process is gone).
BOOL IsWindow(HWND hWnd);
// The thread that created the window (and its process through lpdwProcessId); 0 for an invalid window.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
// The newest top-level window whose class (and title, unless null) match case-insensitively, in any
// process of the root; null when there is none.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);

// Window data (GWLP_* / GWL_* or a byte offset into the class's cbWndExtra) of this process's windows;
// another process's window: ERROR_ACCESS_DENIED; an index outside the extra bytes: 0 and ERROR_INVALID_INDEX.
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
// As GetWindowLongPtrW, storing a new value; returns the previous one.
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
// Sets the window text through WM_SETTEXT.
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// Copies the window text (also of another process's window, from the directory); returns its length.
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
int GetWindowTextLengthW(HWND hWnd);  // the window text's length

// The parent of a child window, else its owner.
HWND GetParent(HWND hWnd);
HWND GetWindow(HWND hWnd, UINT uCmd);  // GW_OWNER: the owner of a top-level window

// Shows, hides, minimises, maximises or restores a window (sends WM_SHOWWINDOW when visibility changes);
// returns whether it was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL IsWindowVisible(HWND hWnd);  // the WS_VISIBLE style bit
BOOL IsIconic(HWND hWnd);         // minimised
BOOL IsZoomed(HWND hWnd);         // maximised
// Moves, sizes and orders a window: WM_WINDOWPOSCHANGING (the procedure may change the WINDOWPOS), then
// WM_WINDOWPOSCHANGED when something changed. HWND_TOPMOST / HWND_NOTOPMOST set / clear WS_EX_TOPMOST.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);  // SetWindowPos, no z-order
// The window's rectangle in screen coordinates (a child's position is relative to its parent's client area).
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);     // (0, 0, width, height): windows have no frame here
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);  // adds the client area's screen origin
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);  // subtracts the client area's screen origin
// Enables or disables input to a window (sends WM_ENABLE on a change); returns whether it was disabled.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);  // not WS_DISABLED
// The foreground window is one for every process of the root (there is no window manager: it is a record).
// As on Windows, a process may bring its window to the foreground (SetForegroundWindow, BringWindowToTop, or
// an activating ShowWindow or SetWindowPos) only when nothing holds the foreground, when its own window
// holds it, when the process holding it started this one (once: until this process first held it), or when
// that process allowed it (AllowSetForegroundWindow, until the foreground moves to another process);
// otherwise nothing changes and SetForegroundWindow answers FALSE. Only windows of the calling process can
// be brought to the foreground.
BOOL SetForegroundWindow(HWND hWnd);
HWND GetForegroundWindow();        // the foreground window, of whichever process; null for none
BOOL BringWindowToTop(HWND hWnd);  // SetForegroundWindow
#define ASFW_ANY ((DWORD)-1)
// Lets the process (ASFW_ANY: any process) bring its window to the foreground. Only a process that may do
// so itself can allow it (else FALSE, ERROR_ACCESS_DENIED); an unknown process: FALSE,
// ERROR_INVALID_PARAMETER.
BOOL AllowSetForegroundWindow(DWORD dwProcessId);

// Painting: an invalid region makes the queue produce WM_PAINT (after posted messages, before timers) until
// the window is validated. A null rectangle means the whole client area.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);  // a rectangle covering the invalid bounds validates
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);  // the bounds of the invalid region
// Mouse message key flags (wParam).
#define MK_LBUTTON 0x0001
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// Virtual keys (letters and digits are their upper-case ASCII codes).
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E

BOOL UpdateWindow(HWND hWnd);  // sends WM_PAINT at once when the window has an invalid region

// ---- Messages
// Puts a message on the queue of the window's thread (of any process of the root) and returns at once;
// a null window posts to the calling thread. Pointer messages cannot cross processes
// (ERROR_INVALID_PARAMETER); WM_COPYDATA cannot be posted (ERROR_MESSAGE_SYNC_ONLY); a full queue (10000
// messages): ERROR_NOT_ENOUGH_QUOTA; a window that is gone: ERROR_INVALID_WINDOW_HANDLE.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Posts a message without a window to a thread of this process that has a queue (else
// ERROR_INVALID_THREAD_ID).
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT (wParam the exit code) to the calling thread; it comes after the posted messages.
void PostQuitMessage(int nExitCode);
// Calls the window procedure at once on the window's own thread; another thread's (or process's) window is
// handed to that thread and waited for, while sent messages to the calling thread are served.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// As SendMessageW with a time-out in ms: returns 0 with ERROR_TIMEOUT after it (or at once with
// SMTO_ABORTIFHUNG when the window's thread has not looked at its queue for 5 s), 0 with
// ERROR_INVALID_WINDOW_HANDLE for a window that is gone. SMTO_BLOCK: serves no sent message while waiting.
// WM_COPYDATA's payload is copied for another thread or process. The result goes to lpdwResult.
LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                            PDWORD_PTR lpdwResult);
// Waits for a message of the calling thread's queue (serving sent messages meanwhile) and removes it;
// returns 0 for WM_QUIT, -1 for an invalid filter window. Filters: a window (or null for all; -1 for thread
// messages only) and a message range (0, 0 for all).
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// As GetMessageW without waiting; PM_NOREMOVE leaves the message in the queue. FALSE when there is none.
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// The calling thread's state of a key as of the key messages it has taken from its queue (WM_KEYDOWN,
// WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP): the high bit (a negative value) while it is down, the low bit
// toggled by every press.
SHORT GetKeyState(int nVirtKey);
// Keyboard translation is not done here (key messages come translated from the toolkit); returns FALSE.
BOOL TranslateMessage(const MSG* lpMsg);
// Calls the window procedure of the message's window (a WM_TIMER with a TIMERPROC calls that); returns its
// answer.
LRESULT DispatchMessageW(const MSG* lpMsg);
// Waits until the calling thread's queue has a message, a due timer or a sent message.
BOOL WaitMessage();
// Waits for queue input or a kernel object: WAIT_OBJECT_0 + i for the object i, WAIT_OBJECT_0 + nCount
// for queue input, WAIT_TIMEOUT. fWaitAll is not supported (WAIT_FAILED, ERROR_INVALID_PARAMETER).
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask);

// ---- Timers
// Starts (or resets) the timer nIDEvent of a window of the calling thread: WM_TIMER is produced on the
// thread's queue every uElapse ms (at least 10), at most one pending per timer; without a window a new id
// is chosen. Returns the id, 0 on failure.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
// Stops a timer; no WM_TIMER of it is delivered afterwards. FALSE for an unknown timer.
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

namespace win32 {
// For a toolkit that also waits on a file descriptor (a display connection): waits until fd is readable
// (WAIT_OBJECT_0), the calling thread's queue has input (WAIT_OBJECT_0 + 1) or the time-out passes
// (WAIT_TIMEOUT). Sent messages are not served here; PeekMessageW serves them.
DWORD MsgWaitForFd(int fd, DWORD milliseconds);
// The process that sent the message the calling thread is handling through SendMessage(Timeout) (this
// process for its own sends, another's as its socket's credentials tell); 0 outside such a message, and for
// posted messages, whose sender is not kept.
DWORD SentMessageSenderProcessId();
// The 32-bit value of a window handle, and the handle of such a value (as in a decimal command line).
inline DWORD HwndValue(HWND hwnd) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(hwnd)); }
inline HWND HwndFromValue(DWORD value) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }
// What a user's click on the window does (for tests playing the user): the window takes the foreground,
// whatever held it, and its process may then lend that right to the programs it starts.
void UserActivates(HWND hWnd);
}  // namespace win32
