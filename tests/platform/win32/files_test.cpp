#include "win32/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_root.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/root.h"

namespace {
namespace fs = std::filesystem;

// Every test here also checks that nothing it did left a host name holding a backslash.
class FileApi : public zvxtest::RootTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(zvxtest::NamesWithBackslash(root_.path()), std::vector<std::string>{});
  }
  std::string C(const std::string& rest) const { return root_.driveC() + rest; }
};

std::string ReadAllFrom(HANDLE h) {
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  return out;
}

TEST_F(FileApi, WholeFileWritesAndReadsBack) {
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 + i / 256);
  ASSERT_TRUE(CreateDirectoryW(L"C:\\Data", nullptr));
  HANDLE h = CreateFileW(L"c:/data\\Blob.BIN", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  EXPECT_EQ(written, content.size());
  ASSERT_TRUE(FlushFileBuffers(h));
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(zvxtest::ReadHostFile(C("/Data/Blob.BIN")), content);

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
  EXPECT_FALSE(ReadFile(h, &byte, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileApi, DispositionsFollowWindows) {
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
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << k.disposition
                                    << (k.exists ? " existing" : " missing"));
    const std::string host = C("/f.txt");
    ::unlink(host.c_str());
    if (k.exists) zvxtest::WriteHostFile(host, "old");
    SetLastError(12345);
    HANDLE h = CreateFileW(L"C:\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, k.disposition, 0, nullptr);
    EXPECT_EQ(GetLastError(), k.error);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, k.opens);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(zvxtest::HostExists(host), k.content != nullptr);
    if (k.content != nullptr) {
      EXPECT_EQ(zvxtest::ReadHostFile(host), k.content);
    }
  }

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

  to.QuadPart = -50;
  ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_END));
  EXPECT_EQ(at.QuadPart, 150);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "xy", 2, &written, nullptr));
  to.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_CURRENT));
  EXPECT_EQ(at.QuadPart, 152);

  to.QuadPart = -153;
  SetLastError(0);
  EXPECT_FALSE(SetFilePointerEx(h, to, &at, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(at.QuadPart, 152);

  to.QuadPart = 151;
  ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 151);
  EXPECT_EQ(zvxtest::ReadHostFile(C("/part.tmp")).substr(148), std::string("\0\0x", 3));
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
  for (const auto& k : refusals) {
    SetLastError(0);
    EXPECT_FALSE(MoveFileExW(k.from, k.to, k.flags)) << win32::WideToUtf8(k.to);
    EXPECT_EQ(GetLastError(), k.error) << win32::WideToUtf8(k.to);
  }
  EXPECT_EQ(zvxtest::ReadHostFile(C("/dl/pkg.exe")), "old");

  ASSERT_TRUE(MoveFileExW(L"C:\\dl\\PKG.exe.tmp", L"C:\\dl\\pkg.exe", kFlags));
  EXPECT_EQ(zvxtest::ReadHostFile(C("/dl/pkg.exe")), "new");
  EXPECT_FALSE(zvxtest::HostExists(C("/dl/pkg.exe.tmp")));
  ASSERT_TRUE(MoveFileExW(L"C:\\dl\\folder", L"C:\\dl\\renamed", 0));  // a folder moves within its volume
  EXPECT_TRUE(fs::is_directory(C("/dl/renamed")));
}

TEST_F(FileApi, MoveFileExCopiesAcrossFileSystemsOnlyWhenAllowed) {
  struct stat shm;
  struct stat rootStat;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root_.path().c_str(), &rootStat) != 0 ||
      shm.st_dev == rootStat.st_dev)
    GTEST_SKIP() << "no second file system";
  std::string other = "/dev/shm/zvx-move-XXXXXX";
  ASSERT_NE(::mkdtemp(other.data()), nullptr);
  const std::wstring target = win32::WindowsPath(other + "/pkg.exe");
  zvxtest::WriteHostFile(C("/pkg.exe.tmp"), std::string(200000, 'p'));

  SetLastError(0);
  EXPECT_FALSE(MoveFileExW(L"C:\\pkg.exe.tmp", target.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  EXPECT_TRUE(zvxtest::HostExists(C("/pkg.exe.tmp")));

  zvxtest::WriteHostFile(other + "/pkg.exe", "old");
  EXPECT_TRUE(MoveFileExW(L"C:\\pkg.exe.tmp", target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(zvxtest::ReadHostFile(other + "/pkg.exe"), std::string(200000, 'p'));
  EXPECT_FALSE(zvxtest::HostExists(C("/pkg.exe.tmp")));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(other)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"pkg.exe"});  // no temporary copy stays behind
  fs::remove_all(other);
}

TEST_F(FileApi, DeleteFileRemovesFilesAndLinksButNoFolder) {
  zvxtest::WriteHostFile(C("/a.txt"), "a");
  zvxtest::WriteHostFile(C("/outside/keep.txt"), "keep");
  fs::create_directories(C("/dir"));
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
  for (const auto& k : cases) {
    SetLastError(0);
    EXPECT_EQ(DeleteFileW(k.path), k.ok) << win32::WideToUtf8(k.path);
    EXPECT_EQ(GetLastError(), k.error) << win32::WideToUtf8(k.path);
  }
  EXPECT_FALSE(zvxtest::HostExists(C("/a.txt")));
  EXPECT_FALSE(zvxtest::HostExists(C("/filelink")));
  EXPECT_EQ(zvxtest::ReadHostFile(C("/outside/keep.txt")), "keep");
}

TEST_F(FileApi, RunTimeStreamsOpenWithWindowsPathsAndModes) {
  FILE* f = nullptr;
  ASSERT_EQ(_wfopen_s(&f, L"C:\\stream.bin", L"wb"), 0);
  ASSERT_NE(f, nullptr);
  std::fputs("hello", f);
  std::fclose(f);
  ASSERT_EQ(_wfopen_s(&f, L"c:\\STREAM.bin", L"ab"), 0);
  std::fputs(" world", f);
  std::fclose(f);
  EXPECT_EQ(zvxtest::ReadHostFile(C("/stream.bin")), "hello world");

  // "rb+" reads and writes in place; 64-bit offsets reach past 4 GiB (a sparse file).
  ASSERT_EQ(_wfopen_s(&f, L"C:\\stream.bin", L"rb+"), 0);
  const int64_t far = 5LL * 1024 * 1024 * 1024;
  ASSERT_EQ(_fseeki64(f, far, SEEK_SET), 0);
  EXPECT_EQ(_ftelli64(f), far);
  std::fputc('z', f);
  ASSERT_EQ(_fseeki64(f, 0, SEEK_END), 0);
  EXPECT_EQ(_ftelli64(f), far + 1);
  ASSERT_EQ(_fseeki64(f, 0, SEEK_SET), 0);
  std::fputc('H', f);
  std::fclose(f);
  EXPECT_EQ(fs::file_size(C("/stream.bin")), static_cast<uintmax_t>(far + 1));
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
  for (const auto& k : refusals) {
    f = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(_wfopen_s(&f, k.path, k.mode), k.error)
        << win32::WideToUtf8(k.path) << " " << win32::WideToUtf8(k.mode);
    EXPECT_EQ(f, nullptr);
  }
  EXPECT_FALSE(zvxtest::HostExists(C("/x.bin")));
  EXPECT_EQ(_fseeki64(nullptr, 0, SEEK_SET), -1);
}

TEST_F(FileApi, AccessAndRemoveAnswerLikeTheRunTime) {
  zvxtest::WriteHostFile(C("/data/f.dat"), "x");
  for (int mode : {0, 2, 4, 6}) EXPECT_EQ(_waccess(L"C:\\Data\\F.dat", mode), 0) << mode;
  errno = 0;
  EXPECT_EQ(_waccess(L"C:\\data\\none.dat", 6), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(_waccess(L"C:\\data\\f.dat", 1), -1);
  EXPECT_EQ(errno, EINVAL);

  errno = 0;
  EXPECT_EQ(_wremove(L"C:\\data"), -1);  // a folder is not removed
  EXPECT_EQ(errno, EACCES);
  errno = 0;
  EXPECT_EQ(_wremove(L"C:\\data\\none.dat"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(zvxtest::HostExists(C("/data/f.dat")));
}
}  // namespace
