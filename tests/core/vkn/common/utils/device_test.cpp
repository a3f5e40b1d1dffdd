/*
 * Tests the vkn device queries for operating system version and name, kernel32 major version,
 * adapter address and screen size. The machine record is set through zvxtest::SetMachine, and for
 * the version tests the CurrentBuild registry value under the RootTest fixture is set as well.
 * Each case sets both before it queries, so earlier cases leave nothing behind. When the machine
 * record cannot be set, the test is skipped.
 */
#include "vkn/common/utils/device.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "temp_root.h"

namespace {
class VknDeviceTest : public zvxtest::RootTest {
 protected:
  // Sets or (null) removes HKLM CurrentBuild.
  static void SetCurrentBuild(const wchar_t* build) {
    // The key is created if absent, with rights to set and query values.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                              nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (build == nullptr) {
      // The result is ignored, so removing a value that is not there is harmless.
      RegDeleteValueW(key, L"CurrentBuild");
    } else {
      const std::wstring text(build);
      // The size includes the terminating wide null. For example, L"22621" is 5 characters, giving
      // 6 * 2 = 12 bytes.
      ASSERT_EQ(RegSetValueExW(key, L"CurrentBuild", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }
};

// Version 10.0 gives "11" with CurrentBuild 22621 but "10" with 19045 or with no build value, so
// the build comes from the registry value. Versions 6.1, 6.2 and 6.3 give 7, 8 and 8.1, 5.1 gives
// "1", and 6.0 is unknown with "-1". GetKernel32Version succeeds only for major version 10.
// Otherwise it returns false and leaves -7 in place.
TEST_F(VknDeviceTest, OsVersionAndNameFollowKernel32TheBuildAndTheSystemVersion) {
  struct Case {
    const char* machine;
    const wchar_t* build;  // null: no CurrentBuild value
    const char* version;
    const char* name;
    int kernel32;  // the major version GetKernel32Version reports, 0 for none
  } cases[] = {
      {R"({"kernel32_version": "10.0.22621.1", "os_major": 10, "os_minor": 0})", L"22621", "11",
       "Microsoft Windows 11", 10},
      {R"({"kernel32_version": "10.0.19045.1", "os_major": 10, "os_minor": 0})", L"19045", "10",
       "Microsoft Windows 10", 10},
      {R"({"kernel32_version": "10.0.22000.1", "os_major": 10, "os_minor": 0})", nullptr, "10",
       "Microsoft Windows 10", 10},
      {R"({"kernel32_version": "6.1.7601.0", "os_major": 6, "os_minor": 1})", L"7601", "7",
       "Microsoft Windows 7", 0},
      {R"({"kernel32_version": "6.2.9200.0", "os_major": 6, "os_minor": 2})", nullptr, "8",
       "Microsoft Windows 8", 0},
      {R"({"kernel32_version": "6.3.9600.0", "os_major": 6, "os_minor": 3})", nullptr, "8.1",
       "Microsoft Windows 8.1", 0},
      {R"({"kernel32_version": "5.1.2600.0", "os_major": 5, "os_minor": 1})", nullptr, "1",
       "Microsoft Windows XP", 0},
      {R"({"kernel32_version": "6.0.6002.0", "os_major": 6, "os_minor": 0})", nullptr, "-1",
       "unknown OperatingSystem.", 0},
  };
  for (const auto& c : cases) {
    if (!zvxtest::SetMachine(c.machine)) GTEST_SKIP() << zvxtest::kNoMachineRecord;
    SetCurrentBuild(c.build);
    EXPECT_EQ(vkn::GetOsVersion(), c.version) << c.machine;
    EXPECT_EQ(vkn::GetOsName(), c.name) << c.machine;
    int major = -7;
    EXPECT_EQ(vkn::GetKernel32Version(major), c.kernel32 != 0) << c.machine;
    EXPECT_EQ(major, c.kernel32 != 0 ? c.kernel32 : -7) << c.machine;
  }
}

// Empty addresses and eight-byte addresses are skipped. The first six-byte address is returned in
// upper case, or an empty string if there is none.
TEST_F(VknDeviceTest, MacAddressIsTheFirstSixByteAddress) {
  struct Case {
    const char* adapters;
    const char* mac;
  } cases[] = {
      {R"([{"name": "lo", "mac": ""}, {"name": "fw", "mac": "01-02-03-04-05-06-07-08"},
           {"name": "eth", "mac": "0a-1b-2c-3d-4e-5f"}, {"name": "wifi", "mac": "00-11-22-33-44-55"}])",
       "0A-1B-2C-3D-4E-5F"},
      {R"([{"name": "lo", "mac": ""}, {"name": "fw", "mac": "01-02-03-04-05-06-07-08"}])", ""},
      {R"([])", ""},
  };
  for (const auto& c : cases) {
    if (!zvxtest::SetMachine(std::string(R"({"adapters": )") + c.adapters + "}"))
      GTEST_SKIP() << zvxtest::kNoMachineRecord;
    EXPECT_EQ(vkn::GetMacAddress(), c.mac) << c.adapters;
  }
}

// A record with no screen entry reports 1920*1080. A screen pair is written as width*height.
TEST_F(VknDeviceTest, ScreenSizeIsWidthStarHeight) {
  if (!zvxtest::SetMachine("{}")) GTEST_SKIP() << zvxtest::kNoMachineRecord;
  EXPECT_EQ(vkn::GetScreenSize(), "1920*1080");
  if (!zvxtest::SetMachine(R"({"screen": [2560, 1440]})")) GTEST_SKIP() << zvxtest::kNoMachineRecord;
  EXPECT_EQ(vkn::GetScreenSize(), "2560*1440");
}
}  // namespace
