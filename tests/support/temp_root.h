// A private platform root for one test: made under the system's temporary folder, set as
// ZVX_PLATFORM_ROOT (child processes inherit it) and removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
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

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// A test fixture whose every test runs in a fresh root.
class RootTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

// Writes a host file (creating its folders); reads one back ("" when missing).
void WriteHostFile(const std::string& path, const std::string& content);
std::string ReadHostFile(const std::string& path);
bool HostExists(const std::string& path);
// Copies a host file (a test program) to a Windows path under the current root, making its folders.
void PlaceFile(const std::string& hostSource, const std::wstring& windowsPath);
// Every entry below a host folder whose name holds a backslash (none may ever exist).
std::vector<std::string> NamesWithBackslash(const std::string& dir);
}  // namespace zvxtest
