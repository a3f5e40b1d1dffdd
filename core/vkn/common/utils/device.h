// Device probes of the telemetry library. Every call asks Windows anew on the calling thread.
#pragma once

#include <string>

namespace vkn {
// The major file version of kernel32.dll into major when it is 10 or more; false otherwise (major untouched).
bool GetKernel32Version(int& major);
// "11", the kernel32 major version ("10"), "8.1", "8", "7", "1" (XP) or "-1".
std::string GetOsVersion();
// "Microsoft Windows <11 or kernel32 major>", "Microsoft Windows 8.1", "... 8", "... 7", "... XP" or
// "unknown OperatingSystem.".
std::string GetOsName();
// The first 6-byte physical address as "%02X-%02X-%02X-%02X-%02X-%02X", or "".
std::string GetMacAddress();
// "<width>*<height>" of the primary screen in pixels.
std::string GetScreenSize();
}  // namespace vkn
