// System information: environment, special folders, time, COM and GUIDs, the UI language, the OS version,
// memory and processors, version resources and debugger output. The machine's facts come from the machine
// record (below), so that tests can set them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

typedef void* PVOID;
typedef UINT* PUINT;
typedef ULONG* PULONG;
typedef WORD LANGID;
typedef LONG NTSTATUS;

#define ERROR_ENVVAR_NOT_FOUND 203L

// ---------------------------------------------------------------------------------------------------------
// The machine record: "<root>/machine.json", a JSON object whose keys are all optional; a missing key keeps
// the Windows-like default. Every process of the root reads the same file, so a test sets it for its children
// too. Keys:
//   "user_name"            text: the Windows user name of C:\Users\<user> (default: the host login name)
//   "screen"               [width, height] of the primary monitor (default [1920, 1080])
//   "work_area"            [left, top, right, bottom] of the primary monitor (default: the screen less a
//                          40-pixel task bar at the bottom)
//   "dpi"                  the primary monitor's DPI (default 96)
//   "monitors"             [{"rect": [l, t, r, b], "work_area": [l, t, r, b], "dpi": n}, ...]: replaces the
//                          three keys above; the first one is the primary monitor ("work_area" defaults
//                          to "rect", "dpi" to 96)
//   "dpi_awareness"        0 unaware, 1 system aware, 2 per-monitor aware (default 1)
//   "ui_language"          a LANGID number (1031) or a locale text ("de_DE") (default: from LC_ALL,
//                          LC_MESSAGES or LANG, the first one set; en-US when none names a known language)
//   "os_major", "os_minor", "os_build"   the Windows version (default 10, 0, 19045)
//   "kernel32_version"     "a.b.c.d", the file version of kernel32.dll (default "<major>.<minor>.<build>.0")
//   "memory_total", "memory_available"  physical memory in bytes (default: the host's)
//   "processors"           logical processors (default: the host's)
//   "adapters"             [{"name": "Ethernet", "mac": "00-11-22-33-44-55"}, ...]: the network adapters in
//                          order ("mac" of any length up to 8 bytes, "" for none) (default: the host's
//                          /sys/class/net, by interface index)
//   "connected"            whether the machine is on the internet (default true)
//   "wininet_connected"    WinINet's own answer (default: "connected")
//   "network_list_manager" whether the network list manager can be created (default true)
//   "delete_delay_ms"      a pause before each file or folder the layer deletes, 0 to 10000 ms: a slow disk
//                          for tests of long deletes (default 0)
//   "disposition_ex"       what SetFileInformationByHandle(FileDispositionInfoEx) takes, as Windows versions
//                          differ: "posix_readonly" every flag, as 10 1809 and later (the default); "posix"
//                          all but FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE, as 10 1709 to 1803;
//                          "none" not the class, as before 10 1709. It does not follow "os_build". The file
//                          system driver may not know the class either: "invalid_function" refuses it with
//                          ERROR_INVALID_FUNCTION, "not_implemented" with ERROR_CALL_NOT_IMPLEMENTED.
//   "directory_listing"    {"entries_per_answer": n, "fails_at_answer": k, "error": code}: how the file
//                          system driver answers the listing of a folder through its handle
//                          (GetFileInformationByHandleEx, win32/files.h): at most n entries per answer (0,
//                          the default: as many as fit); from the k-th call of a listing on (counted from its
//                          start or restart) every call fails with the error code (0, the default: never;
//                          1: the driver refuses the listing classes; the code defaults to
//                          ERROR_INVALID_FUNCTION). (default: {})
//   "volumes_without_letter"  ["C:\\efi", "C:\\recovery"]: folders (drive paths) that each play the root of
//                          a volume of its own without a drive letter, as an EFI system partition, a recovery
//                          partition or a volume reached only through a mount point:
//                          GetFinalPathNameByHandleW (win32/files.h) names what lies there by the volume's
//                          device, volume 27 + the folder's index, and never by a drive. Everything else
//                          reaches the folder as before. (default: none)
namespace win32 {
// Which form of the extended delete disposition the machine's Windows has ("disposition_ex" above).
enum class DispositionEx { kNone, kPosix, kPosixReadOnly, kInvalidFunction, kNotImplemented };

// How folders are listed through their handles ("directory_listing" above).
struct ListingRecord {
  DWORD entriesPerAnswer = 0;  // 0: as many as fit
  DWORD failsAtAnswer = 0;     // 0: never
  DWORD error = ERROR_INVALID_FUNCTION;
};

struct MonitorRecord {
  RECT rect;
  RECT workArea;
  UINT dpi;
};

struct AdapterRecord {
  std::string name;
  std::vector<BYTE> address;  // physical address, 0 to 8 bytes
};

struct MachineRecord {
  std::wstring userName;
  std::vector<MonitorRecord> monitors;  // never empty; the first is the primary monitor
  int dpiAwareness = 1;
  LANGID uiLanguage = 0;  // 0: taken from the locale environment when asked
  DWORD osMajor = 10;
  DWORD osMinor = 0;
  DWORD osBuild = 19045;
  WORD kernel32Version[4] = {10, 0, 19045, 0};
  ULONGLONG memoryTotal = 0;
  ULONGLONG memoryAvailable = 0;
  DWORD processors = 1;
  std::vector<AdapterRecord> adapters;
  bool connected = true;
  bool wininetConnected = true;
  bool networkListManager = true;
  DWORD deleteDelayMs = 0;
  DispositionEx dispositionEx = DispositionEx::kPosixReadOnly;
  ListingRecord listing;
  std::vector<std::wstring> volumesWithoutLetter;  // the folders' Windows paths, in the record's order
};

// The current record of the root: re-read whenever machine.json changes. An unreadable file or a key of the
// wrong type is reported on stderr and leaves the defaults.
std::shared_ptr<const MachineRecord> Machine();
// Merges the keys of a JSON object into machine.json (a key set to null is removed), creating the file; the
// file is replaced atomically. False for a text that is no JSON object or when the file cannot be written.
bool UpdateMachineFile(std::string_view jsonObject);

// The LANGID of a POSIX or Windows locale name ("de_DE.UTF-8", "zh-TW", "pt"); 0 for an unknown language.
LANGID LangIdFromLocale(std::string_view locale);
}  // namespace win32

// ---------------------------------------------------------------------------------------------------------
// Environment. USERPROFILE ("C:\Users\<user>") and SystemDrive ("C:") are set in the process environment when
// missing; present values are kept.

// Reads a variable, name case-insensitive. Returns the length without the terminator; when nSize is too
// small, the size needed including the terminator; 0 and ERROR_ENVVAR_NOT_FOUND when it is not set.
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);

// Special folders, all on drive C; the folders exist as on a Windows machine (made when first asked for).
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROFILE 0x0028
#define CSIDL_PROGRAM_FILESX86 0x002a
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_FLAG_CREATE 0x8000

// Writes the folder (no trailing backslash) into lpszPath (MAX_PATH units); FALSE for an unknown CSIDL or a
// folder that is missing and cannot be made.
BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int csidl, BOOL fCreate);

// ---------------------------------------------------------------------------------------------------------
// Time.
void GetLocalTime(LPSYSTEMTIME lpSystemTime);         // the current local time (the host's time zone)
void GetSystemTime(LPSYSTEMTIME lpSystemTime);        // the current UTC time
void GetSystemTimeAsFileTime(LPFILETIME lpFileTime);  // UTC in 100 ns units since 1601-01-01
ULONGLONG GetTickCount64();                           // milliseconds of a monotonic clock (win32/clock.h)
DWORD GetTickCount();                                 // the same, wrapping at 2^32
void Sleep(DWORD dwMilliseconds);                     // suspends the thread; 0 gives up the time slice

// ---------------------------------------------------------------------------------------------------------
// COM: apartments are counted per thread; the only class is the network list manager (win32/network.h).
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
inline bool operator!=(const GUID& a, const GUID& b) { return !IsEqualGUID(a, b); }

// The base of every COM interface (same slot order as on Windows).
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
extern const IID IID_IUnknown;

// Enters the thread into an apartment: S_OK the first time, S_FALSE when it already is in one of the same
// kind, RPC_E_CHANGED_MODE (not counted) when it is in the other kind.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(LPVOID pvReserved);  // CoInitializeEx with COINIT_APARTMENTTHREADED
void CoUninitialize();                    // leaves the apartment once per successful initialisation
// Creates an object of a known class. CO_E_NOTINITIALIZED on a thread outside any apartment (while no thread
// of the process is in the multithreaded one), REGDB_E_CLASSNOTREG for an unknown class, E_NOINTERFACE.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
// A new random GUID (version 4, RFC 4122 variant); E_FAIL when no random bytes can be had.
HRESULT CoCreateGuid(GUID* pguid);

// ---------------------------------------------------------------------------------------------------------
// UI language.
#define MAKELANGID(p, s) ((LANGID)((((WORD)(s)) << 10) | (WORD)(p)))
#define PRIMARYLANGID(lgid) ((WORD)(lgid)&0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define LANG_NEUTRAL 0x00
#define LANG_ARABIC 0x01
#define LANG_CHINESE 0x04
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09
#define LANG_SPANISH 0x0a
#define LANG_FRENCH 0x0c
#define LANG_ITALIAN 0x10
#define LANG_JAPANESE 0x11
#define LANG_KOREAN 0x12
#define LANG_DUTCH 0x13
#define LANG_POLISH 0x15
#define LANG_PORTUGUESE 0x16
#define LANG_RUSSIAN 0x19
#define LANG_THAI 0x1e
#define LANG_TURKISH 0x1f
#define LANG_INDONESIAN 0x21
#define LANG_VIETNAMESE 0x2a
#define LANG_HINDI 0x39
#define LANG_MALAY 0x3e
#define LANG_FILIPINO 0x64

LANGID GetUserDefaultUILanguage();  // the user's UI language: the record's, else the locale environment's

// ---------------------------------------------------------------------------------------------------------
// OS version (the record's, as a manifested application sees it).
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 0x0000001
#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW, RTL_OSVERSIONINFOW, *PRTL_OSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

// Fills the version; dwOSVersionInfoSize must be the size of OSVERSIONINFOW or OSVERSIONINFOEXW, else FALSE
// and ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
// The same from the kernel, never adjusted for compatibility; STATUS_INVALID_PARAMETER for a wrong size.
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation);

// Version resources. Only kernel32.dll carries one (the record's "kernel32_version").
#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_DLL 0x00000002u

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// The size of a file's version information; 0 with ERROR_RESOURCE_TYPE_NOT_FOUND for a file without one,
// ERROR_FILE_NOT_FOUND for a missing file. *lpdwHandle is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
// Copies the version information into lpData (dwLen bytes at least the size above, else
// ERROR_INSUFFICIENT_BUFFER).
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// "\" gives the VS_FIXEDFILEINFO inside the block; other blocks are not present (FALSE).
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);

// ---------------------------------------------------------------------------------------------------------
// Memory and processors.
typedef struct _MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;

// Physical memory, commit limit and address space; dwLength must be sizeof(MEMORYSTATUSEX), else FALSE and
// ERROR_INVALID_PARAMETER.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12

typedef struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);  // processor count and architecture, page size

// ---------------------------------------------------------------------------------------------------------
// Debugger output: without a debugger the text goes nowhere; here to stderr when ZVX_DEBUG_OUTPUT is set.
void OutputDebugStringW(LPCWSTR lpOutputString);
