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
// '/' separates like '\'; "\\?\" is accepted; "." and ".." are resolved; each component keeps an existing
// entry's spelling when one matches case-insensitively. A relative path is taken from the host's current
// folder, a path starting with one backslash from drive C. Returns ERROR_SUCCESS, or ERROR_INVALID_NAME
// (empty, embedded NUL, a reserved character, ".." past the drive's root) or ERROR_BAD_NETPATH (UNC).
DWORD ToHostPath(std::wstring_view windowsPath, std::string& hostPath);
// As ToHostPath; "" on error, with the error as the last-error code.
std::string HostPath(std::wstring_view windowsPath);
// Host path to Windows form: under <root>/drive_x as X:\..., anything else as Z:\... .
std::wstring WindowsPath(std::string_view hostPath);
}  // namespace win32
