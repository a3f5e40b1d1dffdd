// The mark of origin Windows keeps on a file that a browser or a mail client saved: the file's
// ":Zone.Identifier" stream, INI text whose "[ZoneTransfer]" section names the zone the file came from
// ("ZoneId=3" for the Internet).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace PULIB {
// Zones of the mark (URLZONE_*).
constexpr int kZoneLocalMachine = 0;
constexpr int kZoneIntranet = 1;
constexpr int kZoneTrusted = 2;
constexpr int kZoneInternet = 3;
constexpr int kZoneRestricted = 4;
// What ReadZoneMark answers for a file without a mark: no stream, or a file system without streams.
constexpr int kNoZoneMark = -1;
// What it answers for a mark that is there but says no zone: a stream that cannot be opened or read, or
// text without a decimal ZoneId (0 .. 2^31 - 1) in its [ZoneTransfer] section.
constexpr int kUnreadableZoneMark = -2;
// Only the first kMaxZoneMarkBytes of a stream are read; a line cut there counts as missing.
constexpr size_t kMaxZoneMarkBytes = 64 * 1024;

// The zone in the mark's text: the first ZoneId of the first [ZoneTransfer] section. Section and key names in
// any case, blanks around names and values, CRLF or LF line ends, ';' comment lines; a UTF-8 BOM is skipped
// and a UTF-16LE text with its BOM is read too. kUnreadableZoneMark when no such key holds a decimal number.
int ParseZoneMark(std::string_view text);
// The zone the mark of the file names (opened as "<path>:Zone.Identifier" with CreateFileW, read only,
// sharing reading), kNoZoneMark when the file carries none (the stream or the file is not there, or the file
// system keeps no streams), else kUnreadableZoneMark.
int ReadZoneMark(const std::wstring& path);
// Whether the mark names the Internet or the Restricted zone (3 or 4): the mark browsers and mail clients put
// on what they save, so the file must not be taken as set by hand. Every other answer (no mark, zones 0 to 2,
// another zone, a mark that names none) leaves the file as it would be without a mark.
bool IsMarkedFromInternet(int zoneMark);
}  // namespace PULIB
