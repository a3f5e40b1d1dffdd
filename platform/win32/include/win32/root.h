// The virtual Windows environment: the root folder, its drives and the conversion between Windows-form and
// host paths. Only the stand-in and libraries that open files themselves use host paths.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

namespace win32 {
// Host path of the root: $ZVX_PLATFORM_ROOT, else $XDG_DATA_HOME/zvx-setup, else ~/.local/share/zvx-setup.
// Read on every call so that a test may switch roots; created when missing.
std::string RootDir();
// <root>/run (mode 0700): mutex lock files, the window directory, process sockets.
std::string RunDir();

// Windows-form path to host path. C:\ is <root>/drive_c/ (any letter but Z likewise), Z:\ is the host's /.
// '/' separates like '\'; "\\?\" and "\\.\" are accepted; "." and ".." are resolved; each component keeps an
// existing entry's spelling when one matches case-insensitively. A relative path is taken from the host's
// current folder, a path starting with one backslash from drive C. An administrative share of this machine
// ("\\localhost\C$\...", "\\127.0.0.1\D$\...", also after "\\?\UNC\") is its drive. Returns ERROR_SUCCESS,
// or ERROR_INVALID_NAME (empty, embedded NUL, a reserved character, ".." past the drive's root),
// ERROR_FILENAME_EXCED_RANGE (ExceedsMaxPath) or ERROR_BAD_NETPATH (any other share).
DWORD ToHostPath(std::wstring_view windowsPath, std::string& hostPath);
// Whether Windows refuses the path for its length, as it does for a program not declared long-path aware:
// without "\\?\" or "\\.\" in front, MAX_PATH (260) UTF-16 units or more (a path from one backslash counts
// the drive's two as well).
bool ExceedsMaxPath(std::wstring_view windowsPath);
// As ToHostPath; "" on error, with the error as the last-error code.
std::string HostPath(std::wstring_view windowsPath);
// Host path to Windows form: under <root>/drive_x as X:\..., anything else as Z:\... .
std::wstring WindowsPath(std::string_view hostPath);
}  // namespace win32
