// Named streams of files and folders ("<path>:<name>", as NTFS keeps them): the path form and the host store.
// A stream is an extended attribute of the host entry, "user.zvx.stream.<name in lower case, UTF-8>", so it
// never shows in a listing, goes when its entry is deleted (with its last link) and moves with it when it is
// renamed. Its size is bounded by what the host file system lets an attribute hold (a few KiB on ext4).
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

namespace win32 {
namespace files {
enum class StreamPath {
  kNone,     // no stream part: the path is for the other calls (which refuse a ':' in a name)
  kStream,   // "<path>:<name>" or "<path>:<name>:$DATA" in the last component
  kInvalid,  // a stream part Windows refuses: an empty name, a reserved character, a type other than $DATA
};
// Splits a Windows path into the entry's path and the stream's name. The colon of a drive ("C:", "\\?\C:")
// is no stream part.
StreamPath SplitStreamPath(std::wstring_view path, std::wstring& entry, std::wstring& name);

// Opens the stream `name` of the entry fileFd has open (any descriptor of the entry that is not O_PATH), as
// CreateFileW's disposition says: a missing stream is ERROR_FILE_NOT_FOUND for OPEN_EXISTING and
// TRUNCATE_EXISTING, an existing one ERROR_FILE_EXISTS for CREATE_NEW; a created or cut stream is stored
// (empty) at once. Returns a descriptor of an anonymous memory file holding the stream's bytes (file pointer
// at 0) and sets existed, or -1 with the Win32 error. A host file system without extended attributes has no
// streams: opening finds none, creating is ERROR_NOT_SUPPORTED.
int OpenStream(int fileFd, const std::wstring& name, DWORD disposition, bool& existed, DWORD& error);
// Stores the whole content of the memory file as the stream: ERROR_SUCCESS, or ERROR_DISK_FULL for more than
// the host keeps in an attribute, or the host's error as a Win32 code.
DWORD StoreStream(int fileFd, const std::wstring& name, int streamFd);
// Copies every stream of one host entry to another (a file that moves to another file system by a copy).
void CopyStreams(int fromFd, int toFd);
}  // namespace files
}  // namespace win32
