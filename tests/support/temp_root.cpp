#include "temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "win32/root.h"

namespace fs = std::filesystem;

namespace zvxtest {
TempRoot::TempRoot() {
  std::string pattern = (fs::temp_directory_path() / "zvx-root-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (const char* prev = std::getenv("ZVX_PLATFORM_ROOT")) {
    previous_ = prev;
    hadPrevious_ = true;
  }
  ::setenv("ZVX_PLATFORM_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
  if (hadPrevious_)
    ::setenv("ZVX_PLATFORM_ROOT", previous_.c_str(), 1);
  else
    ::unsetenv("ZVX_PLATFORM_ROOT");
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void WriteHostFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool HostExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void PlaceFile(const std::string& hostSource, const std::wstring& windowsPath) {
  const std::string host = win32::HostPath(windowsPath);
  fs::create_directories(fs::path(host).parent_path());
  fs::copy_file(hostSource, host, fs::copy_options::overwrite_existing);
}

std::vector<std::string> NamesWithBackslash(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().filename().string().find('\\') != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}
}  // namespace zvxtest
