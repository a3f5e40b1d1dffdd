/*
 * Checks how named mutexes behave across processes and threads. A child process started in the
 * mutex-hold mode takes a name and keeps it until it is killed, which lets the parent see
 * ERROR_ALREADY_EXISTS, abandonment and the name being freed. A second test checks thread
 * ownership and recursive counting inside one process. A third test checks that each name maps to
 * its own lock file under the run folder, and that names which would climb out of that folder or
 * pass the path limit are refused.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_mode.h"
#include "temp_root.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/root.h"
#include "win32/sync.h"

namespace {
using zvxtest::RootTest;

// Takes the named mutex, reports the last error on one line and holds it until killed.
int HoldMutex(const std::vector<std::string>& args) {
  // TRUE asks for initial ownership. args.at(0) throws if the mode was started without a name.
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, win32::Utf8ToWide(args.at(0)).c_str());
  // Prints the last error left by a successful create, or 9999 when CreateMutexW returned null.
  // The parent waits for exactly "0", which means this child made the name fresh.
  std::printf("%u\n", mutex ? static_cast<unsigned>(GetLastError()) : 9999u);
  std::fflush(stdout);
  // Never returns, so the mutex stays owned until the parent kills this process. That is what
  // makes the later wait report abandonment.
  for (;;) ::pause();
}
// Binds HoldMutex to the "mutex-hold" word that the Child command lines below begin with.
const zvxtest::ChildMode kHolder("mutex-hold", HoldMutex);

// Collects every name in dir except "." and "..". A folder that cannot be opened yields an empty
// set rather than an error.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

TEST_F(RootTest, AMutexHeldByAnotherProcessExistsUntilItsHolderIsKilled) {
  const wchar_t* name = L"chanApp_install_mutex";
  // The command line repeats the name as UTF-8. It must match name so that both processes meet on
  // one mutex.
  zvxtest::Child holder("mutex-hold chanApp_install_mutex");
  ASSERT_TRUE(holder.started());
  // Reading the child's line first ensures the child owns the mutex before this process asks for
  // it.
  ASSERT_EQ(holder.ReadLine(10000), "0");

  // Cleared so the check below sees only what CreateMutexW set.
  SetLastError(0);
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(ReleaseMutex(mutex), FALSE);  // existing: no initial ownership
  // The child still owns the mutex, so a 50 ms wait must time out.
  EXPECT_EQ(WaitForSingleObject(mutex, 50), WAIT_TIMEOUT);

  holder.Kill(SIGKILL);
  // A process killed by a signal reports 128 plus the signal number as its exit status here.
  EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
  // The holder died owning it: the next owner is told so.
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_ABANDONED);
  // WAIT_ABANDONED still grants ownership, which is why this release succeeds.
  EXPECT_EQ(ReleaseMutex(mutex), TRUE);
  EXPECT_EQ(CloseHandle(mutex), TRUE);

  // The holder is dead and the last handle was closed just above, so this create counts as new and
  // reports ERROR_SUCCESS.
  const HANDLE fresh = CreateMutexW(nullptr, TRUE, name);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(ReleaseMutex(fresh), TRUE);
  EXPECT_EQ(CloseHandle(fresh), TRUE);

  // Once its holder is gone and no handle is left, the name starts afresh, not abandoned.
  zvxtest::Child second("mutex-hold chanApp_install_mutex");
  ASSERT_EQ(second.ReadLine(10000), "0");
  second.Kill(SIGKILL);
  // Waiting ensures the second holder has ended before the name is opened again.
  second.Wait();
  // FALSE takes no ownership, so the wait below is what acquires the mutex. WAIT_OBJECT_0 rather
  // than WAIT_ABANDONED shows that a killed owner leaves no abandoned state once no handle
  // remains.
  const HANDLE later = CreateMutexW(nullptr, FALSE, name);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(later, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(ReleaseMutex(later), TRUE);
  EXPECT_EQ(CloseHandle(later), TRUE);
}

TEST_F(RootTest, OwnershipBelongsToTheThreadAndCountsItsAcquisitions) {
  const HANDLE first = CreateMutexW(nullptr, TRUE, L"Local\\single");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Another handle of the same process: the name exists, and it releases what the first took.
  const HANDLE second = CreateMutexW(nullptr, TRUE, L"single");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // recursive: owned twice now

  std::thread other([&] {
    // A thread that does not own the mutex cannot take it while the main thread holds it, even
    // through the same handle.
    EXPECT_EQ(WaitForSingleObject(first, 20), WAIT_TIMEOUT);
    SetLastError(0);
    // A release by a non-owner fails with ERROR_NOT_OWNER and leaves the count unchanged.
    EXPECT_EQ(ReleaseMutex(first), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  });
  other.join();

  // Two releases undo the two acquisitions: the first create and the zero wait. The second create
  // added none, so the third release fails.
  EXPECT_EQ(ReleaseMutex(second), TRUE);
  EXPECT_EQ(ReleaseMutex(second), TRUE);
  EXPECT_EQ(ReleaseMutex(second), FALSE);
  std::thread taker([&] {
    // The count is now zero, so another thread acquires the mutex within the timeout.
    EXPECT_EQ(WaitForSingleObject(first, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(ReleaseMutex(first), TRUE);
  });
  taker.join();

  EXPECT_EQ(CloseHandle(first), TRUE);
  EXPECT_EQ(CloseHandle(second), TRUE);
  // After CloseHandle the handle value is dead. Using it fails with ERROR_INVALID_HANDLE, not
  // ERROR_NOT_OWNER.
  EXPECT_EQ(ReleaseMutex(second), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(RootTest, MutexNamesBecomeSafeLockFileNames) {
  // Each name is awkward for a file system in its own way: separators, dot segments, a percent
  // sign, non-ASCII text, or a length near 255 or MAX_PATH. Each must still create a distinct
  // mutex.
  const std::wstring names[] = {
      L"a/b",
      L"../../escape",
      L"..",
      L".",
      L"Global\\x/../y",
      L"100%",
      L"\u4e2d\u6587 name",
      L"Global\\" + std::wstring(250, L'/'),
      std::wstring(260, L'.'),
  };
  // The handles stay open until the end, so every lock file is present when the folder is listed.
  std::vector<HANDLE> handles;
  for (const auto& name : names) {
    const HANDLE h = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(h, nullptr) << win32::WideToUtf8(name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << win32::WideToUtf8(name);
    handles.push_back(h);
  }
  // The count check relies on the run folder holding nothing but these lock files.
  const auto files = Entries(win32::RunDir());
  EXPECT_EQ(files.size(), std::size(names));  // one file each, no two names on one file
  for (const auto& file : files) {
    EXPECT_EQ(file.find('/'), std::string::npos) << file;
    EXPECT_EQ(file.find('\\'), std::string::npos) << file;
    EXPECT_EQ(file.find(".."), std::string::npos) << file;
    // However long the mutex name, its file name must fit the usual 255-byte limit for a single
    // name.
    EXPECT_LE(file.size(), 255u) << file;
  }
  // Nothing may land in the root itself. Only the drive_c and run folders exist there.
  EXPECT_EQ(Entries(root_.path()), (std::set<std::string>{"drive_c", "run"}));

  // "Local\" is the plain namespace; "Global\" is another one.
  const HANDLE local = CreateMutexW(nullptr, FALSE, L"Local\\a/b");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Being new, this mutex adds one lock file, which the final count of names + 1 accounts for. The
  // Local one reuses an existing file.
  const HANDLE global = CreateMutexW(nullptr, FALSE, L"Global\\a/b");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  handles.push_back(local);
  handles.push_back(global);

  // A backslash past the namespace names a folder that does not exist; a name past MAX_PATH is refused.
  EXPECT_EQ(CreateMutexW(nullptr, TRUE, L"a\\b"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The .. segment also puts a backslash past the namespace, so it fails the same way instead of
  // climbing out.
  EXPECT_EQ(CreateMutexW(nullptr, TRUE, L"Global\\..\\x"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // 261 characters is one past MAX_PATH (260). The 260-dot name above was accepted.
  EXPECT_EQ(CreateMutexW(nullptr, TRUE, std::wstring(261, L'n').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  // The refused creates left no files behind.
  EXPECT_EQ(Entries(win32::RunDir()).size(), std::size(names) + 1);

  for (const HANDLE h : handles) CloseHandle(h);
}
}  // namespace
