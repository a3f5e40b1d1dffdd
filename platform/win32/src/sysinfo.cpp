/*
 * Answers system-information queries from the machine record that win32::Machine() returns: OS
 * version, memory status, processor layout, and the version data of kernel32.dll.
 * GetFileVersionInfoW builds a small tagged block holding a VS_FIXEDFILEINFO. VerQueryValueW
 * accepts only blocks that carry that tag, so the two calls work as a pair, with the buffer size
 * taken from GetFileVersionInfoSizeW. OutputDebugStringW writes to stderr only while the
 * ZVX_DEBUG_OUTPUT variable is set to a non-empty value.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "system_internal.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/root.h"
#include "win32/system.h"

namespace {
// Copies the major, minor and build numbers from the record and leaves the service-pack string
// empty. The caller has already checked that the size field is one of the two accepted sizes.
void FillVersion(const win32::MachineRecord& m, LPOSVERSIONINFOW info) {
  info->dwMajorVersion = m.osMajor;
  info->dwMinorVersion = m.osMinor;
  info->dwBuildNumber = m.osBuild;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), L'\0');
  // The extended fields are written only when the caller declared the larger structure, so a plain
  // OSVERSIONINFOW is never written past its end.
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
    ex->wServicePackMajor = 0;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0x0100;  // VER_SUITE_SINGLEUSERTS
    ex->wProductType = VER_NT_WORKSTATION;
    ex->wReserved = 0;
  }
}

bool ValidVersionSize(DWORD size) {
  return size == sizeof(OSVERSIONINFOW) || size == sizeof(OSVERSIONINFOEXW);
}

// The version information that GetFileVersionInfoW hands out: a tag, then the fixed part.
struct VersionBlock {
  char tag[8];
  VS_FIXEDFILEINFO fixed;
};
// VerQueryValueW compares all eight bytes, the terminator included, to recognize a block that
// GetFileVersionInfoW produced.
constexpr char kVersionTag[8] = "ZVXVER1";

// Compares only the last path component, after either kind of slash, without regard to case. For
// example, "C:\\Windows\\System32\\KERNEL32.DLL" and "kernel32.dll" both match.
bool IsKernel32(std::wstring_view path) {
  const size_t slash = path.find_last_of(L"\\/");
  return win32::EqualsNoCase(slash == std::wstring_view::npos ? path : path.substr(slash + 1),
                             L"kernel32.dll");
}

// 0 when the file carries version information, else the error code.
DWORD VersionSource(LPCWSTR file) {
  if (file == nullptr || *file == L'\0') return ERROR_INVALID_PARAMETER;
  // kernel32.dll is recognized by name alone, with no host file needed.
  if (IsKernel32(file)) return ERROR_SUCCESS;
  std::string host;
  const DWORD err = win32::ToHostPath(file, host);
  if (err != ERROR_SUCCESS) return err;
  struct stat st;
  // Any other file that exists has no version data here, so it reports
  // ERROR_RESOURCE_TYPE_NOT_FOUND. A missing file reports ERROR_FILE_NOT_FOUND.
  return ::stat(host.c_str(), &st) == 0 ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_FILE_NOT_FOUND;
}
}  // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  // A null pointer and an unknown size field both fail the same way.
  if (lpVersionInformation == nullptr || !ValidVersionSize(lpVersionInformation->dwOSVersionInfoSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  FillVersion(*win32::Machine(), lpVersionInformation);
  return TRUE;
}

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation) {
  if (lpVersionInformation == nullptr || !ValidVersionSize(lpVersionInformation->dwOSVersionInfoSize))
    return STATUS_INVALID_PARAMETER;
  FillVersion(*win32::Machine(), lpVersionInformation);
  return STATUS_SUCCESS;
}

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  // The handle output is always cleared, even when the call fails.
  if (lpdwHandle != nullptr) *lpdwHandle = 0;
  const DWORD err = VersionSource(lptstrFilename);
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return 0;
  }
  // Every accepted file has the same fixed block size.
  return sizeof(VersionBlock);
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  const DWORD err = VersionSource(lptstrFilename);
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return FALSE;
  }
  if (lpData == nullptr || dwLen < sizeof(VersionBlock)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const auto m = win32::Machine();
  // kernel32Version holds four words, packed two to a DWORD. For example, {6,1,2,3} gives MS
  // 0x00060001 and LS 0x00020003. The product version repeats the file version.
  const WORD* v = m->kernel32Version;
  VersionBlock block{};
  std::memcpy(block.tag, kVersionTag, sizeof block.tag);
  block.fixed.dwSignature = VS_FFI_SIGNATURE;
  block.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  block.fixed.dwFileVersionMS = static_cast<DWORD>(v[0]) << 16 | v[1];
  block.fixed.dwFileVersionLS = static_cast<DWORD>(v[2]) << 16 | v[3];
  block.fixed.dwProductVersionMS = block.fixed.dwFileVersionMS;
  block.fixed.dwProductVersionLS = block.fixed.dwFileVersionLS;
  block.fixed.dwFileFlagsMask = 0x3F;
  block.fixed.dwFileOS = VOS_NT_WINDOWS32;
  block.fixed.dwFileType = VFT_DLL;
  // Only the bytes of the block are written, so extra room in a larger buffer is left as it was.
  std::memcpy(lpData, &block, sizeof block);
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr) return FALSE;
  auto* block = static_cast<const VersionBlock*>(pBlock);
  if (std::memcmp(block->tag, kVersionTag, sizeof block->tag) != 0) return FALSE;
  // Only the root sub-block "\\" is answered. The pointer returned refers into the caller's own
  // block, so it is valid only as long as that memory is.
  if (std::wstring_view(lpSubBlock) != L"\\") return FALSE;
  *lplpBuffer = const_cast<VS_FIXEDFILEINFO*>(&block->fixed);
  if (puLen != nullptr) *puLen = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer) {
  if (lpBuffer == nullptr || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto m = win32::Machine();
  constexpr ULONGLONG kUserSpace = 0x7FFFFFFE0000ull;  // 128 TiB of user address space
  lpBuffer->ullTotalPhys = m->memoryTotal;
  lpBuffer->ullAvailPhys = m->memoryAvailable;
  // The load is the used share of total memory in whole percent. For example, total 8000 and
  // available 2000 give 6000*100/8000 = 75. A total of zero reports 0 instead of dividing by zero.
  lpBuffer->dwMemoryLoad =
      m->memoryTotal == 0 ? 0
                          : static_cast<DWORD>((m->memoryTotal - m->memoryAvailable) * 100 / m->memoryTotal);
  // The page-file figures repeat the physical-memory figures.
  lpBuffer->ullTotalPageFile = m->memoryTotal;
  lpBuffer->ullAvailPageFile = m->memoryAvailable;
  lpBuffer->ullTotalVirtual = kUserSpace;
  lpBuffer->ullAvailVirtual = kUserSpace;
  lpBuffer->ullAvailExtendedVirtual = 0;
  return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  const auto m = win32::Machine();
  // Fields not set below stay zero, such as dwProcessorType on ARM targets.
  std::memset(lpSystemInfo, 0, sizeof *lpSystemInfo);
#if defined(__x86_64__)
  lpSystemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  lpSystemInfo->dwProcessorType = 8664;  // PROCESSOR_AMD_X8664
#elif defined(__aarch64__)
  lpSystemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__arm__)
  lpSystemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
#else
  lpSystemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
  lpSystemInfo->dwProcessorType = 586;  // PROCESSOR_INTEL_PENTIUM
#endif
  const long page = ::sysconf(_SC_PAGESIZE);
  // Falls back to 4096 when sysconf reports an error.
  lpSystemInfo->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  lpSystemInfo->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
  lpSystemInfo->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(
      static_cast<uintptr_t>(sizeof(void*) == 8 ? 0x7FFFFFFEFFFFull : 0x7FFEFFFFull));
  lpSystemInfo->dwNumberOfProcessors = m->processors;
  // The mask has one bit per processor, so 4 processors give 0xF. At the full width of DWORD_PTR,
  // all bits are set directly, because shifting by the type's width is undefined.
  const DWORD bits = std::min<DWORD>(m->processors, sizeof(DWORD_PTR) * 8);
  lpSystemInfo->dwActiveProcessorMask =
      bits >= sizeof(DWORD_PTR) * 8 ? ~static_cast<DWORD_PTR>(0) : (static_cast<DWORD_PTR>(1) << bits) - 1;
  lpSystemInfo->dwAllocationGranularity = 65536;
  lpSystemInfo->wProcessorLevel = 6;
}

void OutputDebugStringW(LPCWSTR lpOutputString) {
  if (lpOutputString == nullptr) return;
  const std::optional<std::string> enabled = win32::EnvironmentValue("ZVX_DEBUG_OUTPUT");
  if (!enabled || enabled->empty()) return;
  const std::string text = win32::WideToUtf8(lpOutputString);
  // The UTF-8 text is written exactly as given; no newline is added.
  std::fwrite(text.data(), 1, text.size(), stderr);
}
