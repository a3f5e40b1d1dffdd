// zvx-container: wraps a file in the enciphered container, or unwraps one (build time and checks).
//   zvx-container wrap INPUT OUTPUT     INPUT's text, wrapped, to OUTPUT
//   zvx-container unwrap INPUT OUTPUT   the plaintext of the container INPUT to OUTPUT
// Paths are host paths. Exit code 0 on success, 1 on failure, 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pulib/EncryptedFile.h"
#include "win32/codec.h"

namespace {
// A host file seen through the Win32 layer's Z: drive, which is the host's root.
class HostFile : public PULIB::IEncryptedFile {
 public:
  explicit HostFile(std::wstring path) : path_(std::move(path)) {}
  std::wstring GetFilePath() override { return path_; }

 private:
  std::wstring path_;
};

bool ToWindowsPath(const char* hostPath, std::wstring& windowsPath) {
  if (hostPath == nullptr || *hostPath == '\0' || std::strchr(hostPath, '\\') != nullptr) return false;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(hostPath, error);
  if (error) return false;
  windowsPath = L"Z:" + win32::Utf8ToWide(absolute.lexically_normal().string());
  return true;
}

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "zvx-container: %s: %s\n", what, path);
  return 1;
}

int Usage() {
  std::fprintf(stderr, "usage: zvx-container wrap|unwrap INPUT OUTPUT\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string command = argv[1];
  std::wstring input;
  std::wstring output;
  if (!ToWindowsPath(argv[2], input)) return Fail("unusable path", argv[2]);
  if (!ToWindowsPath(argv[3], output)) return Fail("unusable path", argv[3]);

  if (command == "wrap") {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) return Fail("cannot read", argv[2]);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read", argv[2]);
    if (text.empty()) return Fail("nothing to wrap", argv[2]);
    // A reader stops at the first zero byte, so such a text would not come back whole.
    if (text.find('\0') != std::string::npos) return Fail("text holds a zero byte", argv[2]);
    if (!HostFile(output).Write(text, true)) return Fail("cannot write", argv[3]);
    return 0;
  }
  if (command == "unwrap") {
    std::string text;
    if (!HostFile(input).Read(text, true)) return Fail("not a readable container", argv[2]);
    if (!HostFile(output).Write(text, false)) return Fail("cannot write", argv[3]);
    return 0;
  }
  return Usage();
}
