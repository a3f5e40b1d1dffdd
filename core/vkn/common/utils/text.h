// Text helpers of the telemetry library.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace vkn {
// Replaces every occurrence of from (not empty) in place; inserted text is not searched again.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);
// Percent-encoding: letters, digits, "-._~" and the bytes in keep stay; every other byte becomes "%XX".
std::string UrlEncode(const std::string& text, const std::string& keep);
// "<code>#<text>".
std::string JoinCodeText(int code, const std::string& text);
// MD5 of the bytes as 32 lower-case hexadecimal digits.
std::string Md5Hex(const std::string& data);
// "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X": the third group in lower case.
std::string FormatGuid(const GUID& guid);

namespace sls {
// The current UTC time as "2024-03-05 07:08:09".
std::string FormatUtcTime();
// The same for a given time, in seconds since 1970-01-01 UTC (64 bits: the 32-bit Windows C runtime's time_t
// ends in 2038).
std::string FormatUtcTime(int64_t when);
}  // namespace sls
}  // namespace vkn
