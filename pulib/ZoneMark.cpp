/*
 * Reads and parses a file's Zone.Identifier stream. ReadZoneMark opens the stream through the
 * long-path form of the name and reads at most kMaxZoneMarkBytes. It gives the bytes to ParseMark
 * and says whether the read filled the buffer; ParseZoneMark sends complete text to the same
 * parser. ParseMark skips a BOM, narrowing UTF-16LE to single bytes, then walks the lines as INI
 * text up to the first ZoneId inside the first [ZoneTransfer] section.
 */
#include "pulib/ZoneMark.h"

#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "pulib/FileUtils.h"
#include "pulib/SysUtils.h"

namespace PULIB {
namespace {
std::string_view Trim(std::string_view text) {
  // CR is a blank too, so CRLF lines lose their CR once the text is split at LF.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Sizes are compared first; ToLower lowers only A to Z, so only ASCII letters match across case.
  return a.size() == b.size() && ToLower(std::string(a)) == ToLower(std::string(b));
}

// A UTF-16LE text as single bytes: ASCII stays, every other unit becomes a byte no name or digit holds.
std::string NarrowUtf16(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high = static_cast<unsigned char>(bytes[i + 1]);
    // A unit with a nonzero high byte or a low byte of 0x80 or more becomes 0x7F, and an odd
    // trailing byte is dropped by the loop bound.
    out += high == 0 && low < 0x80 ? static_cast<char>(low) : '\x7f';
  }
  return out;
}

// A decimal number without sign, within int; -1 otherwise.
int ParseZone(std::string_view value) {
  // Eleven or more digits cannot fit int, and ten fit long long, so the check below cannot
  // overflow: "2147483648" gives -1.
  if (value.empty() || value.size() > 10) return -1;
  long long zone = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return -1;
    zone = zone * 10 + (c - '0');
  }
  return zone > INT_MAX ? -1 : static_cast<int>(zone);
}

// As ParseZoneMark; cut: the text is the start of a longer one, so its last line may be cut and counts as
// missing.
int ParseMark(std::string_view text, bool cut) {
  std::string wide;
  if (text.size() >= 2 && text[0] == '\xff' && text[1] == '\xfe') {
    // The narrowed copy lives in wide so that the view stays valid for the rest of the parse.
    wide = NarrowUtf16(text.substr(2));
    text = wide;
  } else if (text.size() >= 3 && text.substr(0, 3) == "\xef\xbb\xbf") {
    text.remove_prefix(3);
  }
  if (cut) {
    const size_t lastBreak = text.rfind('\n');
    // A read that filled the buffer drops all after the last LF; text with no LF at all is left
    // empty and answers unreadable.
    text = text.substr(0, lastBreak == std::string_view::npos ? 0 : lastBreak + 1);
  }
  enum { kBefore, kInside, kAfter } section = kBefore;
  while (!text.empty() && section != kAfter) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      const bool zoneTransfer =
          close != std::string_view::npos && EqualsNoCase(Trim(line.substr(1, close - 1)), "ZoneTransfer");
      // Any header after the ZoneTransfer one ends the search, even before a ZoneId; a header
      // without ']' never opens the section.
      if (section == kInside)
        section = kAfter;
      else if (zoneTransfer)
        section = kInside;
      continue;
    }
    const size_t equals = line.find('=');
    if (section != kInside || equals == std::string_view::npos) continue;
    if (!EqualsNoCase(Trim(line.substr(0, equals)), "ZoneId")) continue;
    const int zone = ParseZone(Trim(line.substr(equals + 1)));
    // The first ZoneId decides, and a bad value answers unreadable without looking at later lines.
    return zone < 0 ? kUnreadableZoneMark : zone;
  }
  return kUnreadableZoneMark;
}
}  // namespace

int ParseZoneMark(std::string_view text) { return ParseMark(text, false); }

int ReadZoneMark(const std::wstring& path) {
  if (path.empty()) return kNoZoneMark;
  const std::wstring stream = LongPathForm(path) + L":Zone.Identifier";
  ScopedFileHandle file{CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file.IsOpen()) {
    // Not there, or a file system that keeps no streams (it refuses the name).
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
               ? kNoZoneMark
               : kUnreadableZoneMark;
  }
  std::vector<char> bytes(kMaxZoneMarkBytes);
  size_t length = 0;
  while (length < bytes.size()) {
    DWORD done = 0;
    if (!ReadFile(file.get(), bytes.data() + length, static_cast<DWORD>(bytes.size() - length), &done,
                  nullptr))
      return kUnreadableZoneMark;
    // Zero bytes read means the end of the stream.
    if (done == 0) break;
    length += done;
  }
  return ParseMark(std::string_view(bytes.data(), length), length == bytes.size());
}

bool IsMarkedFromInternet(int zoneMark) { return zoneMark == kZoneInternet || zoneMark == kZoneRestricted; }
}  // namespace PULIB
