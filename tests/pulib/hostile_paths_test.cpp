// The guard of every folder removed by data, against names that reach a protected folder by another way: a
// share of this machine, a namespace form, a link inside a game folder, another drive letter, a short name.
// Runs on the stand-in and, in the Windows build, under wine on the prefix's own folders.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <filesystem>
#include <string>
#include <vector>

#include "filelog/timber.h"
#include "log_capture.h"
#include "native/native.h"
#include "pulib/FileUtils.h"
#include "pulib/PathGuard.h"
#include "pulib/SysUtils.h"
#include "temp_root.h"

namespace fs = std::filesystem;

namespace {
std::string Host(const std::wstring& path) { return native::FilePath(path).u8string(); }

std::wstring Special(int csidl) {
  wchar_t path[MAX_PATH] = {};
  return SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE) ? std::wstring(path) : std::wstring();
}

class HostilePathTest : public zvxtest::RootTest {
 protected:
  // Asserts that the guard refuses the path: the answer is failure, the mark stays, the log says why.
  void ExpectRefused(const std::wstring& path, const std::wstring& mark) {
    SCOPED_TRACE(native::WideToUtf8(path));
    zvxtest::LogCapture log;
    EXPECT_FALSE(RemoveOwnedFolder(path));
    EXPECT_TRUE(zvxtest::HostExists(Host(mark))) << "deleted";
    EXPECT_TRUE(log.Has(timber::kError, "refused to remove folder [" + native::WideToUtf8(path) + "]: "))
        << "no reason logged";
  }
  // Places a mark in the folder (removed after the test); its path.
  std::wstring Mark(const std::wstring& folder) {
    const std::wstring mark = folder + L"\\zvx-guard-mark.txt";
    zvxtest::WriteHostFile(Host(mark), "x");
    marks_.push_back(mark);
    return mark;
  }
  void TearDown() override {
    for (const std::wstring& mark : marks_) DeleteFileW(mark.c_str());
  }
  std::vector<std::wstring> marks_;
};

// Each protected folder under every other spelling of its drive path. A refused spelling that names nothing
// (wine has no administrative shares) is refused all the same.
TEST_F(HostilePathTest, NoShareOrNamespaceFormOfAProtectedFolderIsRemoved) {
  const std::vector<std::wstring> protectedFolders = {
      Special(CSIDL_COMMON_DESKTOPDIRECTORY),
      Special(CSIDL_COMMON_DOCUMENTS),
      Special(CSIDL_WINDOWS) + L"\\Temp",
      GetUserProfileDir(),
  };
  std::vector<std::wstring> hosts = {L"localhost", L"127.0.0.1"};
#ifdef _WIN32
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (GetComputerNameW(computer, &size)) hosts.push_back(computer);
#endif
  for (const std::wstring& folder : protectedFolders) {
    SCOPED_TRACE(&folder - protectedFolders.data());
    ASSERT_GT(folder.size(), 3u) << native::WideToUtf8(folder);
    ASSERT_EQ(folder[1], L':');
    const std::wstring mark = Mark(folder);
    const std::wstring drive = folder.substr(0, 2);  // "C:"
    const std::wstring rest = folder.substr(3);      // below the drive's root
    std::vector<std::wstring> forms = {
        L"\\\\?\\" + folder, L"\\\\.\\" + folder,
        L"\\??\\" + folder,  L"\\\\?\\GLOBALROOT\\GLOBAL??\\" + folder,
        L"//?/" + folder,
    };
    for (const std::wstring& host : hosts) {
      const std::wstring share = host + L"\\" + drive.substr(0, 1) + L"$\\" + rest;
      forms.push_back(L"\\\\" + share);
      forms.push_back(L"\\\\?\\UNC\\" + share);
      forms.push_back(L"//" + host + L"/" + drive.substr(0, 1) + L"$/" + rest);
    }
#ifdef _WIN32
    // The short name, where the file system has one (the stand-in has no short names).
    wchar_t shortName[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(folder.c_str(), shortName, MAX_PATH);
    if (length > 0 && length < MAX_PATH && !native::EqualsNoCase(shortName, folder))
      forms.push_back(shortName);
#endif
    for (const std::wstring& form : forms) ExpectRefused(form, mark);
  }
}

// A game folder that holds a link to a protected folder, or is reached through one, or lies on a share: the
// link and the share are refused; the game folder itself goes, and the link goes with it, not its target.
TEST_F(HostilePathTest, ALinkOrAShareInAGameFolderNeverReachesAProtectedFolder) {
  const std::wstring desktop = Special(CSIDL_COMMON_DESKTOPDIRECTORY);
  const std::wstring publicFolder = desktop.substr(0, desktop.rfind(L'\\'));
  const std::wstring desktopName = desktop.substr(desktop.rfind(L'\\') + 1);
  const std::wstring mark = Mark(desktop);
  const std::wstring game = root_.windowsPath(L"C:\\Games\\X");
  zvxtest::WriteHostFile(Host(game + L"\\game.bin"), "x");

  // A share of this machine naming a game folder that exists: no share is ever taken.
  const std::wstring gameMark = Mark(game);
  ExpectRefused(L"\\\\localhost\\" + game.substr(0, 1) + L"$\\" + game.substr(3), gameMark);
  ExpectRefused(L"\\\\?\\UNC\\127.0.0.1\\" + game.substr(0, 1) + L"$\\" + game.substr(3), gameMark);

  if (!zvxtest::MakeFolderLink(desktop, game + L"\\desk") ||
      !zvxtest::MakeFolderLink(publicFolder, game + L"\\pub"))
    GTEST_SKIP() << "no folder links for this user";
  ExpectRefused(game + L"\\desk", mark);
  ExpectRefused(game + L"\\pub\\" + desktopName, mark);
  ExpectRefused(game + L"\\pub", mark);
  // The game folder goes with its links; what they point to stays. Wine removes no link to a folder that
  // holds anything (ERROR_DIR_NOT_EMPTY), so there the folder stays with its links.
  zvxtest::LogCapture log;
  const bool removed = RemoveOwnedFolder(game);
  EXPECT_TRUE(zvxtest::HostExists(Host(mark)));
  EXPECT_FALSE(log.Has(timber::kError, "refused"));
  if (zvxtest::UnderWine()) return;
  EXPECT_TRUE(removed);
  EXPECT_FALSE(zvxtest::HostExists(Host(game)));
}

#ifndef _WIN32
// Another drive letter for a protected folder's parent, as a substituted drive gives: D:\ is the public
// profile, so D:\Desktop is its desktop.
TEST_F(HostilePathTest, AnotherDriveForAProtectedFolderIsSeenThrough) {
  const std::wstring desktop = Special(CSIDL_COMMON_DESKTOPDIRECTORY);
  const std::wstring mark = Mark(desktop);
  const std::wstring publicFolder = desktop.substr(0, desktop.rfind(L'\\'));
  fs::create_directory_symlink(Host(publicFolder), root_.path() + "/drive_d");
  ExpectRefused(L"D:\\" + desktop.substr(desktop.rfind(L'\\') + 1), mark);
  zvxtest::WriteHostFile(Host(publicFolder + L"\\Games\\Y\\y.bin"), "x");
  EXPECT_TRUE(RemoveOwnedFolder(L"D:\\Games\\Y")) << "a folder below stays removable";
}
#endif
}  // namespace
