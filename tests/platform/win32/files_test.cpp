#include "win32/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_mode.h"
#include "temp_root.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/root.h"
#include "win32/system.h"

namespace {
namespace fs = std::filesystem;

// Every test here also checks that nothing it did left a host name holding a backslash.
class FileApi : public zvxtest::RootTest {
 protected:
  // Runs after every test: a Windows path that reached the host without its backslashes converted
  // would leave such a name behind.
  void TearDown() override {
    EXPECT_EQ(zvxtest::NamesWithBackslash(root_.path()), std::vector<std::string>{});
  }
  // Maps a suffix to the host path under drive C's directory; for example, C("/f.txt") is what
  // C:\f.txt becomes.
  std::string C(const std::string& rest) const { return root_.driveC() + rest; }
};

// Reads 4096 bytes per call until ReadFile fails or reports zero bytes, which is how the end of
// the file shows.
std::string ReadAllFrom(HANDLE h) {
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  return out;
}

TEST_F(FileApi, WholeFileWritesAndReadsBack) {
  std::string content;
  // The 300000 bytes follow a pattern that also varies with i / 256, so a block copied to the
  // wrong offset would not match.
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 + i / 256);
  ASSERT_TRUE(CreateDirectoryW(L"C:\\Data", nullptr));
  // Mixed case and both kinds of slash in one path all resolve to the folder just created as
  // C:\Data.
  HANDLE h = CreateFileW(L"c:/data\\Blob.BIN", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  EXPECT_EQ(written, content.size());
  ASSERT_TRUE(FlushFileBuffers(h));
  ASSERT_TRUE(CloseHandle(h));
  // The host names keep the case they were created with, not the case of this later spelling.
  EXPECT_EQ(zvxtest::ReadHostFile(C("/Data/Blob.BIN")), content);

  // Opened again with the name spelled in another case, so the lookup ignores case.
  h = CreateFileW(L"C:\\DATA\\blob.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, static_cast<LONGLONG>(content.size()));
  EXPECT_EQ(ReadAllFrom(h), content);
  DWORD got = 1;
  char byte;
  EXPECT_TRUE(ReadFile(h, &byte, 1, &got, nullptr));  // the end is no error
  EXPECT_EQ(got, 0u);
  SetLastError(0);
  EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));  // opened for reading only
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(CloseHandle(h));
  SetLastError(0);
  // A handle that has been closed is rejected with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(ReadFile(h, &byte, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileApi, DispositionsFollowWindows) {
  // Each row gives the disposition, whether f.txt exists beforehand, whether the open succeeds,
  // the last error afterwards, and the content left on the host.
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;
    const char* content;  // afterwards; null: no file
  } cases[] = {
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
  };
  // Each case starts from a known state: the host file is removed, then written with "old" when
  // the case wants it to exist.
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << k.disposition
                                    << (k.exists ? " existing" : " missing"));
    const std::string host = C("/f.txt");
    ::unlink(host.c_str());
    if (k.exists) zvxtest::WriteHostFile(host, "old");
    // An arbitrary value is set first so that the check proves CreateFileW sets the last error
    // even on success, for example ERROR_ALREADY_EXISTS for CREATE_ALWAYS over an existing file.
    SetLastError(12345);
    HANDLE h = CreateFileW(L"C:\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, k.disposition, 0, nullptr);
    EXPECT_EQ(GetLastError(), k.error);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, k.opens);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // A null expected content means that the call must not have left a file at all.
    EXPECT_EQ(zvxtest::HostExists(host), k.content != nullptr);
    if (k.content != nullptr) {
      EXPECT_EQ(zvxtest::ReadHostFile(host), k.content);
    }
  }

  // A real folder and a real file are in place, so the refusals can meet each of them on the way
  // or at the end of a path.
  fs::create_directories(C("/folder"));
  zvxtest::WriteHostFile(C("/f.txt"), "old");
  struct Refusal {
    const wchar_t* path;
    DWORD disposition;
    DWORD error;
  } refusals[] = {
      {L"C:\\missing\\f.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {L"C:\\missing\\f.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {L"C:\\folder", OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {L"C:\\folder", OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {L"C:\\folder", CREATE_NEW, ERROR_FILE_EXISTS},
      {L"C:\\f.txt\\x", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},  // a file on the way
      {L"C:\\new\\", CREATE_NEW, ERROR_INVALID_NAME},
  };
  // Every refusal returns INVALID_HANDLE_VALUE with its error. A trailing backslash makes the name
  // invalid. The checks after the loop show that no refusal created a missing parent folder.
  for (const auto& k : refusals) {
    SetLastError(0);
    EXPECT_EQ(CreateFileW(k.path, GENERIC_WRITE, 0, nullptr, k.disposition, 0, nullptr), INVALID_HANDLE_VALUE)
        << win32::WideToUtf8(k.path);
    EXPECT_EQ(GetLastError(), k.error) << win32::WideToUtf8(k.path);
  }
  EXPECT_FALSE(zvxtest::HostExists(C("/missing")));
  EXPECT_FALSE(zvxtest::HostExists(C("/new")));
}

TEST_F(FileApi, FilePointerAndEndOfFileCutAndExtend) {
  // Starts from 100 bytes of 'a'. Seeking to 200 and cutting there extends the file with 100 zero
  // bytes.
  zvxtest::WriteHostFile(C("/part.tmp"), std::string(100, 'a'));
  HANDLE h = CreateFileW(L"C:\\part.tmp", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER to{};
  LARGE_INTEGER at{};
  to.QuadPart = 200;
  ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
  EXPECT_EQ(at.QuadPart, 200);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(zvxtest::ReadHostFile(C("/part.tmp")), std::string(100, 'a') + std::string(100, '\0'));

  // FILE_END with -50 lands at 200 - 50 = 150; writing two bytes then leaves the pointer at 152.
  to.QuadPart = -50;
  ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_END));
  EXPECT_EQ(at.QuadPart, 150);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "xy", 2, &written, nullptr));
  to.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_CURRENT));
  EXPECT_EQ(at.QuadPart, 152);

  // Moving -153 from 152 would reach -1, so the call is refused with ERROR_NEGATIVE_SEEK and the
  // reported position stays at 152.
  to.QuadPart = -153;
  SetLastError(0);
  EXPECT_FALSE(SetFilePointerEx(h, to, &at, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(at.QuadPart, 152);

  // Cutting at 151 keeps bytes 148 to 150, two zeros and the x written at 150, and drops the y at
  // 151.
  to.QuadPart = 151;
  ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 151);
  EXPECT_EQ(zvxtest::ReadHostFile(C("/part.tmp")).substr(148), std::string("\0\0x", 3));
  // With the pointer at 0, SetEndOfFile empties the file.
  to.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  CloseHandle(h);
  EXPECT_EQ(zvxtest::ReadHostFile(C("/part.tmp")), "");
}

TEST_F(FileApi, MoveFileExReplacesOnlyWhenAsked) {
  zvxtest::WriteHostFile(C("/dl/pkg.exe.tmp"), "new");
  zvxtest::WriteHostFile(C("/dl/pkg.exe"), "old");
  fs::create_directories(C("/dl/folder"));
  // These flags ask to replace, to copy and to write through; the refusals show what the flags
  // still cannot achieve.
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;

  struct Case {
    const wchar_t* from;
    const wchar_t* to;
    DWORD flags;
    DWORD error;
  } refusals[] = {
      {L"C:\\dl\\pkg.exe.tmp", L"C:\\dl\\pkg.exe", 0, ERROR_ALREADY_EXISTS},
      {L"C:\\dl\\pkg.exe.tmp", L"C:\\dl\\folder", kFlags, ERROR_ACCESS_DENIED},
      {L"C:\\dl\\gone", L"C:\\dl\\x", kFlags, ERROR_FILE_NOT_FOUND},
      {L"C:\\nowhere\\gone", L"C:\\dl\\x", kFlags, ERROR_PATH_NOT_FOUND},
      {L"C:\\dl\\pkg.exe.tmp", L"C:\\nowhere\\x", kFlags, ERROR_PATH_NOT_FOUND},
  };
  // Without MOVEFILE_REPLACE_EXISTING an existing target gives ERROR_ALREADY_EXISTS. A folder
  // target is refused with ERROR_ACCESS_DENIED. A missing source file gives ERROR_FILE_NOT_FOUND,
  // and a missing folder on either side gives ERROR_PATH_NOT_FOUND.
  for (const auto& k : refusals) {
    SetLastError(0);
    EXPECT_FALSE(MoveFileExW(k.from, k.to, k.flags)) << win32::WideToUtf8(k.to);
    EXPECT_EQ(GetLastError(), k.error) << win32::WideToUtf8(k.to);
  }
  // None of the refusals touched the existing target.
  EXPECT_EQ(zvxtest::ReadHostFile(C("/dl/pkg.exe")), "old");

  // The source is named with different case and is still found; the replace puts "new" in place of
  // "old".
  ASSERT_TRUE(MoveFileExW(L"C:\\dl\\PKG.exe.tmp", L"C:\\dl\\pkg.exe", kFlags));
  EXPECT_EQ(zvxtest::ReadHostFile(C("/dl/pkg.exe")), "new");
  EXPECT_FALSE(zvxtest::HostExists(C("/dl/pkg.exe.tmp")));
  // Moving a folder needs no flags when it stays on the same volume.
  ASSERT_TRUE(MoveFileExW(L"C:\\dl\\folder", L"C:\\dl\\renamed", 0));  // a folder moves within its volume
  EXPECT_TRUE(fs::is_directory(C("/dl/renamed")));
}

TEST_F(FileApi, MoveFileExCopiesAcrossFileSystemsOnlyWhenAllowed) {
  struct stat shm;
  struct stat rootStat;
  // The test needs /dev/shm on a device other than the root's; otherwise it is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root_.path().c_str(), &rootStat) != 0 ||
      shm.st_dev == rootStat.st_dev)
    GTEST_SKIP() << "no second file system";
  // mkdtemp replaces the six X characters in place with a unique suffix.
  std::string other = "/dev/shm/zvx-move-XXXXXX";
  ASSERT_NE(::mkdtemp(other.data()), nullptr);
  // WindowsPath turns the host path into a Windows path that the layer maps back to /dev/shm.
  const std::wstring target = win32::WindowsPath(other + "/pkg.exe");
  zvxtest::WriteHostFile(C("/pkg.exe.tmp"), std::string(200000, 'p'));

  SetLastError(0);
  // Without MOVEFILE_COPY_ALLOWED, a move across devices fails with ERROR_NOT_SAME_DEVICE and the
  // source stays.
  EXPECT_FALSE(MoveFileExW(L"C:\\pkg.exe.tmp", target.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  EXPECT_TRUE(zvxtest::HostExists(C("/pkg.exe.tmp")));

  zvxtest::WriteHostFile(other + "/pkg.exe", "old");
  // Its named stream goes along where the other file system keeps streams.
  HANDLE stream =
      CreateFileW(L"C:\\pkg.exe.tmp:Zone.Identifier", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(stream, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(stream, "mark", 4, &written, nullptr));
  CloseHandle(stream);
  // Whether the target folder accepts a user extended attribute decides whether the stream is
  // expected to survive the copy.
  const bool otherKeepsStreams = ::setxattr(other.c_str(), "user.zvx.probe", "", 0, 0) == 0;
  // With copying allowed, the move copies the 200000 bytes over the old target and then removes
  // the source.
  EXPECT_TRUE(MoveFileExW(L"C:\\pkg.exe.tmp", target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(zvxtest::ReadHostFile(other + "/pkg.exe"), std::string(200000, 'p'));
  stream = CreateFileW((target + L":Zone.Identifier").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(stream != INVALID_HANDLE_VALUE, otherKeepsStreams);
  if (stream != INVALID_HANDLE_VALUE) {
    EXPECT_EQ(ReadAllFrom(stream), "mark");
    CloseHandle(stream);
  }
  EXPECT_FALSE(zvxtest::HostExists(C("/pkg.exe.tmp")));
  // Only the final file remains in the other directory, so the copy left no temporary file behind.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(other)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"pkg.exe"});  // no temporary copy stays behind
  fs::remove_all(other);
}

TEST_F(FileApi, DeleteFileRemovesFilesAndLinksButNoFolder) {
  zvxtest::WriteHostFile(C("/a.txt"), "a");
  zvxtest::WriteHostFile(C("/outside/keep.txt"), "keep");
  fs::create_directories(C("/dir"));
  // A link to a folder and a link to a file, both pointing at entries that the deletes must not
  // reach.
  ASSERT_EQ(::symlink(C("/outside").c_str(), C("/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(C("/outside/keep.txt").c_str(), C("/filelink").c_str()), 0);
  struct Case {
    const wchar_t* path;
    BOOL ok;
    DWORD error;
  } cases[] = {
      {L"C:\\A.TXT", TRUE, 0},
      {L"C:\\a.txt", FALSE, ERROR_FILE_NOT_FOUND},
      {L"C:\\none\\a.txt", FALSE, ERROR_PATH_NOT_FOUND},
      {L"C:\\dir", FALSE, ERROR_ACCESS_DENIED},
      {L"C:\\dirlink", FALSE, ERROR_ACCESS_DENIED},  // a link to a folder goes with RemoveDirectoryW
      {L"C:\\filelink", TRUE, 0},
  };
  // Cases run in order: the first deletes a.txt under another case, so the second finds it gone.
  for (const auto& k : cases) {
    SetLastError(0);
    EXPECT_EQ(DeleteFileW(k.path), k.ok) << win32::WideToUtf8(k.path);
    EXPECT_EQ(GetLastError(), k.error) << win32::WideToUtf8(k.path);
  }
  EXPECT_FALSE(zvxtest::HostExists(C("/a.txt")));
  EXPECT_FALSE(zvxtest::HostExists(C("/filelink")));
  // Deleting the file link removed only the link; its target keeps its content.
  EXPECT_EQ(zvxtest::ReadHostFile(C("/outside/keep.txt")), "keep");
}

// Named streams ("f.dat:Zone.Identifier"): what CreateFileW writes to a file's stream reads back by any
// spelling of the name, leaves the file's own bytes alone, shows in no listing, moves with the file and goes
// when it is deleted.
TEST_F(FileApi, NamedStreamsLiveWithTheirFileAndShowNowhere) {
  zvxtest::WriteHostFile(C("/dl/f.dat"), "main");
  // The stream text uses CRLF line ends, 26 bytes in all; GetFileSizeEx on the stream must report
  // that length.
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
  const auto open = [](const wchar_t* path, DWORD access, DWORD disposition) {
    return CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const auto readStream = [&open](const wchar_t* path) {
    const HANDLE h = open(path, GENERIC_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return std::string("<error ") + std::to_string(GetLastError()) + ">";
    const std::string text = ReadAllFrom(h);
    CloseHandle(h);
    return text;
  };

  // A failure code is set first to show that opening a new stream sets the last error to
  // ERROR_SUCCESS.
  SetLastError(ERROR_GEN_FAILURE);
  HANDLE h = open(L"C:\\dl\\f.dat:Zone.Identifier", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // a new stream
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, mark.data(), static_cast<DWORD>(mark.size()), &written, nullptr));
  // Each write is kept at once: another handle sees it while the writer is open.
  EXPECT_EQ(readStream(L"c:\\DL\\F.DAT:zone.identifier:$DATA"), mark);
  ASSERT_TRUE(CloseHandle(h));
  // Writing the stream left the file's own bytes unchanged.
  EXPECT_EQ(zvxtest::ReadHostFile(C("/dl/f.dat")), "main");
  h = open(L"C:\\dl\\f.dat:Zone.Identifier", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, static_cast<LONGLONG>(mark.size()));
  CloseHandle(h);

  // Dispositions apply to the stream; a disposition that creates makes a missing file too.
  struct Case {
    // The rows cover a missing stream, a missing file and a missing folder, then an existing
    // stream under CREATE_NEW and under OPEN_ALWAYS, and a new file made by creating its stream.
    // Some names are refused as invalid: the default data stream form, a stream type other than
    // $DATA, a wildcard, an empty file name and a colon in a folder name.
    const wchar_t* path;
    DWORD access;
    DWORD disposition;
    DWORD error;  // of the open; ERROR_ALREADY_EXISTS with a handle
  } cases[] = {
      {L"C:\\dl\\f.dat:other", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {L"C:\\dl\\missing.dat:Zone.Identifier", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {L"C:\\none\\f.dat:Zone.Identifier", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {L"C:\\dl\\f.dat:Zone.Identifier", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
      {L"C:\\dl\\f.dat:Zone.Identifier", GENERIC_READ, OPEN_ALWAYS, ERROR_ALREADY_EXISTS},
      {L"C:\\dl\\new.dat:Zone.Identifier", GENERIC_WRITE, CREATE_NEW, ERROR_SUCCESS},
      {L"C:\\dl\\f.dat::$DATA", GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
      {L"C:\\dl\\f.dat:s:$INDEX_ALLOCATION", GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
      {L"C:\\dl\\f.dat:a*b", GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
      {L"C:\\dl\\:s", GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
      {L"C:\\d:l\\f.dat", GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
  };
  // Each open starts from ERROR_GEN_FAILURE, so the check sees the value that CreateFileW set; a
  // handle is expected exactly for ERROR_SUCCESS and ERROR_ALREADY_EXISTS.
  for (const auto& k : cases) {
    SCOPED_TRACE(win32::WideToUtf8(k.path));
    SetLastError(ERROR_GEN_FAILURE);
    h = open(k.path, k.access, k.disposition);
    EXPECT_EQ(GetLastError(), k.error);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, k.error == ERROR_SUCCESS || k.error == ERROR_ALREADY_EXISTS);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // Creating the stream of new.dat also created the file, empty, and its stream is empty.
  EXPECT_EQ(zvxtest::ReadHostFile(C("/dl/new.dat")), "");
  EXPECT_EQ(readStream(L"C:\\dl\\new.dat:Zone.Identifier"), "");
  EXPECT_EQ(readStream(L"C:\\dl\\f.dat:Zone.Identifier"), mark);  // opening changed nothing

  // A cut through the handle, and a stream larger than the host keeps.
  h = open(L"C:\\dl\\f.dat:Zone.Identifier", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at{};
  // Cutting the 26-byte stream at 14 keeps "[ZoneTransfer]", which is 14 characters.
  at.QuadPart = 14;
  ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(readStream(L"C:\\dl\\f.dat:Zone.Identifier"), "[ZoneTransfer]");
  // A 1 MiB write is more than the host keeps for a stream, so it fails with ERROR_DISK_FULL and
  // the stream stays as it was.
  const std::string huge(1 << 20, 'x');
  SetLastError(0);
  EXPECT_FALSE(WriteFile(h, huge.data(), static_cast<DWORD>(huge.size()), &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  CloseHandle(h);
  EXPECT_EQ(readStream(L"C:\\dl\\f.dat:Zone.Identifier"), "[ZoneTransfer]");
  // TRUNCATE_EXISTING empties the stream, and the full text is written back for the checks that
  // follow.
  h = open(L"C:\\dl\\f.dat:Zone.Identifier", GENERIC_WRITE, TRUNCATE_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WriteFile(h, mark.data(), static_cast<DWORD>(mark.size()), &written, nullptr));
  CloseHandle(h);

  // No listing shows a stream, neither the layer's nor the host's.
  std::vector<std::string> listed;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(L"C:\\dl\\*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    listed.push_back(win32::WideToUtf8(data.cFileName));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(listed.begin(), listed.end());
  // The layer's search lists only the two files plus "." and "..", and the host directory holds no
  // extra entry for their streams.
  EXPECT_EQ(listed, (std::vector<std::string>{".", "..", "f.dat", "new.dat"}));
  listed.clear();
  for (const auto& e : fs::directory_iterator(C("/dl"))) listed.push_back(e.path().filename().string());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"f.dat", "new.dat"}));

  // Only CreateFileW takes the stream form.
  SetLastError(0);
  // Path calls other than CreateFileW refuse the colon form with ERROR_INVALID_NAME instead of
  // treating it as a plain name.
  EXPECT_EQ(GetFileAttributesW(L"C:\\dl\\f.dat:Zone.Identifier"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  SetLastError(0);
  EXPECT_FALSE(DeleteFileW(L"C:\\dl\\f.dat:Zone.Identifier"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));

  // The stream moves with its file, and goes with it: a new file of the name carries none.
  ASSERT_TRUE(MoveFileExW(L"C:\\dl\\f.dat", L"C:\\dl\\g.dat", 0));
  // After the move the stream reads under g.dat, and f.dat no longer exists, so its open fails
  // with error 2, ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(readStream(L"C:\\dl\\g.dat:Zone.Identifier"), mark);
  EXPECT_EQ(readStream(L"C:\\dl\\f.dat:Zone.Identifier"), "<error 2>");
  ASSERT_TRUE(DeleteFileW(L"C:\\dl\\g.dat"));
  // A new host file under the deleted name has no stream, so nothing of the old stream outlived
  // the delete.
  zvxtest::WriteHostFile(C("/dl/g.dat"), "again");
  EXPECT_EQ(readStream(L"C:\\dl\\g.dat:Zone.Identifier"), "<error 2>");
}

// What a handle has open, by its final path: a folder opens only for its identity, links are followed, and
// the name it was opened by (a link, an administrative share, the long form) does not show.
TEST_F(FileApi, FinalPathsNameWhatAHandleHasOpen) {
  zvxtest::WriteHostFile(C("/Users/Public/Desktop/keep.txt"), "keep");
  fs::create_directories(C("/Games"));
  // C:\Games\public is a host link to C:\Users\Public.
  ASSERT_EQ(::symlink(C("/Users/Public").c_str(), C("/Games/public").c_str()), 0);
  const auto open = [](const std::wstring& path, DWORD flags) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                       nullptr);
  };
  SetLastError(0);
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, and the error is
  // ERROR_ACCESS_DENIED.
  EXPECT_EQ(open(L"C:\\Games", 0), INVALID_HANDLE_VALUE) << "a folder needs FILE_FLAG_BACKUP_SEMANTICS";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  struct Case {
    const wchar_t* path;
    const wchar_t* final;
  } cases[] = {
      {L"C:\\users\\public\\desktop", L"\\\\?\\C:\\Users\\Public\\Desktop"},
      {L"C:\\Games\\public\\Desktop", L"\\\\?\\C:\\Users\\Public\\Desktop"},
      {L"\\\\localhost\\C$\\Games\\public", L"\\\\?\\C:\\Users\\Public"},
      {L"\\\\?\\C:\\Games\\public\\Desktop\\keep.txt", L"\\\\?\\C:\\Users\\Public\\Desktop\\keep.txt"},
      {L"C:\\Games", L"\\\\?\\C:\\Games"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(win32::WideToUtf8(k.path));
    const HANDLE handle = open(k.path, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const std::wstring expected = k.final;
    // A 4-character buffer is too small, so the call returns the size needed including the
    // terminator and leaves the buffer untouched.
    wchar_t small[4] = {L'x'};
    EXPECT_EQ(GetFinalPathNameByHandleW(handle, small, 4, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS),
              expected.size() + 1);
    EXPECT_EQ(small[0], L'x') << "nothing written to a buffer that is too small";
    wchar_t buffer[MAX_PATH];
    // Given room, the call returns the length without the terminator.
    ASSERT_EQ(GetFinalPathNameByHandleW(handle, buffer, MAX_PATH, VOLUME_NAME_DOS), expected.size());
    EXPECT_EQ(std::wstring(buffer), expected);
    // VOLUME_NAME_NONE drops the 6-character prefix \\?\C:, leaving the path from the volume root,
    // for example \Users\Public.
    ASSERT_EQ(GetFinalPathNameByHandleW(handle, buffer, MAX_PATH, VOLUME_NAME_NONE), expected.size() - 6);
    EXPECT_EQ(std::wstring(buffer), expected.substr(6));
    DWORD read = 0;
    char byte;
    // FILE_READ_ATTRIBUTES alone grants no reading of data.
    EXPECT_FALSE(ReadFile(handle, &byte, 1, &read, nullptr)) << "opened without GENERIC_READ";
    CloseHandle(handle);
  }
  EXPECT_EQ(zvxtest::ReadHostFile(C("/Users/Public/Desktop/keep.txt")), "keep");
}

TEST_F(FileApi, RunTimeStreamsOpenWithWindowsPathsAndModes) {
  FILE* f = nullptr;
  ASSERT_EQ(_wfopen_s(&f, L"C:\\stream.bin", L"wb"), 0);
  ASSERT_NE(f, nullptr);
  std::fputs("hello", f);
  std::fclose(f);
  // Mode "ab" appends to the file, found under another case of its name.
  ASSERT_EQ(_wfopen_s(&f, L"c:\\STREAM.bin", L"ab"), 0);
  std::fputs(" world", f);
  std::fclose(f);
  EXPECT_EQ(zvxtest::ReadHostFile(C("/stream.bin")), "hello world");

  // "rb+" reads and writes in place; 64-bit offsets reach past 4 GiB (a sparse file).
  ASSERT_EQ(_wfopen_s(&f, L"C:\\stream.bin", L"rb+"), 0);
  // 5 GiB is beyond what a 32-bit offset holds; writing one byte there gives the file a size of
  // far + 1.
  const int64_t far = 5LL * 1024 * 1024 * 1024;
  ASSERT_EQ(_fseeki64(f, far, SEEK_SET), 0);
  EXPECT_EQ(_ftelli64(f), far);
  std::fputc('z', f);
  ASSERT_EQ(_fseeki64(f, 0, SEEK_END), 0);
  EXPECT_EQ(_ftelli64(f), far + 1);
  ASSERT_EQ(_fseeki64(f, 0, SEEK_SET), 0);
  // Overwriting byte 0 in place turns the leading h into H without cutting the file.
  std::fputc('H', f);
  std::fclose(f);
  EXPECT_EQ(fs::file_size(C("/stream.bin")), static_cast<uintmax_t>(far + 1));
  // Text mode "r+t" opens the same file, and its first five bytes read back as "Hello".
  ASSERT_EQ(_wfopen_s(&f, L"C:\\stream.bin", L"r+t"), 0);
  char head[6] = {};
  ASSERT_EQ(std::fread(head, 1, 5, f), 5u);
  EXPECT_STREQ(head, "Hello");
  std::fclose(f);
  ASSERT_EQ(_wremove(L"C:\\stream.bin"), 0);
  EXPECT_FALSE(zvxtest::HostExists(C("/stream.bin")));

  fs::create_directories(C("/dir"));
  struct Refusal {
    const wchar_t* path;
    const wchar_t* mode;
    errno_t error;
  } refusals[] = {
      {L"C:\\missing.bin", L"rb", ENOENT},
      {L"C:\\missing.bin", L"rb+", ENOENT},
      {L"C:\\nodir\\x.bin", L"wb", ENOENT},
      {L"C:\\dir", L"rb", EACCES},
      {L"C:\\dir", L"wb", EACCES},
      {L"C:\\x.bin", L"q", EINVAL},
      {L"C:\\x.bin", L"w, ccs=UTF-8", EINVAL},
      {L"C:\\a<b", L"wb", EINVAL},
  };
  // Refused in turn: a missing file for reading, a missing parent folder, a folder opened as a
  // file, an unknown mode, a ccs encoding mode and a '<' in the name, each with its errno.
  for (const auto& k : refusals) {
    // f is set to a nonzero dummy first, so the check proves that a failed open sets it to null.
    f = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(_wfopen_s(&f, k.path, k.mode), k.error)
        << win32::WideToUtf8(k.path) << " " << win32::WideToUtf8(k.mode);
    EXPECT_EQ(f, nullptr);
  }
  // None of the refused opens created x.bin.
  EXPECT_FALSE(zvxtest::HostExists(C("/x.bin")));
  // A null stream gives -1.
  EXPECT_EQ(_fseeki64(nullptr, 0, SEEK_SET), -1);
}

TEST_F(FileApi, AccessAndRemoveAnswerLikeTheRunTime) {
  zvxtest::WriteHostFile(C("/data/f.dat"), "x");
  // Modes 0, 2, 4 and 6 (existence, write, read, both) all pass for an existing writable file
  // reached by a differently cased path.
  for (int mode : {0, 2, 4, 6}) EXPECT_EQ(_waccess(L"C:\\Data\\F.dat", mode), 0) << mode;
  errno = 0;
  EXPECT_EQ(_waccess(L"C:\\data\\none.dat", 6), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  // 1 is not among the modes that _waccess takes, so it gives EINVAL.
  EXPECT_EQ(_waccess(L"C:\\data\\f.dat", 1), -1);
  EXPECT_EQ(errno, EINVAL);

  errno = 0;
  EXPECT_EQ(_wremove(L"C:\\data"), -1);  // a folder is not removed
  EXPECT_EQ(errno, EACCES);
  errno = 0;
  // A missing file gives ENOENT, and the folder refusal before it left the folder's file in place.
  EXPECT_EQ(_wremove(L"C:\\data\\none.dat"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(zvxtest::HostExists(C("/data/f.dat")));
}

// Opens with a default disposition of OPEN_ALWAYS, so a missing file is created unless the caller
// passes another disposition.
HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition = OPEN_ALWAYS) {
  return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Short names for the access and share masks used in the tables below.
constexpr DWORD kR = GENERIC_READ;
constexpr DWORD kW = GENERIC_WRITE;
constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareR = FILE_SHARE_READ;
constexpr DWORD kShareW = FILE_SHARE_WRITE;
constexpr DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

TEST_F(FileApi, ShareModesHoldBetweenOpenHandles) {
  zvxtest::WriteHostFile(C("/s.bin"), "content");
  // A second handle opens only when its access is within the first handle's share and the first
  // handle's access is within its share. For example, a first writer sharing reading refuses a
  // reader that shares only reading.
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
  } cases[] = {
      {kR, kShareR, kR, kShareR, true},     {kR, kShareR, kW, kShareRW, false},
      {kR, kShareR, kRW, kShareRW, false},  {kRW, kShareRW, kR, kShareR, false},
      {kRW, kShareRW, kRW, kShareRW, true}, {kW, 0, kR, kShareRW, false},
      {kR, kShareRW, kW, kShareR, true},    {kW, kShareR, kR, kShareRW, true},
      {kW, kShareR, kR, kShareR, false},    {kR, 0, kR, kShareRW, false},
      {kW, kShareW, kW, kShareW, true},     {kW, kShareW, kR, kShareRW, false},
      {kRW, kShareRW, kRW, kShareR, false}, {kRW, kShareR | FILE_SHARE_DELETE, kRW, kShareRW, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                      << c.secondAccess << "/" << c.secondShare);
    const HANDLE first = Open(L"C:\\s.bin", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(0);
    // The second open uses another case of the name, so sharing is tracked per file and not per
    // spelling.
    const HANDLE second = Open(L"C:\\S.BIN", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
    if (second != INVALID_HANDLE_VALUE) {
      CloseHandle(second);
    } else {
      // A share conflict reports ERROR_SHARING_VIOLATION.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    ASSERT_TRUE(CloseHandle(first));
    // Once the first handle is closed, the second opens whatever it asks.
    const HANDLE later = Open(L"C:\\s.bin", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_NE(later, INVALID_HANDLE_VALUE);
    CloseHandle(later);
  }
}

TEST_F(FileApi, ARefusedOpenCutsNothing) {
  zvxtest::WriteHostFile(C("/keep.bin"), "content");
  // A read handle that shares only reading is held, so any open that writes conflicts with it.
  const HANDLE held = Open(L"C:\\keep.bin", kR, kShareR, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The dispositions that would cut the file are refused before any cutting, so the content stays.
  for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    SetLastError(0);
    EXPECT_EQ(Open(L"C:\\keep.bin", kRW, kShareRW, disposition), INVALID_HANDLE_VALUE) << disposition;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  FILE* f = nullptr;
  // The run-time open reports the sharing violation as EACCES, while the last error still shows
  // ERROR_SHARING_VIOLATION.
  EXPECT_EQ(_wfopen_s(&f, L"C:\\keep.bin", L"wb"), EACCES);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(zvxtest::ReadHostFile(C("/keep.bin")), "content");
  ASSERT_TRUE(CloseHandle(held));
  // With the holder gone, CREATE_ALWAYS on the existing file succeeds, reports
  // ERROR_ALREADY_EXISTS and empties the file.
  const HANDLE cut = Open(L"C:\\keep.bin", kW, 0, CREATE_ALWAYS);
  ASSERT_NE(cut, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(cut);
  EXPECT_EQ(zvxtest::ReadHostFile(C("/keep.bin")), "");
}

TEST_F(FileApi, RunTimeStreamsShareReadingOnlyWhenTheyOnlyRead) {
  zvxtest::WriteHostFile(C("/t.bin"), "0123456789");
  // Two streams that only read share the file. Any mode that writes or appends, on either side,
  // conflicts, and so does a CreateFileW handle asking to write.
  struct Case {
    const wchar_t* first;
    const wchar_t* second;  // a mode, or null: CreateFileW for reading and writing, sharing both
    bool opens;
  } cases[] = {
      {L"rb", L"rb", true},    {L"rb", L"r", true},      {L"rb", L"rb+", false}, {L"rb+", L"rb", false},
      {L"rb+", L"rb+", false}, {L"ab", L"rb", false},    {L"rb", L"ab", false},  {L"wb+", L"rb", false},
      {L"rb", nullptr, false}, {L"rb+", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(win32::WideToUtf8(c.first) + " then " + (c.second ? win32::WideToUtf8(c.second) : "handle"));
    // The file is rewritten for each case because a "wb+" first open empties it.
    zvxtest::WriteHostFile(C("/t.bin"), "0123456789");
    FILE* first = nullptr;
    ASSERT_EQ(_wfopen_s(&first, L"C:\\t.bin", c.first), 0);
    FILE* second = nullptr;
    if (c.second != nullptr) {
      errno = 0;
      const errno_t error = _wfopen_s(&second, L"C:\\T.bin", c.second);
      // A refused second stream shows as EACCES.
      EXPECT_EQ(error, c.opens ? 0 : EACCES);
      if (second != nullptr) std::fclose(second);
    } else {
      // A CreateFileW handle that asks to read and write and shares both still conflicts with any
      // open stream.
      const HANDLE h = Open(L"C:\\t.bin", kRW, kShareRW, OPEN_EXISTING);
      EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (!c.opens) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    std::fclose(first);
    // fclose lets the file go: the same open now succeeds.
    if (c.second != nullptr) {
      ASSERT_EQ(_wfopen_s(&second, L"C:\\t.bin", c.second), 0);
      std::fclose(second);
    }
  }
  // A CreateFileW handle that denies writing keeps every writing stream out, and shares with a reading one.
  const HANDLE h = Open(L"C:\\t.bin", kR, kShareR, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILE* f = nullptr;
  EXPECT_EQ(_wfopen_s(&f, L"C:\\t.bin", L"ab"), EACCES);
  ASSERT_EQ(_wfopen_s(&f, L"C:\\t.bin", L"rb"), 0);
  std::fclose(f);
  CloseHandle(h);
}

TEST_F(FileApi, ADescriptorOfAnOpenStreamSyncsWithoutASecondOpen) {
  FILE* f = nullptr;
  ASSERT_EQ(_wfopen_s(&f, L"C:\\d.bin", L"wb+"), 0);
  // _dup gives a second descriptor, with a different number, for the same open file.
  const int copy = _dup(_fileno(f));
  ASSERT_GE(copy, 0);
  EXPECT_NE(copy, _fileno(f));
  ASSERT_GE(std::fputs("abc", f), 0);
  ASSERT_EQ(std::fflush(f), 0);
  // _commit through the copy flushes what the stream wrote.
  EXPECT_EQ(_commit(copy), 0);
  EXPECT_EQ(_close(copy), 0);
  // The copy's close leaves the stream and its sharing as they were.
  ASSERT_GE(std::fputs("def", f), 0);
  FILE* other = nullptr;
  // After the copy is closed the stream still holds its write access, so a reading open is still
  // refused.
  EXPECT_EQ(_wfopen_s(&other, L"C:\\d.bin", L"rb"), EACCES);
  std::fclose(f);
  // Both writes reached the file, including the one made after the copy was closed.
  EXPECT_EQ(zvxtest::ReadHostFile(C("/d.bin")), "abcdef");
  errno = 0;
  // The copy's number is no longer open, so closing it again fails with EBADF.
  EXPECT_EQ(_close(copy), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(FileApi, AnOpenFileNeitherMovesNorIsReplacedNorDeleted) {
  zvxtest::WriteHostFile(C("/open.bin"), "open");
  zvxtest::WriteHostFile(C("/other.bin"), "other");
  FILE* f = nullptr;
  ASSERT_EQ(_wfopen_s(&f, L"C:\\open.bin", L"rb"), 0);
  SetLastError(0);
  // A stream opened "rb" shares no deleting, so a delete by name is refused as a sharing
  // violation, which _wremove reports as EACCES.
  EXPECT_FALSE(DeleteFileW(L"C:\\open.bin"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  errno = 0;
  EXPECT_EQ(_wremove(L"C:\\open.bin"), -1);
  EXPECT_EQ(errno, EACCES);
  SetLastError(0);
  // Moving the open file away is refused the same way.
  EXPECT_FALSE(MoveFileExW(L"C:\\open.bin", L"C:\\moved.bin", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  SetLastError(0);
  // Replacing the open file with another gives ERROR_ACCESS_DENIED rather than a sharing
  // violation.
  EXPECT_FALSE(MoveFileExW(L"C:\\other.bin", L"C:\\open.bin", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(zvxtest::ReadHostFile(C("/open.bin")), "open");
  EXPECT_EQ(zvxtest::ReadHostFile(C("/other.bin")), "other");
  std::fclose(f);
  // A handle that shares deleting lets both happen.
  const HANDLE h = Open(L"C:\\other.bin", kR, kShareRW | FILE_SHARE_DELETE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The move over open.bin and the delete that follows both act on the file held by h, which
  // shares deleting.
  EXPECT_TRUE(MoveFileExW(L"C:\\other.bin", L"C:\\open.bin", MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(DeleteFileW(L"C:\\open.bin"));
  CloseHandle(h);
  EXPECT_FALSE(zvxtest::HostExists(C("/open.bin")));
}

// kHeld asks for delete, attribute reading, listing and synchronizing, without reading or writing
// data. kAsItself opens folders and opens a link instead of its target.
constexpr DWORD kHeld = DELETE | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE;
constexpr DWORD kAsItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// Opens only entries that already exist; the caller chooses access, sharing and flags.
HANDLE OpenEntry(const wchar_t* path, DWORD access, DWORD share, DWORD flags) {
  return CreateFileW(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Expects the query to succeed; on failure it returns zeroed information.
BY_HANDLE_FILE_INFORMATION InfoOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_TRUE(GetFileInformationByHandle(h, &info));
  return info;
}

// What a handle has open: a link as itself only with FILE_FLAG_OPEN_REPARSE_POINT (and only the last part of
// the path), otherwise what it points to; the file index tells one object from another.
TEST_F(FileApi, ALinkOpensAsItselfOnlyWhenAskedAndTheHandleSaysWhatItHas) {
  zvxtest::WriteHostFile(C("/outside/keep.txt"), "keep");
  fs::create_directories(C("/top/sub"));
  ASSERT_EQ(::symlink(C("/outside").c_str(), C("/top/away").c_str()), 0);
  ASSERT_EQ(::symlink(C("/outside/keep.txt").c_str(), C("/top/file").c_str()), 0);
  ASSERT_EQ(::symlink(C("/top").c_str(), C("/via").c_str()), 0);
  // The link target is opened as itself; its volume serial and file index are what each case
  // compares against.
  const HANDLE outside = OpenEntry(L"C:\\outside", kHeld, kShareRW | FILE_SHARE_DELETE, kAsItself);
  ASSERT_NE(outside, INVALID_HANDLE_VALUE);
  const BY_HANDLE_FILE_INFORMATION target = InfoOf(outside);
  EXPECT_EQ(target.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  struct Case {
    const wchar_t* path;
    DWORD flags;
    DWORD attributes;
    bool isTarget;  // the same object as C:\\outside
  } cases[] = {
      {L"C:\\top\\away", kAsItself, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, false},
      {L"C:\\top\\away", FILE_FLAG_BACKUP_SEMANTICS, FILE_ATTRIBUTE_DIRECTORY, true},
      {L"C:\\via\\away", kAsItself, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, false},
      {L"\\\\?\\C:\\top\\file", kAsItself, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, false},
      {L"C:\\top\\file", 0, FILE_ATTRIBUTE_ARCHIVE, false},
      {L"C:\\top\\sub", kAsItself, FILE_ATTRIBUTE_DIRECTORY, false},
      {L"C:\\via\\away\\keep.txt", kAsItself, FILE_ATTRIBUTE_ARCHIVE, false},
  };
  // Opened as itself, a link reports the reparse point bit and is a different object from its
  // target; without the flag the handle is the target. The link "via" earlier in a path is still
  // followed, because only the last part is opened as itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(win32::WideToUtf8(c.path) + (c.flags & FILE_FLAG_OPEN_REPARSE_POINT ? " as itself" : ""));
    const HANDLE h = OpenEntry(c.path, kHeld, kShareRW | FILE_SHARE_DELETE, c.flags);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const BY_HANDLE_FILE_INFORMATION info = InfoOf(h);
    EXPECT_EQ(info.dwFileAttributes, c.attributes);
    EXPECT_EQ(info.dwVolumeSerialNumber == target.dwVolumeSerialNumber &&
                  info.nFileIndexHigh == target.nFileIndexHigh && info.nFileIndexLow == target.nFileIndexLow,
              c.isTarget);
    CloseHandle(h);
  }
  // Opened normally, the file link gives the target's size (4 bytes of "keep") and one link.
  const HANDLE file = OpenEntry(L"C:\\top\\file", GENERIC_READ, kShareRW, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(InfoOf(file).nFileSizeLow, 4u);
  EXPECT_EQ(InfoOf(file).nNumberOfLinks, 1u);
  CloseHandle(file);
  SetLastError(0);
  // FILE_FLAG_OPEN_REPARSE_POINT without backup semantics: a link to a folder needs the folder
  // flag as well, so this open fails with ERROR_ACCESS_DENIED.
  EXPECT_EQ(OpenEntry(L"C:\\top\\away", kHeld, kShareRW, FILE_FLAG_OPEN_REPARSE_POINT), INVALID_HANDLE_VALUE)
      << "a link to a folder opens as a folder does";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(outside);
}

// Delete disposition deletes exactly what the handle has open: the link and not its target, the file under
// the name it has now and not what took its old name; a folder only when empty, and only with DELETE access.
TEST_F(FileApi, DeleteDispositionDeletesWhatTheHandleHasOpen) {
  zvxtest::WriteHostFile(C("/outside/keep.txt"), "keep");
  zvxtest::WriteHostFile(C("/top/full/f.txt"), "x");
  zvxtest::WriteHostFile(C("/top/old.txt"), "old");
  fs::create_directories(C("/top/empty"));
  ASSERT_EQ(::symlink(C("/outside").c_str(), C("/top/away").c_str()), 0);
  ASSERT_EQ(::symlink(C("/outside/keep.txt").c_str(), C("/top/file").c_str()), 0);
  FILE_DISPOSITION_INFO yes{TRUE};
  FILE_DISPOSITION_INFO no{FALSE};
  // Sets or clears the delete disposition and reports success; clearing the last error first lets
  // the caller check the error that the call set.
  const auto dispose = [&](HANDLE h, FILE_DISPOSITION_INFO& info) {
    SetLastError(0);
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != FALSE;
  };
  // Deleting a folder link or a file link removes the link, and an empty folder goes. A folder
  // with content gives ERROR_DIR_NOT_EMPTY, a handle without DELETE access gives
  // ERROR_ACCESS_DENIED, and the drive root is refused.
  struct Case {
    const wchar_t* path;
    DWORD access;
    DWORD error;  // ERROR_SUCCESS: deleted
    const char* host;
  } cases[] = {
      {L"C:\\top\\away", kHeld, ERROR_SUCCESS, "/top/away"},
      {L"C:\\top\\file", kHeld, ERROR_SUCCESS, "/top/file"},
      {L"C:\\top\\empty", kHeld, ERROR_SUCCESS, "/top/empty"},
      {L"C:\\top\\full", kHeld, ERROR_DIR_NOT_EMPTY, "/top/full"},
      {L"C:\\top\\full\\f.txt", FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, ERROR_ACCESS_DENIED,
       "/top/full/f.txt"},
      {L"C:\\", kHeld, ERROR_ACCESS_DENIED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(win32::WideToUtf8(c.path));
    const HANDLE h = OpenEntry(c.path, c.access, kShareRW, kAsItself);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(dispose(h, no), (c.access & DELETE) != 0) << "either way the handle needs DELETE access";
    EXPECT_EQ(dispose(h, yes), c.error == ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), c.error);
    // The host entry is gone exactly when the disposition succeeded, and already before the handle
    // closes.
    EXPECT_EQ(zvxtest::HostExists(C(c.host)), c.error != ERROR_SUCCESS);
    CloseHandle(h);
  }
  // Deleting the links left their target untouched.
  EXPECT_EQ(zvxtest::ReadHostFile(C("/outside/keep.txt")), "keep");
  // Renamed while open (the handle shares deleting), another file takes the old name: the renamed file goes.
  const HANDLE old = OpenEntry(L"C:\\top\\old.txt", kHeld, kShareRW | FILE_SHARE_DELETE, kAsItself);
  ASSERT_NE(old, INVALID_HANDLE_VALUE);
  // The rename succeeds because the open handle shares deleting.
  ASSERT_TRUE(MoveFileExW(L"C:\\top\\old.txt", L"C:\\top\\renamed.txt", 0));
  zvxtest::WriteHostFile(C("/top/old.txt"), "new");
  // The delete follows the object to renamed.txt, while the new old.txt stays.
  EXPECT_TRUE(dispose(old, yes));
  EXPECT_FALSE(zvxtest::HostExists(C("/top/renamed.txt")));
  EXPECT_EQ(zvxtest::ReadHostFile(C("/top/old.txt")), "new");
  EXPECT_TRUE(dispose(old, yes)) << "deleted already";
  CloseHandle(old);
}

// The permission bits of the entry itself, including setuid, setgid and sticky; lstat does not
// follow a link.
mode_t HostMode(const std::string& host) {
  struct stat st {};
  EXPECT_EQ(::lstat(host.c_str(), &st), 0) << host;
  return st.st_mode & 07777;
}

// The attributes of one name as the listing of its folder through a handle gives them; 0 when not listed.
DWORD ListedAttributes(const wchar_t* folder, const std::wstring& name) {
  const HANDLE h =
      OpenEntry(folder, FILE_LIST_DIRECTORY, kShareRW | FILE_SHARE_DELETE, FILE_FLAG_BACKUP_SEMANTICS);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  // LONGLONG elements keep the entries 8-byte aligned; 1024 of them give 8 KiB per answer.
  std::vector<LONGLONG> buffer(1024);
  DWORD found = 0;
  for (FILE_INFO_BY_HANDLE_CLASS from = FileIdBothDirectoryRestartInfo; GetFileInformationByHandleEx(
           h, from, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)));
       from = FileIdBothDirectoryInfo) {
    for (const char* at = reinterpret_cast<const char*>(buffer.data());;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      if (std::wstring(info->FileName, info->FileNameLength / sizeof(WCHAR)) == name)
        found = info->FileAttributes;
      // A NextEntryOffset of 0 marks the last entry of one answer.
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  CloseHandle(h);
  return found;
}

// FILE_ATTRIBUTE_READONLY is the host entry's missing owner write permission: SetFileAttributesW sets and
// clears it through links (the other permissions kept), every call that reports attributes shows it (a link
// itself never is read-only), and a read-only file is opened neither to write nor to be cut.
TEST_F(FileApi, ReadOnlyIsTheOwnersWritePermissionAndShowsEverywhere) {
  zvxtest::WriteHostFile(C("/ro/file.txt"), "keep");
  fs::create_directories(C("/ro/folder"));
  // 0754 includes the owner's write permission, so the file is not read-only until
  // SetFileAttributesW removes that bit.
  ASSERT_EQ(::chmod(C("/ro/file.txt").c_str(), 0754), 0);
  ASSERT_EQ(::symlink(C("/ro/file.txt").c_str(), C("/ro/link").c_str()), 0);
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
    DWORD attributes;  // without FILE_ATTRIBUTE_READONLY
    const char* host;  // what SetFileAttributesW changes
  } cases[] = {
      {L"C:\\ro\\file.txt", L"file.txt", FILE_ATTRIBUTE_ARCHIVE, "/ro/file.txt"},
      {L"C:\\ro\\folder", L"folder", FILE_ATTRIBUTE_DIRECTORY, "/ro/folder"},
      {L"C:\\ro\\link", L"link", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, "/ro/file.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(win32::WideToUtf8(c.path));
    const mode_t before = HostMode(C(c.host));
    // FILE_ATTRIBUTE_HIDDEN is accepted but, as the checks show, never reported; on the host only
    // the owner write bit changes.
    ASSERT_TRUE(SetFileAttributesW(c.path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(HostMode(C(c.host)), before & ~S_IWUSR);
    // A link reports no read-only bit, even though its target lost the write permission.
    const DWORD readOnly = (c.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? 0 : FILE_ATTRIBUTE_READONLY;
    EXPECT_EQ(GetFileAttributesW(c.path), c.attributes | readOnly);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(c.path, GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, c.attributes | readOnly);
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW(c.path, &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(found.dwFileAttributes, c.attributes | readOnly);
    FindClose(find);
    EXPECT_EQ(ListedAttributes(L"C:\\ro", c.name), c.attributes | readOnly);
    const HANDLE h = OpenEntry(c.path, FILE_READ_ATTRIBUTES, kShareRW, kAsItself);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(InfoOf(h).dwFileAttributes, c.attributes | readOnly);
    FILE_BASIC_INFO basic{};
    ASSERT_TRUE(GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic));
    EXPECT_EQ(basic.FileAttributes, c.attributes | readOnly);
    // The handle's last write time equals the one GetFileAttributesExW gave, the two FILETIME
    // halves joined into one 64-bit count.
    EXPECT_EQ(basic.LastWriteTime.QuadPart,
              static_cast<LONGLONG>((static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                    data.ftLastWriteTime.dwLowDateTime));
    CloseHandle(h);
    // FILE_ATTRIBUTE_NORMAL restores the owner write bit, and the mode is back to what it was.
    ASSERT_TRUE(SetFileAttributesW(c.path, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(HostMode(C(c.host)), before);
    EXPECT_EQ(GetFileAttributesW(c.path), c.attributes);
  }
  // Read-only, the file opens to read, to delete or for its attributes; not to write nor to be cut.
  ASSERT_TRUE(SetFileAttributesW(L"C:\\ro\\file.txt", FILE_ATTRIBUTE_READONLY));
  struct Open {
    DWORD access;
    DWORD disposition;
    bool opens;
  } opens[] = {
      {GENERIC_READ, OPEN_EXISTING, true},
      {DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, true},
      {GENERIC_WRITE, OPEN_EXISTING, false},
      {FILE_WRITE_DATA, OPEN_ALWAYS, false},
      {GENERIC_READ | GENERIC_WRITE, TRUNCATE_EXISTING, false},
      {GENERIC_READ, CREATE_ALWAYS, false},
  };
  // Reading, deleting and attribute access open a read-only file; any write access, or a
  // disposition that would cut or replace it, fails with ERROR_ACCESS_DENIED.
  for (const Open& o : opens) {
    SCOPED_TRACE(testing::Message() << std::hex << o.access << " " << o.disposition);
    SetLastError(0);
    const HANDLE h = CreateFileW(L"C:\\ro\\file.txt", o.access, kShareRW, nullptr, o.disposition, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, o.opens);
    EXPECT_EQ(GetLastError(), o.opens ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(h);
  }
  FILE* f = nullptr;
  // The run-time refuses to append with EACCES, and _waccess grants reading (4) but not writing
  // (2).
  EXPECT_EQ(_wfopen_s(&f, L"C:\\ro\\file.txt", L"ab"), EACCES);
  EXPECT_EQ(_waccess(L"C:\\ro\\file.txt", 4), 0);
  EXPECT_EQ(_waccess(L"C:\\ro\\file.txt", 2), -1);
  EXPECT_EQ(zvxtest::ReadHostFile(C("/ro/file.txt")), "keep");
  struct Missing {
    const wchar_t* path;
    DWORD error;
  } missing[] = {
      {L"C:\\ro\\none.txt", ERROR_FILE_NOT_FOUND},
      {L"C:\\none\\f.txt", ERROR_PATH_NOT_FOUND},
      {L"C:\\", ERROR_ACCESS_DENIED},
  };
  // A missing file, a missing folder and the drive root each refuse the attribute with their own
  // error.
  for (const Missing& m : missing) {
    SetLastError(0);
    EXPECT_FALSE(SetFileAttributesW(m.path, FILE_ATTRIBUTE_READONLY)) << win32::WideToUtf8(m.path);
    EXPECT_EQ(GetLastError(), m.error) << win32::WideToUtf8(m.path);
  }
}

// A read-only file or folder is deleted by no call but the extended disposition that ignores the attribute:
// every other one fails with ERROR_ACCESS_DENIED and changes nothing, and goes through once the attribute is
// cleared. The shell's delete takes read-only entries as they are.
TEST_F(FileApi, ReadOnlyRefusesEveryDeleteButTheOneThatIgnoresIt) {
  // Opens the entry itself and applies either the classic disposition (delete when flags is
  // nonzero) or the extended one with the flags. The call's last error is kept across CloseHandle
  // so that the caller sees it.
  const auto dispose = [](const wchar_t* path, FILE_INFO_BY_HANDLE_CLASS kind, DWORD flags) {
    const HANDLE h = OpenEntry(path, kHeld, kShareRW | FILE_SHARE_DELETE, kAsItself);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    FILE_DISPOSITION_INFO classic{flags != 0};
    FILE_DISPOSITION_INFO_EX extended{flags};
    const BOOL done = kind == FileDispositionInfo
                          ? SetFileInformationByHandle(h, kind, &classic, sizeof classic)
                          : SetFileInformationByHandle(h, kind, &extended, sizeof extended);
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return done;
  };
  constexpr DWORD kDelete = FILE_DISPOSITION_FLAG_DELETE;
  constexpr DWORD kIgnore = FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  constexpr DWORD kPosix = FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  struct Case {
    const char* what;
    bool folder;
    std::function<BOOL(const wchar_t*)> remove;
    bool deletesReadOnly;
  } cases[] = {
      {"DeleteFileW", false, [](const wchar_t* p) { return DeleteFileW(p); }, false},
      {"RemoveDirectoryW", true, [](const wchar_t* p) { return RemoveDirectoryW(p); }, false},
      {"classic disposition", false, [&](const wchar_t* p) { return dispose(p, FileDispositionInfo, 1); },
       false},
      {"classic disposition", true, [&](const wchar_t* p) { return dispose(p, FileDispositionInfo, 1); },
       false},
      {"extended disposition", false,
       [&](const wchar_t* p) { return dispose(p, FileDispositionInfoEx, kDelete); }, false},
      {"extended POSIX disposition", true,
       [&](const wchar_t* p) { return dispose(p, FileDispositionInfoEx, kDelete | kPosix); }, false},
      {"extended disposition ignoring read-only", false,
       [&](const wchar_t* p) { return dispose(p, FileDispositionInfoEx, kDelete | kPosix | kIgnore); }, true},
      {"extended disposition ignoring read-only", true,
       [&](const wchar_t* p) { return dispose(p, FileDispositionInfoEx, kDelete | kIgnore); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.folder ? " of a folder" : " of a file"));
    const wchar_t* path = L"C:\\ro\\entry";
    // Each case creates the entry afresh, as a file or a folder, and makes it read-only first.
    if (c.folder)
      fs::create_directories(C("/ro/entry"));
    else
      zvxtest::WriteHostFile(C("/ro/entry"), "x");
    ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_READONLY));
    SetLastError(0);
    // Only the extended disposition with the ignore-read-only flag deletes; every other call fails
    // with ERROR_ACCESS_DENIED.
    EXPECT_EQ(c.remove(path), c.deletesReadOnly ? TRUE : FALSE);
    EXPECT_EQ(GetLastError(), c.deletesReadOnly ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(zvxtest::HostExists(C("/ro/entry")), !c.deletesReadOnly);
    if (c.deletesReadOnly) continue;
    // A refused delete left the entry and its attributes unchanged.
    EXPECT_EQ(GetFileAttributesW(path),
              FILE_ATTRIBUTE_READONLY | (c.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE));
    // With the attribute cleared, the same call deletes.
    ASSERT_TRUE(SetFileAttributesW(path, 0));
    EXPECT_TRUE(c.remove(path)) << GetLastError();
    EXPECT_FALSE(zvxtest::HostExists(C("/ro/entry")));
  }
  // Moving keeps the attribute; a read-only target is not replaced; the shell's delete takes read-only trees.
  zvxtest::WriteHostFile(C("/ro/tree/f.txt"), "f");
  zvxtest::WriteHostFile(C("/ro/other.txt"), "o");
  // The file is made read-only first, then the folder that holds it.
  ASSERT_TRUE(SetFileAttributesW(L"C:\\ro\\tree\\f.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(L"C:\\ro\\tree", FILE_ATTRIBUTE_READONLY));
  SetLastError(0);
  // A read-only target is not replaced, even with MOVEFILE_REPLACE_EXISTING.
  EXPECT_FALSE(MoveFileExW(L"C:\\ro\\other.txt", L"C:\\ro\\tree\\f.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A read-only folder still moves and keeps the attribute.
  ASSERT_TRUE(MoveFileExW(L"C:\\ro\\tree", L"C:\\ro\\moved", 0));
  EXPECT_EQ(GetFileAttributesW(L"C:\\ro\\moved"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  // pFrom is a list ended by an extra zero, hence the explicit \0 in the literal.
  op.pFrom = L"C:\\ro\\moved\0";
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  // The shell's delete removes the read-only folder together with the read-only file inside it.
  EXPECT_EQ(SHFileOperationW(&op), 0);
  EXPECT_FALSE(zvxtest::HostExists(C("/ro/moved")));
}

// FileBasicInfo through a handle: it needs FILE_WRITE_ATTRIBUTES (or GENERIC_WRITE), 0 keeps the attributes,
// and it acts on the object, so that after the delete of one of a file's names the attribute is put back on
// the name that is left. A link opened as itself takes it and keeps nothing.
TEST_F(FileApi, BasicInfoSetsReadOnlyThroughAHandleEvenAfterTheDelete) {
  zvxtest::WriteHostFile(C("/basic/a.txt"), "same");
  // a.txt and b.txt are two names of one host file, and link is a symbolic link to b.txt.
  ASSERT_EQ(::link(C("/basic/a.txt").c_str(), C("/basic/b.txt").c_str()), 0);
  fs::create_directories(C("/basic/folder"));
  ASSERT_EQ(::symlink(C("/basic/b.txt").c_str(), C("/basic/link").c_str()), 0);
  // Writes FileBasicInfo with the given attributes and write time, leaving the other times zero.
  const auto set = [](HANDLE h, DWORD attributes, LONGLONG lastWrite = 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes;
    basic.LastWriteTime.QuadPart = lastWrite;
    SetLastError(0);
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != FALSE;
  };
  // Setting attributes needs FILE_WRITE_ATTRIBUTES or GENERIC_WRITE. Attribute reading with
  // DELETE, or kHeld, is refused with ERROR_ACCESS_DENIED and leaves the attribute unset.
  const struct {
    const wchar_t* path;
    DWORD access;
    bool allowed;
  } accesses[] = {
      {L"C:\\basic\\a.txt", FILE_READ_ATTRIBUTES | DELETE, false},
      {L"C:\\basic\\a.txt", GENERIC_WRITE, true},
      {L"C:\\basic\\folder", FILE_WRITE_ATTRIBUTES, true},
      {L"C:\\basic\\folder", kHeld, false},
  };
  for (const auto& a : accesses) {
    SCOPED_TRACE(win32::WideToUtf8(a.path) + " " + std::to_string(a.access));
    const HANDLE h = OpenEntry(a.path, a.access, 0, kAsItself);  // attributes never meet sharing
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(set(h, FILE_ATTRIBUTE_READONLY), a.allowed);
    EXPECT_EQ(GetLastError(), a.allowed ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ((GetFileAttributesW(a.path) & FILE_ATTRIBUTE_READONLY) != 0, a.allowed);
    // Cleared again before the next row.
    EXPECT_TRUE(SetFileAttributesW(a.path, 0));
    CloseHandle(h);
  }
  const HANDLE link = OpenEntry(L"C:\\basic\\link", FILE_WRITE_ATTRIBUTES, kShareRW, kAsItself);
  ASSERT_NE(link, INVALID_HANDLE_VALUE);
  // The link opened as itself takes the attribute without error.
  EXPECT_TRUE(set(link, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(L"C:\\basic\\b.txt"), FILE_ATTRIBUTE_ARCHIVE) << "the target is left alone";
  CloseHandle(link);

  const HANDLE h = OpenEntry(L"C:\\basic\\a.txt", DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                             kShareRW | FILE_SHARE_DELETE, kAsItself);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  constexpr LONGLONG k2020 = 132223104000000000LL;  // 2020-01-01 00:00:00 UTC
  // Read-only and archive are set together with a fixed write time; the following call with zeros
  // changes neither.
  EXPECT_TRUE(set(h, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, k2020));
  EXPECT_TRUE(set(h, 0)) << "0 keeps the attributes and the times";
  FILE_BASIC_INFO basic{};
  ASSERT_TRUE(GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic));
  EXPECT_EQ(basic.FileAttributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(basic.LastWriteTime.QuadPart, k2020);
  EXPECT_EQ(GetFileAttributesW(L"C:\\basic\\b.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE)
      << "one object, two names";
  // The product's way: clear, delete, put the attribute back for the name that is left.
  FILE_DISPOSITION_INFO_EX gone{FILE_DISPOSITION_FLAG_DELETE};
  SetLastError(0);
  // The extended disposition without the ignore flag refuses the read-only file.
  EXPECT_FALSE(SetFileInformationByHandle(h, FileDispositionInfoEx, &gone, sizeof gone));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Clearing read-only lets the same disposition delete the name a.txt.
  EXPECT_TRUE(set(h, FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(SetFileInformationByHandle(h, FileDispositionInfoEx, &gone, sizeof gone));
  EXPECT_FALSE(zvxtest::HostExists(C("/basic/a.txt")));
  // With the name gone, the handle still sets attributes on the object, which b.txt still names.
  EXPECT_TRUE(set(h, FILE_ATTRIBUTE_READONLY)) << "on the deleted name's object";
  // One name is left, so the link count is 1.
  EXPECT_EQ(InfoOf(h).nNumberOfLinks, 1u);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesW(L"C:\\basic\\b.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(zvxtest::ReadHostFile(C("/basic/b.txt")), "same");
  FILE_BASIC_INFO small{};
  const HANDLE b = OpenEntry(L"C:\\basic\\b.txt", FILE_WRITE_ATTRIBUTES, kShareRW, 0);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  SetLastError(0);
  // A size one byte short of FILE_BASIC_INFO is refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(SetFileInformationByHandle(b, FileBasicInfo, &small, sizeof small - 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(b);
}

// The device form names the volume a handle's object is on: drive X: is volume X - 'A' + 1. A folder of the
// record's "volumes_without_letter" is the root of a volume of its own (27 + its index) with no drive
// letter: no DOS path names what lies there, and what lies in a folder named only like it, or outside it
// behind a link, keeps its drive. Links lead where they point, into such a volume or out of it.
TEST_F(FileApi, FinalPathsNameTheVolumeAndAVolumeWithoutALetterHasNoDosPath) {
  zvxtest::WriteHostFile(C("/efi/EFI/Boot/bootx64.efi"), "boot");
  fs::create_directories(C("/recovery/WindowsRE"));
  zvxtest::WriteHostFile(C("/efi2/f.txt"), "f");
  zvxtest::WriteHostFile(root_.path() + "/drive_d/data/d.txt", "d");
  fs::create_directories(C("/links"));
  ASSERT_EQ(::symlink(C("/efi/EFI/Boot").c_str(), C("/links/boot").c_str()), 0);
  ASSERT_EQ(::symlink(C("/efi2").c_str(), C("/efi/out").c_str()), 0);
  // Marks C:\efi and C:\Recovery, spelled with another case and separator, as letterless volumes
  // 27 and 28 by their index in the list.
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"volumes_without_letter": ["C:\\efi", "c:/Recovery"]})"));
  // onZ is the canonical host path of the root with backslashes, which drive Z: reaches from the
  // host's root.
  std::wstring onZ = win32::Utf8ToWide(fs::canonical(root_.path()).string());  // the root, from Z:'s root
  std::replace(onZ.begin(), onZ.end(), L'/', L'\\');
  struct Case {
    std::wstring path;
    std::wstring dos;  // empty: no DOS path (ERROR_PATH_NOT_FOUND)
    std::wstring nt;
    std::wstring none;
  } cases[] = {
      {L"C:\\efi\\EFI\\Boot\\bootx64.efi", L"", L"\\Device\\HarddiskVolume27\\EFI\\Boot\\bootx64.efi",
       L"\\EFI\\Boot\\bootx64.efi"},
      {L"C:\\EFI\\efi\\boot", L"", L"\\Device\\HarddiskVolume27\\EFI\\Boot", L"\\EFI\\Boot"},
      {L"C:\\efi", L"", L"\\Device\\HarddiskVolume27\\", L"\\"},
      {L"C:\\recovery\\WindowsRE", L"", L"\\Device\\HarddiskVolume28\\WindowsRE", L"\\WindowsRE"},
      {L"C:\\links\\boot\\bootx64.efi", L"", L"\\Device\\HarddiskVolume27\\EFI\\Boot\\bootx64.efi",
       L"\\EFI\\Boot\\bootx64.efi"},
      {L"C:\\efi2\\f.txt", L"\\\\?\\C:\\efi2\\f.txt", L"\\Device\\HarddiskVolume3\\efi2\\f.txt",
       L"\\efi2\\f.txt"},
      {L"C:\\efi\\out\\f.txt", L"\\\\?\\C:\\efi2\\f.txt", L"\\Device\\HarddiskVolume3\\efi2\\f.txt",
       L"\\efi2\\f.txt"},
      {L"C:\\", L"\\\\?\\C:\\", L"\\Device\\HarddiskVolume3\\", L"\\"},
      {L"d:\\DATA", L"\\\\?\\D:\\data", L"\\Device\\HarddiskVolume4\\data", L"\\data"},
      {L"Z:" + onZ, L"\\\\?\\Z:" + onZ, L"\\Device\\HarddiskVolume26" + onZ, onZ},
  };
  // The NT form names the volume by number: C: is 3, D: is 4 and Z: is 26 by X - 'A' + 1, and a
  // marked folder is its own volume. A path into a marked folder, by another case or through a
  // link, has no DOS form, while a link out of it leads back to C:.
  for (const Case& c : cases) {
    SCOPED_TRACE(win32::WideToUtf8(c.path));
    const HANDLE h = OpenEntry(c.path.c_str(), FILE_READ_ATTRIBUTES, kShareRW | FILE_SHARE_DELETE,
                               FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    wchar_t buffer[MAX_PATH];
    SetLastError(0);
    const DWORD dos = GetFinalPathNameByHandleW(h, buffer, MAX_PATH, VOLUME_NAME_DOS);
    if (c.dos.empty()) {
      EXPECT_EQ(dos, 0u);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    } else {
      EXPECT_EQ(dos, c.dos.size());
      EXPECT_EQ(std::wstring(buffer), c.dos);
    }
    // FILE_NAME_OPENED gives the same answer as the default normalized name here.
    for (const DWORD form : {VOLUME_NAME_NT, VOLUME_NAME_NT | FILE_NAME_OPENED}) {
      ASSERT_EQ(GetFinalPathNameByHandleW(h, buffer, MAX_PATH, form), c.nt.size());
      EXPECT_EQ(std::wstring(buffer), c.nt);
    }
    wchar_t small[4] = {L'x'};
    EXPECT_EQ(GetFinalPathNameByHandleW(h, small, 4, VOLUME_NAME_NT), c.nt.size() + 1);
    EXPECT_EQ(small[0], L'x') << "nothing written to a buffer that is too small";
    ASSERT_EQ(GetFinalPathNameByHandleW(h, buffer, MAX_PATH, VOLUME_NAME_NONE), c.none.size());
    EXPECT_EQ(std::wstring(buffer), c.none);
    SetLastError(0);
    // The GUID form is not provided: the call returns 0 with ERROR_NOT_SUPPORTED.
    EXPECT_EQ(GetFinalPathNameByHandleW(h, buffer, MAX_PATH, VOLUME_NAME_GUID), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    CloseHandle(h);
  }
  // Only the names of final paths change: the volume is listed and deleted from through the folder and
  // through links as before.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(L"C:\\efi\\EFI\\Boot\\*.efi", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(found.cFileName), L"bootx64.efi");
  FindClose(search);
  // Deleting through the link removes the file inside the marked folder.
  EXPECT_TRUE(DeleteFileW(L"C:\\links\\boot\\bootx64.efi"));
  EXPECT_FALSE(zvxtest::HostExists(C("/efi/EFI/Boot/bootx64.efi")));

  // A value that names no folders is reported and leaves none marked.
  for (const char* bad :
       {R"({"volumes_without_letter": "C:\\efi"})", R"({"volumes_without_letter": ["efi"]})",
        R"({"volumes_without_letter": ["C:\\efi", 27]})"}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(win32::UpdateMachineFile(bad));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(win32::Machine()->volumesWithoutLetter.empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\"volumes_without_letter\""), std::string::npos);
    const HANDLE h =
        OpenEntry(L"C:\\efi", FILE_READ_ATTRIBUTES, kShareRW | FILE_SHARE_DELETE, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    wchar_t buffer[MAX_PATH];
    EXPECT_EQ(GetFinalPathNameByHandleW(h, buffer, MAX_PATH, VOLUME_NAME_DOS), 10u);
    EXPECT_EQ(std::wstring(buffer), L"\\\\?\\C:\\efi");
    CloseHandle(h);
  }
}

// The extended disposition is what the machine record's Windows has: every flag from 10 1809
// ("posix_readonly", also for a bad value), all but the read-only one from 10 1709 ("posix"), none before
// ("none"); a flag the stand-in does not play (ON_CLOSE) is refused. A file system driver may not know the
// class at all ("invalid_function", "not_implemented"). Whatever the record says, the classic disposition
// deletes what is left afterwards (a read-only file it refuses).
TEST_F(FileApi, TheExtendedDispositionIsTheMachinesWindows) {
  constexpr DWORD kDelete = FILE_DISPOSITION_FLAG_DELETE;
  constexpr DWORD kPosix = FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  constexpr DWORD kIgnore = FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  struct Case {
    const char* record;
    DWORD flags;
    bool readOnly;
    DWORD error;  // ERROR_SUCCESS: done
    bool deleted;
  } cases[] = {
      {R"({"disposition_ex": null})", kDelete | kPosix | kIgnore, true, ERROR_SUCCESS, true},
      {R"({"disposition_ex": "posix_readonly"})", kDelete | kIgnore, true, ERROR_SUCCESS, true},
      {R"({"disposition_ex": "posix_readonly"})", kDelete | FILE_DISPOSITION_FLAG_FORCE_IMAGE_SECTION_CHECK,
       false, ERROR_SUCCESS, true},
      {R"({"disposition_ex": "posix_readonly"})", FILE_DISPOSITION_FLAG_DO_NOT_DELETE, false, ERROR_SUCCESS,
       false},
      {R"({"disposition_ex": "posix_readonly"})", kDelete | FILE_DISPOSITION_FLAG_ON_CLOSE, false,
       ERROR_INVALID_PARAMETER, false},
      {R"({"disposition_ex": "posix_readonly"})", kDelete | 0x100, false, ERROR_INVALID_PARAMETER, false},
      {R"({"disposition_ex": "posix"})", kDelete | kPosix, false, ERROR_SUCCESS, true},
      {R"({"disposition_ex": "posix"})", kDelete | kPosix, true, ERROR_ACCESS_DENIED, false},
      {R"({"disposition_ex": "posix"})", kDelete | kIgnore, true, ERROR_INVALID_PARAMETER, false},
      {R"({"disposition_ex": "none"})", kDelete, false, ERROR_INVALID_PARAMETER, false},
      {R"({"disposition_ex": "none"})", FILE_DISPOSITION_FLAG_DO_NOT_DELETE, false, ERROR_INVALID_PARAMETER,
       false},
      {R"({"disposition_ex": "invalid_function"})", kDelete, false, ERROR_INVALID_FUNCTION, false},
      {R"({"disposition_ex": "invalid_function"})", kDelete | kIgnore | FILE_DISPOSITION_FLAG_ON_CLOSE, true,
       ERROR_INVALID_FUNCTION, false},
      {R"({"disposition_ex": "not_implemented"})", kDelete | kPosix, false, ERROR_CALL_NOT_IMPLEMENTED,
       false},
      {R"({"disposition_ex": "not_implemented"})", FILE_DISPOSITION_FLAG_DO_NOT_DELETE, true,
       ERROR_CALL_NOT_IMPLEMENTED, false},
      {R"({"disposition_ex": "sometimes"})", kDelete | kIgnore, true, ERROR_SUCCESS, true},
  };
  // Each row sets the machine record, recreates f.txt as read-only when the row asks, and tries
  // the extended disposition with the row's flags. A null record and an unknown value both act
  // like "posix_readonly", and only the unknown value warns.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.record << " flags " << std::hex << c.flags);
    ASSERT_TRUE(win32::UpdateMachineFile(c.record));
    fs::remove(C("/ex/f.txt"));  // a read-only one left by the case before
    zvxtest::WriteHostFile(C("/ex/f.txt"), "x");
    ASSERT_TRUE(SetFileAttributesW(L"C:\\ex\\f.txt", c.readOnly ? FILE_ATTRIBUTE_READONLY : 0));
    const HANDLE h = OpenEntry(L"C:\\ex\\f.txt", kHeld, kShareRW | FILE_SHARE_DELETE, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILE_DISPOSITION_INFO_EX info{c.flags};
    SetLastError(0);
    // stderr is captured so that the check can require a warning naming the key for "sometimes"
    // and for no other record.
    testing::internal::CaptureStderr();
    EXPECT_EQ(SetFileInformationByHandle(h, FileDispositionInfoEx, &info, sizeof info) != FALSE,
              c.error == ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), c.error);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings.find("\"disposition_ex\"") != std::string::npos,
              std::string(c.record).find("sometimes") != std::string::npos)
        << warnings;
    EXPECT_EQ(zvxtest::HostExists(C("/ex/f.txt")), !c.deleted);
    // The classic disposition then succeeds unless the file is still there and read-only; on a
    // file that is already deleted it still succeeds.
    FILE_DISPOSITION_INFO classic{TRUE};
    SetLastError(0);
    EXPECT_EQ(SetFileInformationByHandle(h, FileDispositionInfo, &classic, sizeof classic) != FALSE,
              c.deleted || !c.readOnly);
    EXPECT_EQ(GetLastError(),
              static_cast<DWORD>(c.deleted || !c.readOnly ? ERROR_SUCCESS : ERROR_ACCESS_DENIED));
    // The file remains only when neither disposition could delete it: the extended one did not,
    // and the file is read-only.
    EXPECT_EQ(zvxtest::HostExists(C("/ex/f.txt")), !c.deleted && c.readOnly);
    CloseHandle(h);
  }
}

// A folder held with DELETE access and without FILE_SHARE_DELETE stays where it is: no rename, no delete
// (by name, by the shell, by another handle asking DELETE), and no open that would not share deleting with
// the holder; reading it and learning what it is go on. Once closed, all of it works.
TEST_F(FileApi, AFolderHeldWithoutShareDeleteIsNeitherRenamedNorDeleted) {
  zvxtest::WriteHostFile(C("/top/held/inner/f.txt"), "x");
  fs::create_directories(C("/top/held/empty"));
  // Three nested folders are held with DELETE access, sharing reading and writing but not
  // deleting.
  const HANDLE top = OpenEntry(L"C:\\top", kHeld, kShareRW, kAsItself);
  const HANDLE held = OpenEntry(L"C:\\top\\held", kHeld, kShareRW, kAsItself);
  const HANDLE empty = OpenEntry(L"C:\\top\\held\\empty", kHeld, kShareRW, kAsItself);
  ASSERT_NE(top, INVALID_HANDLE_VALUE);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_NE(empty, INVALID_HANDLE_VALUE);
  // True only for a failure that reported ERROR_SHARING_VIOLATION.
  const auto refused = [](bool done) { return !done && GetLastError() == ERROR_SHARING_VIOLATION; };
  for (const wchar_t* folder : {L"C:\\top", L"C:\\top\\held", L"C:\\top\\held\\empty"}) {
    SCOPED_TRACE(win32::WideToUtf8(folder));
    const std::wstring moved = std::wstring(folder) + L"-moved";
    // Each held folder refuses a rename.
    EXPECT_TRUE(refused(MoveFileExW(folder, moved.c_str(), 0))) << GetLastError();
    EXPECT_TRUE(
        refused(OpenEntry(folder, DELETE, kShareRW | FILE_SHARE_DELETE, kAsItself) != INVALID_HANDLE_VALUE));
    EXPECT_TRUE(refused(OpenEntry(folder, FILE_LIST_DIRECTORY, kShareRW, FILE_FLAG_BACKUP_SEMANTICS) !=
                        INVALID_HANDLE_VALUE))
        << "an open that does not share deleting with the holder";
    // A listing open that shares deleting is let through.
    const HANDLE reader = OpenEntry(folder, FILE_LIST_DIRECTORY, kShareRW | FILE_SHARE_DELETE, kAsItself);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    // An open for attributes only succeeds even while sharing nothing.
    const HANDLE looker = OpenEntry(folder, FILE_READ_ATTRIBUTES, 0, FILE_FLAG_BACKUP_SEMANTICS);
    EXPECT_NE(looker, INVALID_HANDLE_VALUE) << "an open that neither reads, writes nor deletes";
    CloseHandle(looker);
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((std::wstring(folder) + L"\\*").c_str(), &data);
    EXPECT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
  }
  EXPECT_TRUE(refused(RemoveDirectoryW(L"C:\\top\\held\\empty")));
  std::wstring from = L"C:\\top";
  // The shell's list needs a second terminating zero, so one is pushed before the string's own.
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  // The shell's delete of the tree returns ERROR_SHARING_VIOLATION and leaves the held empty
  // folder in place.
  EXPECT_EQ(SHFileOperationW(&op), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(zvxtest::HostExists(C("/top/held/empty")));
  // A folder held with DELETE access refuses an open that asks it without sharing it the other way, too.
  const HANDLE shared = OpenEntry(L"C:\\top\\held\\inner", kHeld, kShareRW | FILE_SHARE_DELETE, kAsItself);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(refused(OpenEntry(L"C:\\top\\held\\inner", FILE_LIST_DIRECTORY, kShareRW,
                                FILE_FLAG_BACKUP_SEMANTICS) != INVALID_HANDLE_VALUE));
  EXPECT_TRUE(MoveFileExW(L"C:\\top\\held\\inner", L"C:\\top\\held\\moved", 0)) << "it shares deleting";
  CloseHandle(shared);
  // Closing the holders releases the folders: the tree now moves, loses its empty folder and is
  // removed by the shell.
  for (const HANDLE h : {empty, held, top}) CloseHandle(h);
  EXPECT_TRUE(MoveFileExW(L"C:\\top", L"C:\\moved", 0));
  EXPECT_TRUE(RemoveDirectoryW(L"C:\\moved\\held\\empty"));
  from = L"C:\\moved";
  from.push_back(L'\0');
  op.pFrom = from.c_str();
  EXPECT_EQ(SHFileOperationW(&op), 0);
  EXPECT_FALSE(zvxtest::HostExists(C("/moved")));
}

// A folder listed through its handle: "." and "..", then every entry with its attributes as a search gives
// them, as many as fit a call; a restart begins again, and an entry gone meanwhile is left out.
TEST_F(FileApi, AFolderIsListedThroughItsHandle) {
  zvxtest::WriteHostFile(C("/top/a.txt"), "abc");
  fs::create_directories(C("/top/sub"));
  ASSERT_EQ(::symlink(C("/top/sub").c_str(), C("/top/link").c_str()), 0);
  const HANDLE h = OpenEntry(L"C:\\top", kHeld, kShareRW, kAsItself);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A buffer for one entry at a time.
  std::vector<LONGLONG> buffer((offsetof(FILE_ID_BOTH_DIR_INFO, FileName) + 16 * sizeof(WCHAR)) / 8 + 1);
  const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
  // Lists from the given class onward until the call fails, expecting ERROR_NO_MORE_FILES. The
  // entries after "." and ".." are sorted, so the host's order does not matter.
  const auto list = [&](FILE_INFO_BY_HANDLE_CLASS first) {
    std::vector<std::pair<std::wstring, DWORD>> out;
    for (FILE_INFO_BY_HANDLE_CLASS from = first; GetFileInformationByHandleEx(h, from, buffer.data(), size);
         from = FileIdBothDirectoryInfo) {
      for (const char* at = reinterpret_cast<const char*>(buffer.data());;) {
        const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
        out.emplace_back(std::wstring(info->FileName, info->FileNameLength / sizeof(WCHAR)),
                         info->FileAttributes);
        if (info->NextEntryOffset == 0) break;
        at += info->NextEntryOffset;
      }
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    // min keeps the sort start inside a list shorter than two, such as the empty one after the
    // end.
    std::sort(out.begin() + std::min<size_t>(2, out.size()), out.end());
    return out;
  };
  const std::vector<std::pair<std::wstring, DWORD>> all = {
      {L".", FILE_ATTRIBUTE_DIRECTORY},   {L"..", FILE_ATTRIBUTE_DIRECTORY},
      {L"a.txt", FILE_ATTRIBUTE_ARCHIVE}, {L"link", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY},
      {L"sub", FILE_ATTRIBUTE_DIRECTORY},
  };
  EXPECT_EQ(list(FileIdBothDirectoryInfo), all);
  EXPECT_TRUE(list(FileIdBothDirectoryInfo).empty()) << "the listing went on past its end";
  // The link is removed on the host between listings, and the restart shows the current contents
  // without it.
  ASSERT_EQ(::unlink(C("/top/link").c_str()), 0);
  EXPECT_EQ(list(FileIdBothDirectoryRestartInfo),
            (std::vector<std::pair<std::wstring, DWORD>>{all[0], all[1], all[2], all[4]}));
  LONGLONG tiny[4];
  SetLastError(0);
  // A buffer too small for even one entry gives ERROR_MORE_DATA.
  EXPECT_FALSE(GetFileInformationByHandleEx(h, FileIdBothDirectoryRestartInfo, tiny, sizeof tiny));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  CloseHandle(h);
  struct Case {
    const wchar_t* path;
    DWORD access;
    DWORD error;
  } refused[] = {
      {L"C:\\top", FILE_READ_ATTRIBUTES | DELETE, ERROR_ACCESS_DENIED},
      {L"C:\\top\\a.txt", kHeld, ERROR_INVALID_PARAMETER},
  };
  // A folder handle without FILE_LIST_DIRECTORY is refused with ERROR_ACCESS_DENIED, and a file
  // handle cannot be listed (ERROR_INVALID_PARAMETER).
  for (const Case& c : refused) {
    SCOPED_TRACE(win32::WideToUtf8(c.path));
    const HANDLE other = OpenEntry(c.path, c.access, kShareRW, kAsItself);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_FALSE(GetFileInformationByHandleEx(other, FileIdBothDirectoryRestartInfo, buffer.data(), size));
    EXPECT_EQ(GetLastError(), c.error);
    CloseHandle(other);
  }
}

// The machine's file system driver may give fewer entries per answer, refuse the listing, or break it off
// with an error partway; a restart begins again and meets the same driver.
TEST_F(FileApi, TheMachinesDriverMayListFewerEntriesRefuseTheListingOrBreakItOff) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) zvxtest::WriteHostFile(C("/top/") + name, "x");
  const HANDLE h = OpenEntry(L"C:\\top", kHeld, kShareRW, kAsItself);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<LONGLONG> buffer(8 * 1024);
  // The entries of each answer, then the error that ended the listing.
  const auto list = [&] {
    std::vector<size_t> answers;
    for (FILE_INFO_BY_HANDLE_CLASS from = FileIdBothDirectoryRestartInfo;
         GetFileInformationByHandleEx(h, from, buffer.data(), static_cast<DWORD>(buffer.size() * 8));
         from = FileIdBothDirectoryInfo) {
      size_t entries = 1;
      for (auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data()); info->NextEntryOffset;
           info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<const char*>(info) +
                                                                 info->NextEntryOffset))
        ++entries;
      answers.push_back(entries);
    }
    return std::make_pair(answers, GetLastError());
  };
  const struct {
    const char* record;
    std::vector<size_t> answers;
    DWORD error;
  } cases[] = {
      {"{}", {5}, ERROR_NO_MORE_FILES},
      {R"({"entries_per_answer": 2})", {2, 2, 1}, ERROR_NO_MORE_FILES},
      {R"({"fails_at_answer": 1})", {}, ERROR_INVALID_FUNCTION},
      {R"({"entries_per_answer": 3, "fails_at_answer": 2, "error": 1117})", {3}, 1117},
  };
  // With no limit, all five entries ("." and ".." and three files) come in one answer, and two per
  // answer gives 2, 2, 1. Failing at answer 1 refuses the first call, and the last row breaks off
  // after one answer of three with the configured error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    ASSERT_TRUE(zvxtest::SetMachine(std::string(R"({"directory_listing": )") + c.record + "}"));
    // Two passes show that a restart meets the same driver settings and the same answers.
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(list(), std::make_pair(c.answers, c.error)) << pass;
  }
  CloseHandle(h);
}

// The handle information hook sees every answer about what a handle has open, with the host path the handle
// has open now, and what it changes in the attributes is what the call answers; removed, it runs no more.
TEST_F(FileApi, TheHandleInformationHookMayChangeWhatAReadOfAHandleAnswers) {
  zvxtest::WriteHostFile(C("/top/sub/f.txt"), "x");
  const HANDLE h = OpenEntry(L"C:\\top\\sub", kHeld, kShareRW, kAsItself);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The folder is renamed on the host after it was opened, so the hook must report the new host
  // path.
  fs::rename(C("/top/sub"), C("/top/moved"));
  std::vector<std::string> seen;
  const auto attributes = [h] {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    EXPECT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_TRUE(GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic));
    return std::make_pair(info.dwFileAttributes, basic.FileAttributes);
  };
  constexpr DWORD kLink = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  {
    // While in scope, the hook sees the host path and adds the reparse point bit to what both
    // calls return.
    const zvxtest::ScopedHandleInformationHook hook([&](const std::string& host, DWORD& shown) {
      seen.push_back(host);
      shown |= FILE_ATTRIBUTE_REPARSE_POINT;
    });
    EXPECT_EQ(attributes(), std::make_pair(kLink, kLink));
  }
  // Two calls give two runs, each with the canonical path that the handle has open now.
  EXPECT_EQ(seen, std::vector<std::string>(2, fs::canonical(C("/top/moved")).string()));
  constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
  // Out of scope, the hook no longer runs: plain folder attributes come back and seen gets no new
  // entries.
  EXPECT_EQ(attributes(), std::make_pair(kFolder, kFolder));
  EXPECT_EQ(seen.size(), 2u);
  CloseHandle(h);
}

// The lookup hook sees every path a file or folder call looks up, once, as the host path it became; what it
// changes on the host is what the call meets. The calls it makes itself do not run it again, and once removed
// it runs no more, also while another thread's calls go on.
TEST_F(FileApi, ThePathLookupHookRunsAtEachLookupBeforeTheCallMeetsTheFiles) {
  zvxtest::WriteHostFile(C("/hook/a/f.txt"), "a");
  zvxtest::WriteHostFile(C("/hook/b/f.txt"), "b");
  std::vector<std::string> seen;
  // Records each host path looked up, until a later SetPathLookupHook replaces it.
  const zvxtest::ScopedLookupHook recording([&](const std::string& host) { seen.push_back(host); });
  FILE* stream = nullptr;
  WIN32_FIND_DATAW found;
  WIN32_FILE_ATTRIBUTE_DATA data;
  ULARGE_INTEGER free{};
  const auto close = [](HANDLE h) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  };
  struct Call {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> hosts;
  } calls[] = {
      {"CreateFileW",
       [&] {
         close(CreateFileW(L"C:\\hook\\a\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
       },
       {C("/hook/a/new.txt")}},
      {"CreateFileW of a stream",
       [&] {
         close(CreateFileW(L"C:\\hook\\a\\new.txt:s", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
       },
       {C("/hook/a/new.txt")}},
      {"MoveFileExW",
       [&] { MoveFileExW(L"C:\\hook\\a\\new.txt", L"C:\\hook\\a\\moved.txt", 0); },
       {C("/hook/a/new.txt"), C("/hook/a/moved.txt")}},
      {"GetFileAttributesW",
       [&] { GetFileAttributesW(L"C:\\HOOK\\A\\MOVED.TXT"); },
       {C("/hook/a/moved.txt")}},
      {"GetFileAttributesExW",
       [&] { GetFileAttributesExW(L"C:\\hook\\a\\moved.txt", GetFileExInfoStandard, &data); },
       {C("/hook/a/moved.txt")}},
      {"PathFileExistsW", [&] { PathFileExistsW(L"C:\\hook\\a\\moved.txt"); }, {C("/hook/a/moved.txt")}},
      {"SetFileAttributesW",
       [&] { SetFileAttributesW(L"C:\\hook\\a\\moved.txt", 0); },
       {C("/hook/a/moved.txt")}},
      {"_wfopen_s",
       [&] {
         if (_wfopen_s(&stream, L"C:\\hook\\a\\moved.txt", L"rb") == 0) std::fclose(stream);
       },
       {C("/hook/a/moved.txt")}},
      {"_waccess", [&] { _waccess(L"C:\\hook\\a\\moved.txt", 0); }, {C("/hook/a/moved.txt")}},
      {"DeleteFileW", [&] { DeleteFileW(L"C:\\hook\\a\\moved.txt"); }, {C("/hook/a/moved.txt")}},
      {"_wremove", [&] { _wremove(L"C:\\hook\\a\\gone.txt"); }, {C("/hook/a/gone.txt")}},
      {"CreateDirectoryW", [&] { CreateDirectoryW(L"C:\\hook\\d", nullptr); }, {C("/hook/d")}},
      {"FindFirstFileW", [&] { close(FindFirstFileW(L"C:\\hook\\d\\*", &found)); }, {C("/hook/d")}},
      {"GetDiskFreeSpaceExW",
       [&] { GetDiskFreeSpaceExW(L"C:\\hook\\d", &free, nullptr, nullptr); },
       {C("/hook/d")}},
      {"RemoveDirectoryW", [&] { RemoveDirectoryW(L"C:\\hook\\d"); }, {C("/hook/d")}},
      {"SHFileOperationW",
       [&] {
         SHFILEOPSTRUCTW op{};
         op.wFunc = FO_DELETE;
         op.pFrom = L"C:\\hook\\x\0C:\\hook\\y\0";
         op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
         SHFileOperationW(&op);
       },
       {C("/hook/x"), C("/hook/y")}},
  };
  // Each call runs the hook once per path it looks up, in order: MoveFileExW for the source and
  // then the target, SHFileOperationW for each name in its list, and a stream open for its file
  // only. A path spelled in capitals reaches the hook as the host's stored case.
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    seen.clear();
    call.run();
    EXPECT_EQ(seen, call.hosts);
  }
  // The DeleteFileW row removed moved.txt.
  EXPECT_FALSE(zvxtest::HostExists(C("/hook/a/moved.txt")));

  // The hook puts a link to another folder in place of the looked-up file's folder: the delete goes there.
  // The call the hook makes to look at the file does not run it again.
  int runs = 0;
  DWORD seenFromInside = 0;
  // When f.txt is looked up, the hook swaps C:\hook\a for a link to b and calls GetFileAttributesW
  // from inside.
  win32::SetPathLookupHook([&](const std::string& host) {
    if (host != C("/hook/a/f.txt")) return;
    ++runs;
    fs::rename(C("/hook/a"), C("/hook/a.old"));
    fs::create_directory_symlink(C("/hook/b"), C("/hook/a"));
    seenFromInside = GetFileAttributesW(L"C:\\hook\\a\\f.txt");
  });
  // The delete meets the link that the hook put in place, so b's f.txt goes and a.old keeps its
  // file; runs stays 1 because the nested call did not run the hook.
  EXPECT_TRUE(DeleteFileW(L"C:\\hook\\a\\f.txt"));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seenFromInside, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_FALSE(zvxtest::HostExists(C("/hook/b/f.txt")));
  EXPECT_EQ(zvxtest::ReadHostFile(C("/hook/a.old/f.txt")), "a");

  // Removed, it runs no more.
  win32::SetPathLookupHook({});
  EXPECT_FALSE(DeleteFileW(L"C:\\hook\\a\\f.txt"));  // the link leads to b, where it is gone
  EXPECT_EQ(runs, 1);

  // Set and removed while another thread's calls run: each call runs the hook it found, or none.
  std::atomic<bool> stop{false};
  std::atomic<int> hooked{0};
  std::thread caller([&] {
    while (!stop) GetFileAttributesW(L"C:\\hook\\b");
  });
  // Setting and clearing the hook many times exercises hook changes while the other thread's
  // lookups are running.
  for (int i = 0; i < 200; ++i) {
    win32::SetPathLookupHook([&](const std::string&) { ++hooked; });
    win32::SetPathLookupHook({});
  }
  win32::SetPathLookupHook([&](const std::string&) { ++hooked; });
  while (hooked == 0) std::this_thread::yield();
  win32::SetPathLookupHook({});
  stop = true;
  caller.join();
  // After the caller has stopped, a further call must not raise the count.
  const int afterRemoval = hooked;
  EXPECT_NE(GetFileAttributesW(L"C:\\hook\\b"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(hooked, afterRemoval);
}

// Holds a file open with a run-time mode until killed: "hold <path> <mode>".
const zvxtest::ChildMode kHold("hold", [](const std::vector<std::string>& args) {
  // Exit code 2 means wrong arguments and 3 a failed open, so the parent's reading of "open" shows
  // that the file is held.
  if (args.size() != 2) return 2;
  FILE* f = nullptr;
  if (_wfopen_s(&f, win32::Utf8ToWide(args[0]).c_str(), win32::Utf8ToWide(args[1]).c_str()) != 0) return 3;
  // The flush sends the line through the pipe before pause blocks.
  std::printf("open\n");
  std::fflush(stdout);
  ::pause();
  return 0;
});

TEST_F(FileApi, SharingHoldsBetweenProcessesAndEndsWithTheHolder) {
  zvxtest::WriteHostFile(C("/shared.bin"), "data");
  // The child holds the file with "rb+", which writes, so this process's reading opens are refused
  // across processes.
  zvxtest::Child holder("hold C:\\shared.bin rb+");
  ASSERT_TRUE(holder.started());
  // Waiting up to 10 seconds for "open" ensures the child holds the file before the checks run.
  ASSERT_EQ(holder.ReadLine(10000), "open");
  FILE* f = nullptr;
  EXPECT_EQ(_wfopen_s(&f, L"C:\\shared.bin", L"rb"), EACCES);
  EXPECT_EQ(Open(L"C:\\shared.bin", kR, kShareRW, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  // Once the holder is killed and reaped its sharing ends, and a writing open succeeds.
  holder.Kill(SIGKILL);
  holder.Wait();
  ASSERT_EQ(_wfopen_s(&f, L"C:\\shared.bin", L"rb+"), 0);
  std::fclose(f);
}
}  // namespace
