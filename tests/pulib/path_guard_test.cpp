/*
 * Checks the guard that decides which folders may be deleted and which names are plain file names.
 * CheckRemovableFolder returns an empty string when a folder may be removed, so each case compares
 * emptiness with its flag. RemoveOwnedFolder is checked end to end: a marker file is written
 * through the host path, and afterwards the test looks for the marker and for an error log entry.
 * "<P>" is expanded to the running user's profile folder first, so the profile cases hold wherever
 * that folder lives.
 */
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "pulib/FileUtils.h"
#include "pulib/PathGuard.h"
#include "pulib/StringUtils.h"
#include "temp_root.h"
#include "win32/root.h"

namespace {
class PathGuardTest : public zvxtest::RootTest {
 protected:
  // "<P>" stands for the user profile folder.
  static std::wstring Expand(const std::wstring& path) {
    // Every occurrence is replaced, so "<P>\\Desktop" becomes the profile folder plus "\\Desktop";
    // a path without the marker comes back unchanged.
    std::wstring out = path;
    return ReplaceAll(out, L"<P>", GetUserProfileDir());
  }
};

// The rows run from malformed input through roots, system folders and the current user's folders
// to the folders below them. Forward or trailing slashes and other letter cases do not get a
// protected folder through, as "C:/program files/" and "c:\\windows\\System32" show.
TEST_F(PathGuardTest, OnlyFoldersBelowSystemAndUserFoldersAreRemovable) {
  const struct {
    const wchar_t* path;
    bool removable;
  } cases[] = {
      // Not a normalised absolute path.
      {L"", false},
      {L"Games\\X", false},
      {L"C:Games", false},
      {L"C:\\Games\\..\\Windows", false},
      {L"C:\\Games\\.\\X", false},
      {L"C:\\Games\\\\X", false},
      {L"C:\\Games\\X.", false},
      {L"C:\\Games\\X ", false},
      {L"C:\\Games\\a:b", false},
      {L"C:\\Games\\a?", false},
      {L"C:\\Games\\a\"b", false},
      {L"C:\\Games\\a\tb", false},
      {L"C:\\Games\\NUL", false},
      {L"\\\\?\\C:\\Games", false},
      {L"C:\\PROGRA~1", false},
      // Roots.
      {L"C:", false},
      {L"C:\\", false},
      {L"D:\\", false},
      {L"\\\\server\\share", false},
      {L"\\\\server\\share\\", false},
      // The Windows folder and all in it.
      {L"C:\\Windows", false},
      {L"c:\\windows\\System32", false},
      {L"C:\\WINDOWS\\Temp\\x", false},
      // System folders.
      {L"C:\\Program Files", false},
      {L"C:/program files/", false},
      {L"C:\\Program Files (x86)", false},
      {L"C:\\ProgramData", false},
      {L"C:\\Users", false},
      {L"C:\\Users\\Public", false},
      {L"C:\\Users\\Public\\Desktop", false},
      {L"C:\\Users\\someone else", false},
      // The current user's folders and those above them.
      {L"<P>", false},
      {L"<P>\\Desktop", false},
      {L"<P>\\Documents", false},
      {L"<P>\\downloads", false},
      {L"<P>\\Pictures", false},
      {L"<P>\\Music", false},
      {L"<P>\\Videos", false},
      {L"<P>\\AppData", false},
      {L"<P>\\AppData\\Local", false},
      {L"<P>\\AppData\\Roaming\\", false},
      {L"<P>\\AppData\\LocalLow", false},
      // Below them: what the launcher owns.
      {L"C:\\Program Files\\Game Launcher", true},
      {L"C:/Program Files (x86)/Game Launcher/", true},
      {L"<P>\\Documents\\Games\\X", true},
      {L"<P>\\AppData\\Local\\ZVX", true},
      {L"<P>\\ZVX\\chan", true},
      {L"C:\\Users\\someone else\\Games", true},
      {L"C:\\Games\\Launcher", true},
      {L"D:\\Games", true},
      // Only a drive path is removable: no share, not even for a folder below what is protected.
      {L"\\\\server\\share\\Games", false},
      {L"\\\\?\\C:\\Games\\X", false},
  };
  for (const auto& c : cases) {
    const std::wstring path = Expand(c.path);
    // The table has no labels, so the UTF-8 path is streamed to name a failing row.
    EXPECT_EQ(CheckRemovableFolder(path).empty(), c.removable) << WideToUtf8(path);
  }
}

// The marker tells whether the folder was really deleted, not only what was returned. A refusal
// must also log an error that names the folder in brackets, and a removal must log none.
TEST_F(PathGuardTest, ARefusedFolderIsLoggedAndKept) {
  zvxtest::LogCapture log;
  const struct {
    const wchar_t* folder;
    bool removed;
  } cases[] = {
      {L"C:\\Windows", false},
      {L"<P>\\Documents", false},
      {L"C:\\Games\\Old", true},
  };
  for (const auto& c : cases) {
    const std::wstring folder = Expand(c.folder);
    SCOPED_TRACE(WideToUtf8(folder));
    zvxtest::WriteHostFile(win32::HostPath(folder + L"\\mark"), "x");
    EXPECT_EQ(RemoveOwnedFolder(folder), c.removed);
    EXPECT_EQ(zvxtest::HostExists(win32::HostPath(folder + L"\\mark")), !c.removed);
    EXPECT_EQ(log.Has(timber::kError, "refused to remove folder [" + WideToUtf8(folder) + "]"), !c.removed);
  }
}

// A plain name is one component. Refused are empty, dot and dot-dot, separators, reserved and
// control characters, a trailing dot or space, and device names even with an extension or a space
// before it, as "PRN .x" shows; "COM10" and "console" pass.
TEST(PathGuard, PlainFileNames) {
  const struct {
    const wchar_t* name;
    bool plain;
  } cases[] = {
      {L"Game Launcher", true},
      {L"setup.1.2.exe", true},
      {L"COM10", true},
      {L"console", true},
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"a/b", false},
      {L"a\\b", false},
      {L"a:b", false},
      {L"a*", false},
      {L"a|b", false},
      {L"a<b", false},
      {L"a>b", false},
      {L"a\x1f", false},
      {L"name.", false},
      {L"name ", false},
      {L"con", false},
      {L"Aux.txt", false},
      {L"lpt1", false},
      {L"PRN .x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(std::wstring(c.name)), c.plain) << WideToUtf8(c.name);
  // The narrow overload is checked too: text that is not valid UTF-8 is refused, while a valid
  // multibyte name is accepted.
  EXPECT_FALSE(IsPlainFileName(std::string("bad\xff")));
  EXPECT_TRUE(IsPlainFileName(std::string("caf\xc3\xa9")));
}
}  // namespace
