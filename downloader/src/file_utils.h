// File and text functions of the downloader. Paths are UTF-8 Windows paths; only the backslash separates
// folders. Every call of the system goes through the Win32 layer with the path converted to wide text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "downloader/downloader.h"

namespace DOWNLOADER {
// Creates the file (and its folders) at exactly size bytes; an existing file keeps its bytes up to size.
bool createFileWithSize(const std::string& path, int64_t size);
int64_t fileSize(const std::string& path);  // -1 when it cannot be opened
int64_t fileSize(FILE* file);               // -1 for null; leaves the stream at its end
bool isFileReadWritable(const std::string& path);
FILE* openFile(const std::string& path, const std::string& mode);
bool removeFile(const std::string& path);
// Removes a file; true also when there is none to remove.
bool removeFileIfPresent(const std::string& path);
bool moveFile(const std::string& from, const std::string& to);  // replaces an existing target
int seekFile(FILE* file, int64_t offset, int origin);
void closeFile(FILE* file);
// Flushes the stream and hands the file's data to the disk; false when either fails.
bool syncFile(FILE* file);
// A second descriptor of the stream's open file: the file is not opened again, so the sharing of its open
// handle (no other opener may write) does not stand in the way. -1 on failure.
int duplicateDescriptor(FILE* file);
// Hands the data of the descriptor's file to the disk, then closes the descriptor; false when the sync fails.
bool syncAndCloseDescriptor(int fd);

std::string joinPath(const std::string& dir, const std::string& name);
std::string parentDirectory(const std::string& path);
std::string fileNameOf(const std::string& path);
std::wstring utf8ToWide(const std::string& text);  // up to the first zero byte
std::string toLower(const std::string& text);      // ASCII letters only

// Formats a line and sends it to the debugger output and, when set, to the sink. No line end is added.
void outputLog(const OutputCallback& sink, const char* format, ...) ZVX_PRINTF_FORMAT(2, 3);

// A URL with the password of its user information masked, for log lines.
std::string redactUrl(const std::string& url);
// "Name: value" for a log line, with the value masked for headers that carry credentials.
std::string redactHeader(const std::string& name, const std::string& value);
}  // namespace DOWNLOADER
