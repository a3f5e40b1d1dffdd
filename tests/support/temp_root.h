// A private platform root for one test, made under the system's temporary folder and removed afterwards.
// On Linux it is set as ZVX_PLATFORM_ROOT (child processes inherit it) and holds the stand-in's drives; on
// Windows it is a plain folder whose "drive_c" plays drive C for the paths the tests name, and USERPROFILE
// names a folder under it while it lives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zvxtest {
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  const std::string& path() const { return path_; }
  // Host path of drive C's root.
  std::string driveC() const { return path_ + "/drive_c"; }
  // The Windows path the code under test is given for a path on the test's drive C ("C:\\data\\f"): the
  // same on Linux; on Windows "C:" is replaced by the folder driveC() names. Other paths, and paths already
  // under that folder, come back as given.
  std::wstring windowsPath(std::wstring_view pathOnC) const;

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
#ifdef _WIN32
  std::wstring driveCWindows_;
#endif
};

// A test fixture whose every test runs in a fresh root.
class RootTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

// True when the program runs under wine (never on Linux).
bool UnderWine();
// Under wine, curl's schannel verifies no certificate against a CA file, and none at all without one: the
// cases that check certificates are left out there.
constexpr char kWineTls[] =
    "wine's schannel verifies no certificate chain (neither the test CA's nor the system store's)";

// Sets an environment variable of this process (null removes it).
void SetEnv(const char* name, const char* value);

// Lets time pass on the monotonic clock that GetTickCount64 reads: the stand-in's clock is moved forward at
// once (win32::AdvanceClock); Windows' own clock is waited for.
void PassTime(std::chrono::milliseconds by);

// Changes the stand-in's machine record (screen, adapters, system versions, UI language: win32/system.h's
// UpdateMachineFile) with a JSON object of its settings. Windows has no such record: false there, and the
// case that needs it is skipped with kNoMachineRecord.
bool SetMachine(const std::string& settings);
constexpr char kNoMachineRecord[] =
    "the screen, the network adapters, the system's versions and the UI language are the stand-in's machine "
    "record, which Windows does not let a test set";

// TempRoot::windowsPath of the root made last, for UTF-8 paths.
std::string OnC(const std::string& pathOnC);

// Writes a host file (creating its folders); reads one back ("" when missing).
void WriteHostFile(const std::string& path, const std::string& content);
std::string ReadHostFile(const std::string& path);
bool HostExists(const std::string& path);
// Copies a host file (a test program) to a Windows path under the current root, making its folders.
void PlaceFile(const std::string& hostSource, const std::wstring& windowsPath);
// A symbolic link to a folder, both Windows paths. Linux: a host link (a failure throws). Windows: one made
// by CreateSymbolicLinkW where the user may; under wine, whose call makes none, a host link made by the
// system's ln, which wine shows as a reparse point. False when no link could be made.
bool MakeFolderLink(const std::wstring& target, const std::wstring& link);
// Every entry below a host folder whose name holds a backslash (none may ever exist).
std::vector<std::string> NamesWithBackslash(const std::string& dir);

#ifndef _WIN32
// The stand-in's seam at every lookup of a path by its file and folder calls (win32::SetPathLookupHook), set
// for one scope, however it ends: the hook hears the host path and may change the host's files before the
// call meets them.
class ScopedLookupHook {
 public:
  explicit ScopedLookupHook(std::function<void(const std::string& hostPath)> hook);
  ~ScopedLookupHook();
  ScopedLookupHook(const ScopedLookupHook&) = delete;
  ScopedLookupHook& operator=(const ScopedLookupHook&) = delete;
};
// The same for the stand-in's seam at every answer about what a handle has open
// (win32::SetHandleInformationHook): the hook hears the host path the handle has open and may change the
// attributes the call answers (a DWORD).
class ScopedHandleInformationHook {
 public:
  explicit ScopedHandleInformationHook(
      std::function<void(const std::string& hostPath, std::uint32_t& attributes)> hook);
  ~ScopedHandleInformationHook();
  ScopedHandleInformationHook(const ScopedHandleInformationHook&) = delete;
  ScopedHandleInformationHook& operator=(const ScopedHandleInformationHook&) = delete;
};
#endif

// The mark of origin a browser puts on what it saves, the text of a file's ":Zone.Identifier" stream:
// "[ZoneTransfer]", "ZoneId=<zone>" and the page's addresses, CRLF line ends.
std::string ZoneMarkText(int zone);
// Writes the text as the ":Zone.Identifier" stream of the file at a Windows path, the Win32 way (CreateFileW
// of "<path>:Zone.Identifier"; a missing file is created empty). False when it cannot, as under wine.
bool WriteZoneMark(const std::wstring& windowsPath, const std::string& text);
// Why the cases of a marked file do not run under wine: "<file>:Zone.Identifier" makes a file of its own
// there.
constexpr char kWineNoStreams[] =
    "wine keeps no file streams (a stream's name makes a separate file): no file carries a download's mark";
}  // namespace zvxtest
