// Processes: starting programs and URLs, waiting on and ending processes, enumerating them, the process's own
// module paths and identifiers, and the end of the process. Paths are Windows paths.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/handles.h"
#include "win32/types.h"

#define STILL_ACTIVE 259u

#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS 0x001FFFFFu

#ifndef SW_HIDE
#define SW_HIDE 0
#endif
#ifndef SW_SHOWNORMAL
#define SW_SHOWNORMAL 1
#endif

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u

// Shell error values, returned in place of an instance handle (32 or less means failure).
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_NOASSOC 31

#ifndef ERROR_BAD_FORMAT
#define ERROR_BAD_FORMAT 11L
#endif
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

typedef DWORD* PDWORD;

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;  // SEE_MASK_NOCLOSEPROCESS: hProcess receives the new process's handle
  HWND hwnd;
  LPCWSTR lpVerb;        // null, "" or "open" (any case)
  LPCWSTR lpFile;        // a program's path, or an http(s) URL
  LPCWSTR lpParameters;  // the command line after the program, split by the Windows rules
  LPCWSTR lpDirectory;   // the working folder; null or "": the caller's
  int nShow;
  HINSTANCE hInstApp;  // out: above 32 on success, else an SE_ERR_ value
  LPVOID lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;  // out
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

// Starts a program (never through a shell; it inherits no handles; an .exe lacking execute bits gets them, as
// Windows runs any .exe) or opens a URL (an http(s) URL is added to
// <root>/opened-urls.log and handed to xdg-open only when ZVX_OPEN_URLS is 1). Failure: FALSE, hInstApp <= 32
// and the last error (ERROR_FILE_NOT_FOUND for a missing program, ERROR_DIRECTORY for a missing working
// folder, ERROR_SHARING_VIOLATION with SE_ERR_SHARE for a program that an open handle writes or keeps from
// being read: the image is opened as Windows does, to read, sharing reading and deleting).
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);
// The same for narrow (UTF-8) texts; returns a value above 32 on success, else an SE_ERR_ value.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd);

// The exit code of a process, STILL_ACTIVE while it runs.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Ends a process; its exit code becomes uExitCode. An already ended process: FALSE, ERROR_ACCESS_DENIED.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// A handle to a running process by id; an unknown id: null and ERROR_INVALID_PARAMETER.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// The full Windows path of a process's image. *lpdwSize: room in, length without the terminator out; too
// little room: FALSE and ERROR_INSUFFICIENT_BUFFER.
BOOL QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName, PDWORD lpdwSize);
// The ids of the system's processes, as many as fit in cb bytes; *lpcbNeeded: the bytes written.
BOOL EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded);

// The id of the process of a handle (query rights); 0 and the handle's error for a bad handle.
DWORD GetProcessId(HANDLE Process);
DWORD GetCurrentProcessId();  // the calling process's id
// The calling process's pseudo handle, (HANDLE)-1 as on Windows; here only GetGuiResources takes it.
HANDLE GetCurrentProcess();
DWORD GetCurrentThreadId();  // the calling thread's id, unique in the system while it runs

// The path of a module's file: null, the process's executable (ZVX_EXE_PATH, a Windows path, replaces it; a
// program that ShellExecuteExW starts gets its own there). Too small a buffer: truncated to nSize - 1
// characters plus the terminator, returns nSize with ERROR_INSUFFICIENT_BUFFER; an unknown module: 0 and
// ERROR_MOD_NOT_FOUND. Returns the length without the terminator.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u
// Only with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS: lpModuleName is an address inside the module. Modules
// here are never unloaded, so pinning changes nothing. FALSE with ERROR_MOD_NOT_FOUND when no module holds
// it, ERROR_INVALID_PARAMETER without the flag or an output.
BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// The loader's notifications to a library entry routine.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

// Ends the process with the given exit code at once: the exit hooks run, C streams are flushed, then the
// process ends without running static destructors or waiting for other threads (a parent sees the low 8
// bits of the code).
[[noreturn]] void ExitProcess(UINT uExitCode);

namespace win32 {
// Registers a hook that ExitProcess runs before the process ends (the last registered runs first).
void AddExitProcessHook(std::function<void()> hook);

// The module (shared object or the executable) that holds an address; null when none does.
HMODULE ModuleOf(const void* address);

// Splits a command line into arguments by the Windows rules: blanks and tabs separate outside quotes; a
// quote toggles quoting, "" inside quotes is a literal quote; 2n backslashes before a quote give n
// backslashes, 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);
}  // namespace win32
