// Module resources embedded by the build (tests/platform/win32/CMakeLists.txt) and found at run time.
#include "win32/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "temp_root.h"
#include "win32/errors.h"
#include "win32/process.h"

namespace {
// Reads the expected bytes from the test data folder on the host, so each read is compared with
// the file's real contents.
std::string Sample() { return zvxtest::ReadHostFile(ZVX_TEST_DATA_DIR "/sample.bin"); }

// The bytes of a resource read as the system reads them, or "<missing>" with the error.
std::string ReadResource(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD* error = nullptr) {
  // Clearing the last error first means that a zero error after a successful FindResourceW comes
  // from this call and not from an earlier failure.
  SetLastError(0);
  HRSRC info = FindResourceW(module, name, type);
  if (error) *error = GetLastError();
  if (info == nullptr) return "<missing>";
  HGLOBAL loaded = LoadResource(module, info);
  const DWORD size = SizeofResource(module, info);
  const void* data = LockResource(loaded);
  EXPECT_NE(data, nullptr);
  std::string bytes(static_cast<const char*>(data), size);
  // The bytes are already copied into the string, and the test expects FreeResource to report
  // FALSE.
  EXPECT_FALSE(FreeResource(loaded));
  return bytes;
}

TEST(Resources, AnEmbeddedFileIsFoundByTypeAndNameAndReadBack) {
  const std::string expected = Sample();
  // The size floor keeps an empty or truncated sample file from matching an empty read.
  ASSERT_GT(expected.size(), 500u);
  EXPECT_EQ(ReadResource(nullptr, L"IDR_SAMPLE", L"ZVXTEST"), expected);
  EXPECT_EQ(ReadResource(nullptr, L"idr_sample", L"ZvxTest"), expected);  // names ignore case
  // Looking the module up from the address of Sample's code must reach the same resource as the
  // null handle.
  EXPECT_EQ(ReadResource(win32::ModuleOf(reinterpret_cast<const void*>(&Sample)), L"IDR_SAMPLE", L"ZVXTEST"),
            expected);
  // Numeric ids, from a library that hands its blob to the program that links it.
  EXPECT_EQ(ReadResource(nullptr, MAKEINTRESOURCEW(101), RT_RCDATA), expected);
  // "#101" and "#10" are the string spellings of numeric ids, and RT_RCDATA is type 10, so this
  // finds the same entry as the line before.
  EXPECT_EQ(ReadResource(nullptr, L"#101", L"#10"), expected);
}

TEST(Resources, UnknownTypesAndNamesGiveTheirErrors) {
  const struct {
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } cases[] = {
      {L"IDR_SAMPLE", L"ZIPRES", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {L"IDR_ZIPRES", L"ZVXTEST", ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(102), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {L"IDR_SAMPLE", MAKEINTRESOURCEW(6), ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    DWORD error = 0;
    // Each miss gives its own code, which separates a wrong type from a wrong name under a known
    // type.
    EXPECT_EQ(ReadResource(nullptr, c.name, c.type, &error), "<missing>");
    EXPECT_EQ(error, c.error);
  }
  int unrelated = 0;
  SetLastError(0);
  // A handle pointing at an unrelated int is rejected with ERROR_INVALID_HANDLE, and its size is
  // 0.
  EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&unrelated)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(&unrelated)), 0u);
}

TEST(Resources, ARegistrarWithdrawsItsBlobWhenItGoes) {
  static const char blob[] = "layout";
  {
    // The blob is visible only while the registrar lives. Subtracting 1 from sizeof leaves out the
    // terminator, so the read yields exactly "layout".
    const win32::ResourceRegistrar registrar(L"ZIPRES", L"IDR_ZIPRES", blob, sizeof blob - 1);
    EXPECT_EQ(ReadResource(nullptr, L"IDR_ZIPRES", L"ZIPRES"), "layout");
  }
  DWORD error = 0;
  EXPECT_EQ(ReadResource(nullptr, L"IDR_ZIPRES", L"ZIPRES", &error), "<missing>");
  // Once the registrar is gone the whole type is gone, not just the name.
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}
}  // namespace
