#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

#include "deep_nesting.h"
#include "pulib/FileUtils.h"
#include "pulib/PathGuard.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"
#include "temp_root.h"
#ifndef _WIN32
#include "win32/root.h"
#endif

namespace fs = std::filesystem;

namespace {
using Paths = std::vector<std::wstring>;
using zvxtest::RootTest;

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    zvxtest::SetEnv(name, value.c_str());
  }
  ~ScopedEnv() { zvxtest::SetEnv(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class FileUtilsTest : public RootTest {
 protected:
  // A path on the test's drive C as the code under test is given it.
  std::wstring On(const std::wstring& path) const { return root_.windowsPath(path); }
};

TEST(FileUtils, NormalizePathAndParentDir) {
  const struct {
    std::wstring path, normalized;
  } normal[] = {
      {L"a//b\\\\\\c/", L"a\\b\\c\\"},
      {L"\\\\server\\share", L"\\server\\share"},
      {L"C:/x/y", L"C:\\x\\y"},
      {L"", L""},
  };
  for (auto c : normal) {
    NormalizePath(c.path);
    EXPECT_EQ(c.path, c.normalized);
  }
  const struct {
    std::wstring path, parent;
  } parents[] = {
      {L"C:\\a\\b\\c", L"C:\\a\\b\\"},
      {L"C:\\Games\\ZVX\\launcherpack.json", L"C:\\Games\\ZVX\\"},
      {L"C:/Games/ZVX/temp/", L"C:\\Games\\ZVX\\"},
      {L"C:\\file.txt", L"C:\\"},
      {L"C:\\a\\b\\c\\", L"C:\\a\\b\\"},
      {L"C:/a//b/c", L"C:\\a\\b\\"},
      {L"C:\\", L""},
      {L"name", L""},
      {L"", L""},
  };
  for (const auto& c : parents) EXPECT_EQ(GetParentDir(c.path), c.parent) << WideToUtf8(c.path);
}

TEST_F(FileUtilsTest, CreateDirectoryChainIsTrueOnlyWhenTheLastLevelIsNew) {
  EXPECT_TRUE(CreateDirectoryChain(On(L"C:\\one\\two\\three")));
  EXPECT_TRUE(fs::is_directory(root_.driveC() + "/one/two/three"));
  EXPECT_FALSE(CreateDirectoryChain(On(L"C:\\one\\two\\three\\"))) << "exists already";
  EXPECT_TRUE(CreateDirectoryChain(On(L"C:\\one\\two\\four\\")));
  EXPECT_FALSE(CreateDirectoryChain(L""));
  zvxtest::WriteHostFile(root_.driveC() + "/one/file", "x");
  EXPECT_FALSE(CreateDirectoryChain(On(L"C:\\one\\file\\sub")));
}

TEST_F(FileUtilsTest, ExistenceTests) {
  zvxtest::WriteHostFile(root_.driveC() + "/Windows/notepad.exe", "x");
  const struct {
    const wchar_t* path;
    bool file, fileByFind, dir;
  } cases[] = {
      {L"C:\\Windows\\", false, false, true},
      {L"C:/Windows//", false, false, true},
      {L"C:\\Windows", false, false, true},
      {L"C:\\Windows\\notepad.exe", true, true, false},
      {L"C:\\Windows\\notepad.exe\\", false, true, false},
      {L"C:\\Windows\\missing", false, false, false},
      {L"", false, false, false},
  };
  for (const auto& c : cases) {
    const std::wstring path = On(c.path);
    const std::string name = WideToUtf8(path);
    EXPECT_EQ(IsFileExist(path), c.file) << name;
    EXPECT_EQ(IsFileExistByFind(path), c.fileByFind) << name;
    EXPECT_EQ(IsDirExist(path), c.dir) << name;
  }
}

TEST_F(FileUtilsTest, DeleteFolderSilently) {
  EXPECT_EQ(DeleteFolderSilently(On(L"C:\\missing")), -1);
  zvxtest::WriteHostFile(root_.driveC() + "/tree/a/b/file", "x");
  zvxtest::WriteHostFile(root_.driveC() + "/single.txt", "x");
  EXPECT_EQ(DeleteFolderSilently(On(L"C:\\tree")), 0);
  EXPECT_EQ(DeleteFolderSilently(On(L"C:\\single.txt")), 0);
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/tree"));
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/single.txt"));

  // A path beyond 260 characters is never cut to another: the shell's delete takes it exactly (wine) or
  // not at all (Windows, without the long-path setting); the folder its first 259 characters name stays.
  const std::wstring a(100, L'a'), b(100, L'b'), c(100, L'c');
  const std::wstring longPath = On(L"C:\\" + a + L"\\" + b + L"\\" + c);
  const std::wstring cut = longPath.substr(0, 259);
  ASSERT_TRUE(CreateDirectoryChain(LongPathForm(longPath)));
  ASSERT_TRUE(CreateDirectoryChain(LongPathForm(cut)));
  const int result = DeleteFolderSilently(longPath);
  EXPECT_EQ(IsDirExist(longPath), result != 0);
  EXPECT_TRUE(IsDirExist(cut));
}

TEST(FileUtils, LongPathFormIsTheNormalisedDrivePathBehindThePrefix) {
  const struct {
    const wchar_t* path;
    const wchar_t* longForm;
  } cases[] = {
      {L"C:\\Games\\X", L"\\\\?\\C:\\Games\\X"},
      {L"c:/Games//X/", L"\\\\?\\c:\\Games\\X"},
      {L"C:\\Games\\.\\old\\..\\X", L"\\\\?\\C:\\Games\\X"},
      {L"C:\\Games\\X. .\\y", L"\\\\?\\C:\\Games\\X\\y"},
      {L"C:\\..\\..", L"\\\\?\\C:\\"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"\\\\?\\C:\\a/b", L"\\\\?\\C:\\a/b"},
      {L"\\\\server\\share\\x", L"\\\\server\\share\\x"},
      {L"Games\\X", L"Games\\X"},
      {L"C:Games", L"C:Games"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(LongPathForm(c.path), c.longForm) << WideToUtf8(c.path);
}

// A symbolic link to a folder, both host paths under the root; false where none can be made.
bool MakeFolderLink(const std::string& target, const std::string& link) {
  const auto windows = [](const std::string& host) {
#ifdef _WIN32
    return fs::u8path(host).make_preferred().wstring();
#else
    return win32::WindowsPath(host);
#endif
  };
  return zvxtest::MakeFolderLink(windows(target), windows(link));
}

class FolderWalkTest : public FileUtilsTest {
 protected:
  void SetUp() override {
    for (const char* f : {"top/b/d/f/deep.txt", "top/b/b1.txt", "top/c/e/e1.dat", "top/c/c1.txt",
                          "top/t1.txt", "outside/precious.txt"})
      zvxtest::WriteHostFile(root_.driveC() + "/" + f, "x");
    // Wine removes no link to a folder that holds anything: the tree there is walked without links.
    links_ = !zvxtest::UnderWine() &&
             MakeFolderLink(root_.driveC() + "/outside", root_.driveC() + "/top/c/away") &&
             MakeFolderLink(root_.driveC() + "/top", root_.driveC() + "/top/b/loop");
  }
  // Paths on drive C as the code under test names them; the links ("away", "loop") only where there are.
  Paths On(std::initializer_list<const wchar_t*> paths) const {
    Paths out;
    for (const std::wstring path : paths)
      if (links_ ||
          (path.find(L"\\away") == std::wstring::npos && path.find(L"\\loop") == std::wstring::npos))
        out.push_back(root_.windowsPath(path));
    return out;
  }
  using FileUtilsTest::On;
  bool links_ = false;
};

TEST_F(FolderWalkTest, ListSubFoldersIsBreadthFirstAndDoesNotEnterLinks) {
  Paths out{L"kept"};
  EXPECT_TRUE(ListSubFolders(On(L"C:\\top"), out));
  Paths expected{L"kept"};
  for (const auto& path : On({L"C:\\top\\b", L"C:\\top\\c", L"C:\\top\\b\\d", L"C:\\top\\b\\loop",
                              L"C:\\top\\c\\away", L"C:\\top\\c\\e", L"C:\\top\\b\\d\\f"}))
    expected.push_back(path);
  EXPECT_EQ(out, expected);
  Paths matching;
  EXPECT_TRUE(ListSubFolders(On(L"C:\\top"), matching, L"?"));
  EXPECT_EQ(matching,
            On({L"C:\\top\\b", L"C:\\top\\c", L"C:\\top\\b\\d", L"C:\\top\\c\\e", L"C:\\top\\b\\d\\f"}));
  Paths none;
  EXPECT_FALSE(ListSubFolders(On(L"C:\\top\\b\\d\\f"), none));
  EXPECT_FALSE(ListSubFolders(On(L"C:\\missing"), none));
}

TEST_F(FolderWalkTest, ListFilesRecursiveTakesSubfoldersFirstThenTheFolder) {
  Paths out{L"dropped"};
  EXPECT_TRUE(ListFilesRecursive(On(L"C:\\top"), out));
  EXPECT_EQ(out, On({L"C:\\top\\b\\b1.txt", L"C:\\top\\c\\c1.txt", L"C:\\top\\c\\e\\e1.dat",
                     L"C:\\top\\b\\d\\f\\deep.txt", L"C:\\top\\t1.txt"}));
  EXPECT_TRUE(ListFilesRecursive(On(L"C:\\top"), out, L"*", L"*.dat"));
  EXPECT_EQ(out, On({L"C:\\top\\c\\e\\e1.dat"}));
  EXPECT_TRUE(ListFilesInFolder(On(L"C:\\top\\c"), out, L"*"));
  EXPECT_EQ(out, On({L"C:\\top\\c\\c1.txt"}));
  EXPECT_FALSE(ListFilesRecursive(On(L"C:\\missing"), out));
  EXPECT_TRUE(out.empty());
}

TEST_F(FolderWalkTest, RemoveDirDeletesTheTreeAndOnlyUnlinksLinks) {
  EXPECT_FALSE(RemoveDir(On(L"C:\\top"), false)) << "not empty";
  if (links_) {
    EXPECT_TRUE(RemoveDir(On(L"C:\\top\\c\\away"), true)) << "a link alone";
    EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/outside/precious.txt"));
    ASSERT_TRUE(MakeFolderLink(root_.driveC() + "/outside", root_.driveC() + "/top/c/away"));
  }
  EXPECT_TRUE(RemoveDir(On(L"C:\\top"), true));
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/top"));
  EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/outside/precious.txt"));
  EXPECT_FALSE(RemoveDir(On(L"C:\\top"), true)) << "gone already";
}

// A walk on another thread (the uninstall's file count) holds a folder open for a moment; on Windows a
// folder removed then lingers until the walk lets go. The tree still goes.
TEST_F(FolderWalkTest, RemoveDirOutlastsAWalkOnAnotherThread) {
  std::atomic<bool> holding{false};
  std::thread walker([&] {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((On(L"C:\\top\\b\\d\\f") + L"\\*").c_str(), &data);
    holding = true;
    Sleep(150);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  });
  while (!holding) Sleep(1);
  const bool removed = RemoveDir(On(L"C:\\top"), true);
  walker.join();
  EXPECT_TRUE(removed);
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/top"));
}

// Makes the folders down to deep (below top) and two empty files, deep\bottom.bin and top\top.bin, at any
// length.
void MakeDeepTree(const std::wstring& top, const std::wstring& deep) {
  ASSERT_TRUE(CreateDirectoryChain(LongPathForm(deep)));
  for (const std::wstring& file : {deep + L"\\bottom.bin", top + L"\\top.bin"}) {
    const HANDLE handle = CreateFileW(LongPathForm(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << WideToUtf8(file);
    CloseHandle(handle);
  }
}

// A tree deeper than MAX_PATH is walked, counted and deleted whole, from its plain drive path.
TEST_F(FileUtilsTest, TreesBeyondMaxPathAreListedCountedAndDeleted) {
  const std::wstring top = On(L"C:\\Deep");
  std::wstring deep = top;
  while (deep.size() < 300) deep += L"\\" + std::wstring(40, L'd');
  ASSERT_NO_FATAL_FAILURE(MakeDeepTree(top, deep));
  EXPECT_TRUE(IsDirExist(deep));
  EXPECT_EQ(PULIB::CountFilesInFolder(top), 2u);
  Paths files;
  EXPECT_TRUE(ListFilesRecursive(top, files));
  EXPECT_EQ(files, (Paths{deep + L"\\bottom.bin", top + L"\\top.bin"}));
  Paths folders;
  EXPECT_TRUE(ListSubFolders(top, folders));
  EXPECT_EQ(folders.back(), deep);
  EXPECT_TRUE(RemoveOwnedFolder(top));
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/Deep"));
}

// A link is counted as nothing and never entered: one file and a link to its own folder count one.
TEST_F(FolderWalkTest, TheFileCountSkipsLinksByTheirAttribute) {
  zvxtest::WriteHostFile(root_.driveC() + "/loop/one.bin", "x");
  if (!MakeFolderLink(root_.driveC() + "/loop", root_.driveC() + "/loop/self"))
    GTEST_SKIP() << "no folder links for this user";
  EXPECT_EQ(PULIB::CountFilesInFolder(On(L"C:\\loop")), 1u);
  Paths files;
  EXPECT_TRUE(ListFilesRecursive(On(L"C:\\loop"), files));
  EXPECT_EQ(files, Paths{On(L"C:\\loop\\one.bin")});
  EXPECT_EQ(PULIB::CountFilesInFolder(On(L"C:\\top")), 5u) << "the links away and back are not followed";
  if (zvxtest::UnderWine()) return;  // wine removes no link to a folder that holds anything
  EXPECT_TRUE(RemoveDir(On(L"C:\\loop"), true));
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/loop"));
}

// Wine opens what a link points to even when asked for the link itself (FILE_FLAG_OPEN_REPARSE_POINT), so
// there a link swapped in after the listing is taken for the folder it points to: the swap is not shown.
constexpr char kWineFollowsLinks[] =
    "wine follows a symbolic link opened with FILE_FLAG_OPEN_REPARSE_POINT: a link swapped in after the "
    "listing is entered there";

// The tree delete's test seam, set for one test.
class ListedHook {
 public:
  explicit ListedHook(std::function<void(const std::wstring&)> hook) {
    SetTreeDeleteListedHook(std::move(hook));
  }
  ~ListedHook() { SetTreeDeleteListedHook(nullptr); }
  ListedHook(const ListedHook&) = delete;
  ListedHook& operator=(const ListedHook&) = delete;
};

// The ways the tree is deleted: the guarded delete, the plain one, and the uninstall's partial one, which
// keeps what is named "keep" (the top among what stays).
struct TreeDelete {
  const char* what;
  std::function<bool(const std::wstring& top)> remove;
  bool topStays;
};
const TreeDelete kTreeDeletes[] = {
    {"the guarded delete", [](const std::wstring& top) { return RemoveOwnedFolder(top); }, false},
    {"the plain delete", [](const std::wstring& top) { return RemoveDir(top, true); }, false},
    {"the partial delete",
     [](const std::wstring& top) {
       return RemoveOwnedFolderContents(
           top, [](const TreeEntry& entry) { return entry.path.find(L"\\keep") != std::wstring::npos; },
           nullptr);
     },
     true},
};

// Between the listing of a folder and the delete of its entries, a subfolder is swapped for a link to a
// folder outside the tree (the old one moved aside): the link goes and nothing outside is touched, through
// the guarded delete, the plain one and the uninstall's partial one (which keeps what it is told). Meanwhile
// every folder from the top down to the one listed is held: none of them can be renamed.
TEST_F(FileUtilsTest, ASubfolderSwappedForALinkAfterTheListingDeletesNothingOutside) {
  const struct {
    const TreeDelete& way;
    const wchar_t* listed;   // the folder whose listing the swap follows
    const wchar_t* swapped;  // its subfolder swapped for a link
  } cases[] = {
      {kTreeDeletes[0], L"C:\\top", L"C:\\top\\a"},
      {kTreeDeletes[1], L"C:\\top\\b", L"C:\\top\\b\\d"},  // one level down
      {kTreeDeletes[2], L"C:\\top", L"C:\\top\\a"},
  };
  const bool swap = !zvxtest::UnderWine();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.way.what) + ", after the listing of " + WideToUtf8(c.listed));
    for (const char* f : {"top/a/a1.txt", "top/b/b1.txt", "top/b/d/d1.txt", "top/keep/k.txt", "top/t.txt",
                          "outside/precious.txt", "outside/d/inner.txt"})
      zvxtest::WriteHostFile(root_.driveC() + "/" + f, "x");
    const std::wstring top = On(L"C:\\top");
    const std::wstring listed = On(c.listed);
    const std::wstring swapped = On(c.swapped);
    bool seen = false;
    {
      ListedHook hook([&](const std::wstring& folder) {
        if (folder != listed) return;
        seen = true;
        // The chain from the top down to the folder listed is held.
        for (const std::wstring& held : {top, listed}) {
          SetLastError(0);
          EXPECT_FALSE(MoveFileExW(held.c_str(), (held + L"-renamed").c_str(), 0)) << WideToUtf8(held);
          EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << WideToUtf8(held);
        }
        if (!swap) return;
        ASSERT_TRUE(MoveFileExW(swapped.c_str(), On(L"C:\\aside").c_str(), 0));
        ASSERT_TRUE(zvxtest::MakeFolderLink(On(L"C:\\outside"), swapped));
      });
      EXPECT_TRUE(c.way.remove(top));
    }
    EXPECT_TRUE(seen) << "the seam was passed";
    EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/outside/precious.txt"));
    EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/outside/d/inner.txt"));
    EXPECT_EQ(zvxtest::HostExists(root_.driveC() + "/top"), c.way.topStays);
    EXPECT_EQ(zvxtest::HostExists(root_.driveC() + "/top/keep/k.txt"), c.way.topStays);
    EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/top/t.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::u8path(root_.driveC() + "/top/a"))));
    if (swap) {
      EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/aside")) << "moved out of the tree, it stays";
    }
    for (const char* folder : {"/top", "/outside", "/aside"})
      fs::remove_all(fs::u8path(root_.driveC() + folder));
  }
  if (!swap) GTEST_SKIP() << kWineFollowsLinks;
}

// A folder another handle keeps without sharing deleting (a process's current folder) is emptied and stays,
// as it would on Windows; what the partial delete keeps is not even opened, so a kept file or folder in use
// is no failure.
TEST_F(FileUtilsTest, WhatIsInUseStaysAndWhatIsKeptIsNotTouched) {
  for (const char* f :
       {"top/busy/f.txt", "top/other/o.txt", "top/keep/k.txt", "top/keep/x.txt", "top/list.dat"})
    zvxtest::WriteHostFile(root_.driveC() + "/" + f, "x");
  const auto hold = [this](const wchar_t* path, DWORD access, DWORD flags) {
    const HANDLE h = CreateFileW(On(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, flags, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << WideToUtf8(path);
    return h;
  };
  const HANDLE keep = hold(L"C:\\top\\keep", FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS);
  const HANDLE list = hold(L"C:\\top\\list.dat", GENERIC_READ, 0);
  std::vector<std::wstring> stayed;
  EXPECT_TRUE(RemoveOwnedFolderContents(
      On(L"C:\\top"),
      [](const TreeEntry& entry) {
        const std::wstring name = entry.path.substr(entry.path.rfind(L'\\') + 1);
        return name == L"keep" || name == L"k.txt" || name == L"list.dat";
      },
      [&stayed](const TreeEntry& entry) { stayed.push_back(entry.path); }));
  EXPECT_EQ(stayed, Paths{});
  EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/top/keep/k.txt"));
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/top/keep/x.txt"));
  EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/top/list.dat"));
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/top/other"));
  CloseHandle(list);
  CloseHandle(keep);

  zvxtest::WriteHostFile(root_.driveC() + "/top/busy/f.txt", "x");
  const HANDLE busy = hold(L"C:\\top\\busy", FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS);
  EXPECT_FALSE(RemoveDir(On(L"C:\\top"), true));
  EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/top/busy"));
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/top/busy/f.txt")) << "emptied all the same";
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/top/keep"));
  CloseHandle(busy);
  EXPECT_TRUE(RemoveOwnedFolder(On(L"C:\\top")));
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/top"));
}

// A folder of the walk, held and listed, is emptied by its owner and made a link to an outside folder whose
// files bear the listed names (on Windows: a mount point set on the held folder once it is empty). The opens
// of the listed names now lead outside; what they find there is not where it was listed and stays.
TEST_F(FileUtilsTest, AHeldFolderEmptiedAndMadeALinkLeadsTheDeleteNowhereElse) {
  if (zvxtest::UnderWine())
    GTEST_SKIP() << "wine keeps a held folder from being removed and makes no mount point: the held folder "
                    "cannot be made a link";
  constexpr int kFiles = 40;
  for (const TreeDelete& way : kTreeDeletes) {
    SCOPED_TRACE(way.what);
    const std::string c = root_.driveC();
    for (int i = 0; i < kFiles; ++i) {
      zvxtest::WriteHostFile(c + "/top/game/f" + std::to_string(i), "mine");
      zvxtest::WriteHostFile(c + "/outside/f" + std::to_string(i), "precious");
    }
    zvxtest::WriteHostFile(c + "/top/keep/k.txt", "x");
    zvxtest::WriteHostFile(c + "/top/t.txt", "x");
    const std::wstring game = On(L"C:\\top\\game");
    bool swapped = false;
    {
      ListedHook hook([&](const std::wstring& folder) {
        if (folder != game || swapped) return;
        swapped = true;
        fs::remove_all(fs::u8path(c + "/top/game"));  // the owner may: it is the owner's folder
        ASSERT_TRUE(zvxtest::MakeFolderLink(On(L"C:\\outside"), game));
      });
      way.remove(On(L"C:\\top"));
    }
    EXPECT_TRUE(swapped) << "the seam was passed";
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(zvxtest::ReadHostFile(c + "/outside/f" + std::to_string(i)), "precious") << i;
    EXPECT_EQ(zvxtest::HostExists(c + "/top/keep/k.txt"), way.topStays);
    EXPECT_FALSE(zvxtest::HostExists(c + "/top/t.txt"));
    for (const char* folder : {"/top", "/outside"}) fs::remove_all(fs::u8path(c + folder));
  }
}

// Makes a hard link (both Windows paths).
bool MakeHardLink(const std::wstring& existing, const std::wstring& link) {
#ifdef _WIN32
  return CreateHardLinkW(link.c_str(), existing.c_str(), nullptr) != FALSE;
#else
  std::error_code error;
  fs::create_hard_link(fs::u8path(win32::HostPath(existing)), fs::u8path(win32::HostPath(link)), error);
  return !error;
#endif
}

bool IsReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

#ifndef _WIN32
// The guarded delete and the uninstall's partial one, which also reports what stayed (the top is kept).
struct StayedDelete {
  const char* what;
  std::function<bool(const std::wstring& top, Paths& stayed)> remove;
  bool reportsStayed;
};
const StayedDelete kStayedDeletes[] = {
    {"the guarded delete", [](const std::wstring& top, Paths&) { return RemoveOwnedFolder(top); }, false},
    {"the partial delete",
     [](const std::wstring& top, Paths& stayed) {
       return RemoveOwnedFolderContents(top, nullptr,
                                        [&stayed](const TreeEntry& entry) { stayed.push_back(entry.path); });
     },
     true},
};

// A link of the tree is replaced by a plain file after its folder's listing, and once the delete has opened
// and judged that entry, the folder is emptied and made a link to an outside folder holding a file of that
// name (at the next lookup of the name, if any comes). What was judged is deleted through its handle: the
// name is not looked up again, and the outside file stays.
TEST_F(FileUtilsTest, AListedLinkFoundAFileIsDeletedThroughItsHandleNotByItsName) {
  const std::string c = root_.driveC();
  for (const TreeDelete& way : kTreeDeletes) {
    SCOPED_TRACE(way.what);
    zvxtest::WriteHostFile(c + "/top/game/sub/other.txt", "x");
    zvxtest::WriteHostFile(c + "/top/keep/k.txt", "x");
    zvxtest::WriteHostFile(c + "/linked/target.txt", "linked");
    zvxtest::WriteHostFile(c + "/outside/l", "precious");
    fs::create_symlink(fs::u8path(c + "/linked/target.txt"), fs::u8path(c + "/top/game/sub/l"));
    const std::wstring sub = On(L"C:\\top\\game\\sub");
    const std::string name = c + "/top/game/sub/l";
    int lookups = 0;
    bool replaced = false;
    bool moved = false;
    {
      ListedHook listed([&](const std::wstring& folder) {
        if (folder != sub || replaced) return;
        replaced = true;
        fs::remove(fs::u8path(name));
        zvxtest::WriteHostFile(name, "a plain file now");
      });
      zvxtest::ScopedLookupHook lookup([&](const std::string& host) {
        if (!replaced || host != name || ++lookups < 2 || moved) return;
        moved = true;  // the owner may: it is the owner's folder
        fs::remove_all(fs::u8path(c + "/top/game/sub"));
        fs::create_directory_symlink(fs::u8path(c + "/outside"), fs::u8path(c + "/top/game/sub"));
      });
      way.remove(On(L"C:\\top"));
    }
    EXPECT_TRUE(replaced) << "the seam was passed";
    EXPECT_FALSE(moved) << "the name was looked up again after its judgement";
    EXPECT_EQ(zvxtest::ReadHostFile(c + "/outside/l"), "precious");
    EXPECT_EQ(zvxtest::ReadHostFile(c + "/linked/target.txt"), "linked");
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::u8path(c + "/top/game"))));
    EXPECT_EQ(zvxtest::HostExists(c + "/top/keep/k.txt"), way.topStays);
    for (const char* folder : {"/top", "/outside", "/linked"}) fs::remove_all(fs::u8path(c + folder));
  }
}

// A folder of the walk is made, after its listing, a mount point to a volume that has no drive letter (the
// stand-in plays one in C:\vol) holding entries of the listed names; the mount point is taken away whenever
// the folder's own path is looked up (as while the delete would check where that path leads) and set again
// after each listing below it. What the opens find on that volume is named by the device form, which is not
// where it was listed: nothing of the volume is deleted, and what was to go is reported as stayed (the game's
// own folders).
TEST_F(FileUtilsTest, AFolderMadeAMountPointToAVolumeWithoutALetterLeadsTheDeleteNowhereElse) {
  ASSERT_TRUE(zvxtest::SetMachine(R"({"volumes_without_letter": ["C:\\vol"]})"));
  constexpr int kFiles = 50;
  const std::string c = root_.driveC();
  const fs::path folder = fs::u8path(c + "/top/game/a");
  const fs::path aside = fs::u8path(c + "/top/game/a-aside");
  // The mount point set (the folder's entries moved aside: they are the owner's) and taken away.
  const auto mount = [&] {
    if (fs::is_symlink(folder)) return;
    fs::rename(folder, aside);
    fs::create_directory_symlink(fs::u8path(c + "/vol"), folder);
  };
  const auto unmount = [&] {
    if (!fs::is_symlink(folder)) return;
    fs::remove(folder);
    fs::rename(aside, folder);
  };
  for (const StayedDelete& way : kStayedDeletes) {
    SCOPED_TRACE(way.what);
    for (int i = 0; i < kFiles; ++i) {
      zvxtest::WriteHostFile(c + "/top/game/a/x/f" + std::to_string(i), "mine");
      zvxtest::WriteHostFile(c + "/vol/x/f" + std::to_string(i), "precious");
    }
    ASSERT_TRUE(SetFileAttributesW(On(L"C:\\vol\\x\\f0").c_str(), FILE_ATTRIBUTE_READONLY));
    const std::wstring top = On(L"C:\\top");
    const std::wstring game = top + L"\\game";
    Paths stayed;
    bool mounted = false;
    {
      ListedHook listed([&](const std::wstring& listedFolder) {
        if (listedFolder == game) unmount();
        if (listedFolder == game + L"\\a" || listedFolder == game + L"\\a\\x") mount(), mounted = true;
      });
      zvxtest::ScopedLookupHook lookup([&](const std::string& host) {
        if (host == folder.u8string()) unmount();
      });
      EXPECT_FALSE(way.remove(top, stayed));
    }
    EXPECT_TRUE(mounted) << "the seam was passed";
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(zvxtest::ReadHostFile(c + "/vol/x/f" + std::to_string(i)), "precious") << i;
    EXPECT_TRUE(IsReadOnly(On(L"C:\\vol\\x\\f0")));
    if (way.reportsStayed) {
      EXPECT_FALSE(stayed.empty());
      for (const std::wstring& path : stayed)
        EXPECT_TRUE(path == game || path.compare(0, game.size() + 1, game + L"\\") == 0) << WideToUtf8(path);
    }
    if (fs::is_symlink(folder)) fs::remove(folder);
    for (const char* each : {"/top", "/vol"}) fs::remove_all(fs::u8path(c + each));
  }
}

// The top is read once and deleted as that read judged it: one read of the top, at each position in turn,
// shows a link (a folder made a mount point and back between two reads), and any lookup of the top's own name
// after it is held meets its parent swapped for a link to a folder that holds an empty folder of that name.
// That folder stays; a top first read as a link is not walked; success is answered exactly when what was to
// go went.
TEST_F(FileUtilsTest, TheTopIsDeletedAsItsOneReadJudgedItAndNeverByItsName) {
  const std::string c = root_.driveC();
  for (const TreeDelete& way : kTreeDeletes) {
    SCOPED_TRACE(way.what);
    for (int shown = 1;; ++shown) {
      SCOPED_TRACE("read " + std::to_string(shown) + " of the top shows a link");
      for (const char* f : {"games/game/t.txt", "games/game/sub/s.txt", "games/game/keep/k.txt"})
        zvxtest::WriteHostFile(c + "/" + f, "mine");
      fs::create_directories(fs::u8path(c + "/outside/game"));
      const std::string top = fs::canonical(fs::u8path(c + "/games/game")).u8string();
      const std::string movedTop = fs::canonical(fs::u8path(c)).u8string() + "/games-aside/game";
      int reads = 0;
      bool swapped = false;
      bool result;
      {
        zvxtest::ScopedHandleInformationHook read([&](const std::string& host, DWORD& attributes) {
          if ((host == top || host == movedTop) && ++reads == shown)
            attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        });
        zvxtest::ScopedLookupHook lookup([&](const std::string& host) {
          if (reads == 0 || swapped || host != c + "/games/game") return;
          swapped = true;
          fs::rename(fs::u8path(c + "/games"), fs::u8path(c + "/games-aside"));
          fs::create_directory_symlink(fs::u8path(c + "/outside"), fs::u8path(c + "/games"));
        });
        result = way.remove(On(L"C:\\games\\game"));
      }
      const std::string game = c + (swapped ? "/games-aside/game" : "/games/game");
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(fs::u8path(c + "/outside/game"))));
      EXPECT_FALSE(swapped && result) << "success answered while the top's name led elsewhere";
      const bool went = way.topStays
                            ? !zvxtest::HostExists(game + "/t.txt") && !zvxtest::HostExists(game + "/sub")
                            : !zvxtest::HostExists(game);
      EXPECT_EQ(result, went);
      if (shown == 1) {
        EXPECT_TRUE(zvxtest::HostExists(game + "/t.txt")) << "a top judged a link was walked";
      }
      for (const char* folder : {"/games", "/games-aside", "/outside"})
        fs::remove_all(fs::u8path(c + folder));
      if (reads < shown) {  // no read was shown otherwise: the delete as it always goes
        EXPECT_TRUE(result);
        break;
      }
    }
  }
}

// A listing the file system does not end with its "no more entries" (the listing class refused, or an error
// after the first answer) leaves the folder not fully seen: what was listed is dealt with, the folder stays
// and counts as stayed, the delete answers failure, and nothing outside the folder is touched.
TEST_F(FileUtilsTest, AFolderWhoseListingIsNotWholeStaysAndTheDeleteFails) {
  const std::string c = root_.driveC();
  const struct {
    const char* driver;
    const char* record;
    bool someWent;  // what the first answer listed went
  } drivers[] = {
      {"the listing class refused", R"({"fails_at_answer": 1})", false},
      {"an error after the first answer", R"({"entries_per_answer": 3, "fails_at_answer": 2, "error": 1117})",
       true},
  };
  constexpr int kEntries = 11;
  for (const auto& driver : drivers) {
    for (const StayedDelete& way : kStayedDeletes) {
      SCOPED_TRACE(std::string(way.what) + ", " + driver.driver);
      for (int i = 0; i + 1 < kEntries; ++i) zvxtest::WriteHostFile(c + "/top/f" + std::to_string(i), "x");
      zvxtest::WriteHostFile(c + "/outside/o.txt", "precious");
      fs::create_directory_symlink(fs::u8path(c + "/outside"), fs::u8path(c + "/top/link"));
      ASSERT_TRUE(zvxtest::SetMachine(std::string(R"({"directory_listing": )") + driver.record + "}"));
      Paths stayed;
      EXPECT_FALSE(way.remove(On(L"C:\\top"), stayed));
      ASSERT_TRUE(zvxtest::SetMachine(R"({"directory_listing": null})"));
      EXPECT_EQ(zvxtest::ReadHostFile(c + "/outside/o.txt"), "precious");
      const auto left =
          std::distance(fs::directory_iterator(fs::u8path(c + "/top")), fs::directory_iterator());
      EXPECT_EQ(left < kEntries, driver.someWent) << left << " entries left";
      EXPECT_GE(left, 1);
      if (way.reportsStayed) {
        EXPECT_EQ(stayed, Paths{On(L"C:\\top")});
      }
      for (const char* folder : {"/top", "/outside"}) fs::remove_all(fs::u8path(c + folder));
    }
  }
}
#endif

// Read-only files and folders go with their tree, whichever delete disposition the system offers (the
// stand-in plays Windows 10 1809 and later, 1709 to 1803, and older, and file system drivers that answer the
// extended form otherwise); a file with another name outside keeps its attribute there, and a read-only
// folder that stays (something in it is in use) keeps its own.
TEST_F(FileUtilsTest, ReadOnlyEntriesGoWithTheirTree) {
  const struct {
    const char* system;
    const char* disposition;  // the stand-in's machine record
    bool withBusy;
  } systems[] = {
      {"posix semantics, read-only flag", "posix_readonly", false},
      {"posix semantics", "posix", false},
      {"the classic disposition", "none", true},
      {"a driver that answers the extended form as an invalid function", "invalid_function", false},
      {"a driver that answers the extended form as not implemented", "not_implemented", false}};
  for (const auto& system : systems) {
    SCOPED_TRACE(system.system);
    const bool played =
        zvxtest::SetMachine(std::string(R"({"disposition_ex": ")") + system.disposition + "\"}");
    if (!played && &system != &systems[0]) continue;  // Windows: whichever disposition it offers, once
    for (const char* f : {"top/ro.txt", "top/rodir/inner.txt", "top/linked.txt", "top/busydir/busy.txt"})
      zvxtest::WriteHostFile(root_.driveC() + "/" + f, "x");
    ASSERT_TRUE(MakeHardLink(On(L"C:\\top\\linked.txt"), On(L"C:\\outside.txt")));
    for (const wchar_t* path : {L"C:\\top\\ro.txt", L"C:\\top\\rodir\\inner.txt", L"C:\\top\\rodir",
                                L"C:\\top\\linked.txt", L"C:\\top\\busydir"})
      ASSERT_TRUE(SetFileAttributesW(On(path).c_str(), FILE_ATTRIBUTE_READONLY)) << WideToUtf8(path);
    EXPECT_TRUE(IsReadOnly(On(L"C:\\outside.txt"))) << "one file, two names";
    if (system.withBusy) {
      const HANDLE busy = CreateFileW(On(L"C:\\top\\busydir\\busy.txt").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(busy, INVALID_HANDLE_VALUE);
      EXPECT_FALSE(RemoveOwnedFolder(On(L"C:\\top")));
      EXPECT_TRUE(IsReadOnly(On(L"C:\\top\\busydir"))) << "it stays, and stays as it was";
      EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/top/ro.txt"));
      CloseHandle(busy);
    }
    EXPECT_TRUE(RemoveOwnedFolder(On(L"C:\\top")));
    EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/top"));
    EXPECT_TRUE(IsReadOnly(On(L"C:\\outside.txt"))) << "the other name keeps its attribute";
    SetFileAttributesW(On(L"C:\\outside.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(On(L"C:\\outside.txt").c_str());
  }
  zvxtest::SetMachine(R"({"disposition_ex": "posix_readonly"})");
}

// Another program holds a file of the tree for a moment without sharing deleting (a virus scanner, an
// indexer): the delete outlasts it.
TEST_F(FileUtilsTest, AFileHeldForAMomentByAnotherProgramIsOutlasted) {
  zvxtest::WriteHostFile(root_.driveC() + "/top/sub/scanned.bin", "x");
  const HANDLE scanned = CreateFileW(On(L"C:\\top\\sub\\scanned.bin").c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(scanned, INVALID_HANDLE_VALUE);
  std::thread scanner([scanned] {
    Sleep(1500);
    CloseHandle(scanned);
  });
  const bool removed = RemoveDir(On(L"C:\\top"), true);
  scanner.join();
  EXPECT_TRUE(removed);
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/top"));
}

// Runs the call on a thread with a small stack, where a walk that recursed once per level would overflow
// long before the bottom of a deep tree. Returns once it is done.
void OnASmallStack(const std::function<void()>& call) { ASSERT_TRUE(zvxtest::RunOnStack(128 * 1024, call)); }

// A tree some hundred levels deep (a path far past MAX_PATH, as "\\?\" paths allow) is deleted whole, on a
// thread whose stack a recursion per level would overflow.
TEST_F(FileUtilsTest, ATreeDeeperThanTheStackWouldHoldIsDeleted) {
  constexpr int kLevels = 500;
#ifndef _WIN32
  rlimit files{};  // a handle of the stand-in is a descriptor, and every level is held at once
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4 * kLevels) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4 * kLevels);
    setrlimit(RLIMIT_NOFILE, &files);
  }
#endif
  const std::wstring top = On(L"C:\\deep");
  std::wstring deep = top;
  for (int level = 0; level < kLevels; ++level) deep += L"\\d";
  ASSERT_NO_FATAL_FAILURE(MakeDeepTree(top, deep));
  bool removed = false;
  OnASmallStack([&] { removed = RemoveOwnedFolder(top); });
  EXPECT_TRUE(removed);
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/deep"));
}

TEST_F(FileUtilsTest, ProfileAndDataFolders) {
  ScopedEnv profile("USERPROFILE", "C:\\Users\\me");
  EXPECT_EQ(GetUserProfileDir(), L"C:\\Users\\me");
  EXPECT_EQ(GetUserDataDir(L"chan"), L"C:\\Users\\me\\ZVX\\chan");
  EXPECT_EQ(GetUserDataDir(L""), L"");
}

TEST_F(FileUtilsTest, ExecutableFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "the program's path is set only in the stand-in (ZVX_EXE_PATH)";
#endif
  const std::string deep = "C:\\" + std::string(150, 'p') + "\\" + std::string(150, 'q') + "\\setup.exe";
  const struct {
    std::string exe;
    std::wstring dir;
  } cases[] = {
      {"C:\\Program Files\\Setup\\setup.exe", L"C:\\Program Files\\Setup"},
      {deep, Utf8ToWide(deep.substr(0, deep.rfind('\\')))},
  };
  for (const auto& c : cases) {
    ScopedEnv exe("ZVX_EXE_PATH", c.exe);
    EXPECT_EQ(GetExeDir(), c.dir);
  }
}
}  // namespace
