/*
 * Asks Windows about the machine for the telemetry record. Both OS probes share DecideOs. A
 * kernel32.dll file version of 10 or above marks a modern system, and the registry build number
 * refines it to "11"; anything older is named from GetVersionExW's major and minor numbers. The
 * two callers only format that decision differently. The MAC probe walks the adapter list, and the
 * screen probe reads system metrics.
 */
#include "vkn/common/utils/device.h"

// The Win32 headers in the order they need.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vkn {
namespace {
// The version number text both probes build their answer from: "11", the kernel32 major version, or one of
// the older versions from GetVersionExW ("8.1", "8", "7", "XP"); "" when nothing is known.
struct OsDecision {
  std::string modern;  // "11" or the kernel32 major version
  std::string legacy;  // "8.1", "8", "7" or "XP"
};

OsDecision DecideOs() {
  OsDecision decision;
  int major = 0;
  if (GetKernel32Version(major)) {
    char build[260] = {};
    DWORD size = sizeof build;
    const bool read = RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                   "CurrentBuild", RRF_RT_REG_SZ, nullptr, build, &size) == ERROR_SUCCESS;
    // strtol reads the leading digits, so build "22631" gives "11" and "19045" gives the major,
    // "10". An unreadable value also falls back to the major.
    decision.modern = read && std::strtol(build, nullptr, 10) >= 22000 ? "11" : std::to_string(major);
    return decision;
  }
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return decision;
  // The value is major times 100 plus minor: 6.1 gives 601, which is "7". A pair not listed, such
  // as 6.0, leaves legacy empty.
  const DWORD v = version.dwMajorVersion * 100 + version.dwMinorVersion;
  if (v == 501) decision.legacy = "XP";
  if (v == 601) decision.legacy = "7";
  if (v == 602) decision.legacy = "8";
  if (v == 603) decision.legacy = "8.1";
  return decision;
}
}  // namespace

bool GetKernel32Version(int& major) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(L"kernel32.dll", &handle);
  if (size == 0) return false;
  std::vector<BYTE> block(static_cast<size_t>(size) * 2);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (GetFileVersionInfoW(L"kernel32.dll", handle, static_cast<DWORD>(block.size()), block.data()) != TRUE ||
      VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length) != TRUE ||
      info == nullptr)
    return false;
  const int found = static_cast<int>(HIWORD(info->dwFileVersionMS));
  // HIWORD of dwFileVersionMS is the major file version; below 10 the caller takes the
  // GetVersionExW path.
  if (found < 10) return false;
  major = found;
  return true;
}

std::string GetOsVersion() {
  const OsDecision decision = DecideOs();
  if (!decision.modern.empty()) return decision.modern;
  if (decision.legacy == "XP") return "1";
  return decision.legacy.empty() ? "-1" : decision.legacy;
}

std::string GetOsName() {
  const OsDecision decision = DecideOs();
  if (!decision.modern.empty()) return "Microsoft Windows " + decision.modern;
  return decision.legacy.empty() ? "unknown OperatingSystem." : "Microsoft Windows " + decision.legacy;
}

std::string GetMacAddress() {
  ULONG size = 376;
  std::vector<BYTE> buffer(size);
  if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()),
                           &size) == ERROR_BUFFER_OVERFLOW)
    buffer.assign(size, 0);
  if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()),
                           &size) != ERROR_SUCCESS)
    return std::string();
  for (auto* adapter = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    // Addresses that are not six bytes long, such as an empty one, are skipped; the first six-byte
    // adapter in list order wins.
    if (adapter->PhysicalAddressLength != 6) continue;
    const BYTE* a = adapter->PhysicalAddress;
    char text[24];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
  }
  return std::string();
}

std::string GetScreenSize() {
  return std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "*" + std::to_string(GetSystemMetrics(SM_CYSCREEN));
}
}  // namespace vkn
