/*
 * String helpers for the telemetry library: in-place replacement, percent-encoding, MD5 and GUID
 * text, and a UTC time formatter that converts seconds to a calendar date using only integer
 * arithmetic.
 */
#include "vkn/common/utils/text.h"

#include <cstdio>

#include "native/digest.h"
#include "native/unix_time.h"

namespace vkn {
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // Searching resumes after the inserted text: replacing "a" with "aa" in "aa" gives "aaaa" and
  // stops.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

std::string UrlEncode(const std::string& text, const std::string& keep) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                       byte == '~';
    // A byte outside the plain set and keep becomes "%" and two upper-case hex digits: a space
    // gives "%20", and 0xE4 gives "%E4".
    if (plain || keep.find(c) != std::string::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string JoinCodeText(int code, const std::string& text) { return std::to_string(code) + "#" + text; }

std::string Md5Hex(const std::string& data) {
  return native::HexOf(native::DigestOf(native::DigestAlgorithm::Md5, data));
}

std::string FormatGuid(const GUID& guid) {
  // The 36 characters plus the terminating null fit in 40 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

namespace sls {
std::string FormatUtcTime() { return FormatUtcTime(native::UnixSeconds()); }

std::string FormatUtcTime(int64_t when) {
  // Days since 1970-01-01 to the proleptic Gregorian date (era arithmetic, valid for every time).
  const int64_t seconds = when;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates toward zero, so a negative time is moved to the previous day. For -1, days
  // becomes -1 and rest 86399, giving "1969-12-31 23:59:59".
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Traced for 0: days 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and mp 10.
  // That gives day 1, month 1 and year 369+1600+1, so the text is "1970-01-01 00:00:00".
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(year),
                static_cast<int>(month), static_cast<int>(day), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}
}  // namespace sls
}  // namespace vkn
