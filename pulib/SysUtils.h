// System utilities over the Win32 layer: registry values, text case, the installer's file name, the Program
// Files folder, the OS version name, GUID text, file counts and writes, opening URLs, and finding, ending and
// starting processes. They log nothing; results are plain values or Windows status codes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace PULIB {
// Registry operations below one root key (HKEY_LOCAL_MACHINE until SetRootKey). Each opens its subkey, does
// one thing and closes it again; the result is the status of the step that failed, or ERROR_SUCCESS.
class CRegistry {
 public:
  CRegistry() = default;
  void SetRootKey(HKEY root) { m_root = root; }

  // Opens the subkey with exactly `access` and sets type to 0. A text value (REG_SZ, REG_EXPAND_SZ,
  // REG_MULTI_SZ) fills text without its terminating zero (a last unit that is not zero stays) and type with
  // its type; any other type leaves both alone and still answers ERROR_SUCCESS.
  LSTATUS ReadString(const std::wstring& subKey, const std::wstring& name, std::wstring& text, DWORD& type,
                     REGSAM access) const;
  // Opens with viewFlags | KEY_READ; a REG_DWORD value fills value, any other type leaves it alone.
  LSTATUS ReadDword(const std::wstring& subKey, const std::wstring& name, DWORD& value,
                    REGSAM viewFlags) const;
  // Creates or opens the subkey with viewFlags | KEY_WRITE and writes the text with its terminating zero.
  LSTATUS WriteString(const std::wstring& subKey, const std::wstring& name, const std::wstring& text,
                      DWORD type, REGSAM viewFlags) const;
  // Opens the subkey with viewFlags | KEY_ALL_ACCESS and deletes the child key `name` (which must have no
  // subkeys) when deleteKey is set, else the value `name`.
  LSTATUS Delete(const std::wstring& subKey, const std::wstring& name, bool deleteKey,
                 REGSAM viewFlags) const;

 private:
  HKEY m_root = HKEY_LOCAL_MACHINE;
};

// The text value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) of root\subKey in the 64-bit view, opened for reading,
// as CRegistry::ReadString gives it; empty when the key or the value is missing, cannot be read or is not
// text.
std::wstring ReadRegistryText(HKEY root, const std::wstring& subKey, const std::wstring& name);

// A copy with A to Z made lower case (the C locale's mapping); the wide form works per character.
std::string ToLower(const std::string& text);
std::wstring ToLower(const std::wstring& text);

// The file name of the running process's executable (after its last "\"); empty when there is no "\".
std::wstring GetExeFileName();
// HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion" value "ProgramW6432Dir" (64-bit Windows); else the same
// key's "ProgramFilesDir" (32-bit Windows has no other); else the environment's "SystemDrive" when it names
// an existing folder; else empty. Both values are read in the process's default registry view.
std::wstring GetProgramFilesDir();
// A new GUID as "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (upper case, no braces); empty on failure.
std::string NewGuidString();
// "11", "10", "8.1", "8", "7", "1" or "-1", from the system's real version (RtlGetVersion, which no
// manifest changes) and, from 10 on, the build number.
std::string GetOsVersionName();

// Whether the path is an existing folder; false for an empty or missing path. Other status errors throw
// std::filesystem::filesystem_error.
bool IsDirectory(const std::wstring& path);
// Writes the bytes as the whole file, creating missing parent folders (failure throws
// std::filesystem::filesystem_error). The bytes go to a temporary file beside it that then replaces the file,
// so a failed write leaves the old file as it was. False for an empty path or a failed write.
bool WriteFileCreatingDirs(const std::wstring& path, const void* data, size_t size);
// The files in a folder and, recursively, in its subfolders, at any depth (WalkFilesBelow); 0 for a missing
// path or a file. A link (a reparse point) is neither counted nor followed, so the walk stays inside the
// folder and cannot loop. A folder that cannot be read counts nothing.
uint32_t CountFilesInFolder(const std::wstring& path);

// Opens a URL with the shell; else with "msedge.exe", else with "iexplore.exe". True when one succeeded.
bool OpenUrl(const std::string& url);

// The full image path of a process (at most MAX_PATH characters); empty when it cannot be opened.
std::wstring GetProcessImagePath(DWORD processId);
// Whether a process of that exe name runs (letter case ignored), in the folder when one is given (one
// trailing "\" of the folder ignored).
bool IsProcessRunning(const std::wstring& exeName, const std::wstring& folder);
// Ends with exit code 0 every process whose image has exactly that file name and, when a folder is given,
// lies exactly in that folder (letter case counts). The calling process itself is never ended. False only
// when the processes cannot be listed.
bool KillProcess(const std::wstring& exeName, const std::wstring& folder);
// Starts a program through the shell (SEE_MASK_NOCLOSEPROCESS, no owner window), shown normally or hidden.
// Returns the new process's handle, which the caller waits on and closes; null on failure, with the shell's
// error value (32 or less) in *error when given.
HANDLE RunProgram(const std::wstring& file, const wchar_t* parameters, const wchar_t* folder, bool show,
                  const std::wstring& verb, int* error);
}  // namespace PULIB
