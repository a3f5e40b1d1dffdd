// File digests as lower-case hexadecimal text, read in small chunks so that a stop interrupts them.
#pragma once

#include <cstdio>
#include <string>

#include "downloader/downloader.h"

namespace DOWNLOADER {
// By path (opened "rb" and closed again) or on an open stream (read from its start, left open). With a
// context, a set finished_event_ or stop Event ends the reading with CANCELED. A read error gives
// CALCULATE_HASH_FAILED.
Result md5File(const std::string& path, DownloaderContext* context, std::string& out);
Result md5File(FILE* stream, DownloaderContext* context, std::string& out);
Result crc32File(const std::string& path, DownloaderContext* context, std::string& out);
Result crc32File(FILE* stream, DownloaderContext* context, std::string& out);
Result sha1File(const std::string& path, DownloaderContext* context, std::string& out);
Result sha1File(FILE* stream, DownloaderContext* context, std::string& out);
Result sha256File(const std::string& path, DownloaderContext* context, std::string& out);
Result sha256File(FILE* stream, DownloaderContext* context, std::string& out);

// A Content-MD5 value as lower-case hexadecimal text: given as 32 hexadecimal digits, or in its standard
// base64 form (24 characters); any other value is only lower-cased.
std::string contentMd5Hex(const std::string& value);

// The digest chosen by type; CALCULATE_HASH_FAILED for an unknown type.
Result digestFile(int type, const std::string& path, DownloaderContext* context, std::string& out);
Result digestFile(int type, FILE* stream, DownloaderContext* context, std::string& out);
}  // namespace DOWNLOADER
