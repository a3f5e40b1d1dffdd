/*
 * Tests process-level services: environment variables filled from the machine record written by
 * win32::UpdateMachineFile, and special and known folder paths on the root's drive C. It also
 * covers the clocks and the adjustable tick count with its listeners, GUID generation, per-thread
 * COM apartment counting, UI language chosen from locale variables or the record, and debug output
 * to stderr. ScopedEnv changes a host variable for one scope and restores it, so cases don't leak
 * settings into each other. Variable reads values back through GetEnvironmentVariableW, as the
 * program under test would.
 */
#include "win32/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "temp_root.h"
#include "win32/clock.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/network.h"
#include "win32/root.h"
#include "win32/shell.h"

namespace {
using zvxtest::RootTest;

// Sets (or with null removes) an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is saved before any change, so the destructor can restore it exactly.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // A variable that was absent before the scope is removed again rather than left set.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  // Empty when the variable was unset at construction, which is distinct from a variable set to an
  // empty string.
  std::optional<std::string> old_;
};

std::wstring Variable(const wchar_t* name) {
  wchar_t buffer[MAX_PATH];
  // A zero result, as for a missing variable, yields the "<missing>" marker.
  return GetEnvironmentVariableW(name, buffer, MAX_PATH) ? buffer : L"<missing>";
}

TEST_F(RootTest, WindowsVariablesAreSetWhenMissing) {
  // Both variables are removed first, so the values seen afterwards must come from the record's
  // user_name and the default drive.
  ScopedEnv profile("USERPROFILE", nullptr), drive("SystemDrive", nullptr);
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"user_name": "tester"})"));
  EXPECT_EQ(Variable(L"USERPROFILE"), L"C:\\Users\\tester");
  // The lowercase name still finds SystemDrive, because names are matched without regard to case.
  EXPECT_EQ(Variable(L"systemdrive"), L"C:");
  // Set in the process environment, so child processes inherit them.
  ASSERT_NE(std::getenv("USERPROFILE"), nullptr);
  // The host's getenv sees the values, which shows they were written into the real process
  // environment.
  EXPECT_STREQ(std::getenv("USERPROFILE"), "C:\\Users\\tester");
  EXPECT_STREQ(std::getenv("SystemDrive"), "C:");
}

TEST_F(RootTest, PresentVariablesAreKeptAndTheProfileFoldersFollowThem) {
  // Preset values win over defaults, and the AppData path is built from the preset USERPROFILE.
  ScopedEnv profile("USERPROFILE", "D:\\Profiles\\me"), drive("SystemDrive", "D:");
  EXPECT_EQ(Variable(L"USERPROFILE"), L"D:\\Profiles\\me");
  EXPECT_EQ(Variable(L"SystemDrive"), L"D:");
  wchar_t path[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
  EXPECT_STREQ(path, L"D:\\Profiles\\me\\AppData\\Roaming");
  // Even with the create argument FALSE, the test expects the folder to exist on the host under
  // drive_d afterwards.
  EXPECT_TRUE(std::filesystem::is_directory(root_.path() + "/drive_d/Profiles/me/AppData/Roaming"));
}

TEST_F(RootTest, EnvironmentBufferSizingFollowsWindows) {
  ScopedEnv value("ZVX_TEST_VALUE", "h\xc3\xa9llo");
  // The two-byte UTF-8 sequence becomes one wide unit, so five units plus the terminator give 6.
  EXPECT_EQ(GetEnvironmentVariableW(L"ZVX_TEST_VALUE", nullptr, 0), 6u);  // the size with the terminator
  wchar_t small[5] = L"xxxx";
  // A buffer that is too small returns the needed size again; the lowercase name still matches.
  EXPECT_EQ(GetEnvironmentVariableW(L"zvx_test_value", small, 5), 6u);
  wchar_t exact[6];
  // When the value fits, the return is its length without the terminator.
  EXPECT_EQ(GetEnvironmentVariableW(L"ZVX_TEST_VALUE", exact, 6), 5u);  // the length without it
  EXPECT_STREQ(exact, L"h\u00e9llo");
  SetLastError(0);
  // The last error is cleared first, so ERROR_ENVVAR_NOT_FOUND must come from this call.
  EXPECT_EQ(GetEnvironmentVariableW(L"ZVX_TEST_NOT_SET", exact, 6), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST_F(RootTest, SpecialFoldersAreOnDriveCOfTheRoot) {
  ScopedEnv profile("USERPROFILE", nullptr);
  // Removing USERPROFILE makes the profile folders follow the record's user name.
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"user_name": "tester"})"));
  const struct {
    int csidl;
    std::wstring windows;
    std::string host;
  } cases[] = {
      {CSIDL_COMMON_DESKTOPDIRECTORY, L"C:\\Users\\Public\\Desktop", "/Users/Public/Desktop"},
      {CSIDL_PROGRAM_FILES, L"C:\\Program Files", "/Program Files"},
      {CSIDL_PROGRAM_FILESX86, L"C:\\Program Files (x86)", "/Program Files (x86)"},
      {CSIDL_COMMON_APPDATA, L"C:\\ProgramData", "/ProgramData"},
      {CSIDL_PROFILE, L"C:\\Users\\tester", "/Users/tester"},
      {CSIDL_DESKTOPDIRECTORY, L"C:\\Users\\tester\\Desktop", "/Users/tester/Desktop"},
      {CSIDL_APPDATA | CSIDL_FLAG_CREATE, L"C:\\Users\\tester\\AppData\\Roaming",
       "/Users/tester/AppData/Roaming"},
      {CSIDL_LOCAL_APPDATA, L"C:\\Users\\tester\\AppData\\Local", "/Users/tester/AppData/Local"},
      {CSIDL_SYSTEM, L"C:\\Windows\\System32", "/Windows/System32"},
  };
  // Each CSIDL must give the Windows path, the folder must exist on the host, and HostPath must
  // map the result back; CSIDL_FLAG_CREATE ORed into an id is still accepted.
  for (const auto& c : cases) {
    wchar_t path[MAX_PATH] = L"";
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, c.csidl, FALSE)) << c.csidl;
    EXPECT_EQ(std::wstring(path), c.windows);
    EXPECT_TRUE(std::filesystem::is_directory(root_.driveC() + c.host)) << c.host;
    EXPECT_EQ(win32::HostPath(path), root_.driveC() + c.host);
  }
  wchar_t path[MAX_PATH];
  // An unknown CSIDL fails even when creation is requested.
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, 0x7f, TRUE));
  // No host entry name may contain a backslash, which would mean a Windows path was stored as a
  // single name instead of being split into folders.
  EXPECT_TRUE(zvxtest::NamesWithBackslash(root_.path()).empty());
}

TEST_F(RootTest, KnownFoldersAreOnDriveCOfTheRoot) {
  ScopedEnv profile("USERPROFILE", nullptr);
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"user_name": "tester"})"));
  const struct {
    const KNOWNFOLDERID* id;
    std::wstring windows;
  } cases[] = {
      {&FOLDERID_Windows, L"C:\\Windows"},
      {&FOLDERID_ProgramFiles, L"C:\\Program Files"},
      {&FOLDERID_ProgramFilesX86, L"C:\\Program Files (x86)"},
      {&FOLDERID_ProgramData, L"C:\\ProgramData"},
      {&FOLDERID_UserProfiles, L"C:\\Users"},
      {&FOLDERID_Public, L"C:\\Users\\Public"},
      {&FOLDERID_Profile, L"C:\\Users\\tester"},
      {&FOLDERID_Desktop, L"C:\\Users\\tester\\Desktop"},
      {&FOLDERID_Documents, L"C:\\Users\\tester\\Documents"},
      {&FOLDERID_Downloads, L"C:\\Users\\tester\\Downloads"},
      {&FOLDERID_Pictures, L"C:\\Users\\tester\\Pictures"},
      {&FOLDERID_Music, L"C:\\Users\\tester\\Music"},
      {&FOLDERID_Videos, L"C:\\Users\\tester\\Videos"},
      {&FOLDERID_RoamingAppData, L"C:\\Users\\tester\\AppData\\Roaming"},
      {&FOLDERID_LocalAppData, L"C:\\Users\\tester\\AppData\\Local"},
      {&FOLDERID_LocalAppDataLow, L"C:\\Users\\tester\\AppData\\LocalLow"},
  };
  for (const auto& c : cases) {
    PWSTR path = nullptr;
    // With KF_FLAG_DONT_VERIFY only the path is returned. The caller owns the string and frees it
    // with CoTaskMemFree.
    ASSERT_EQ(SHGetKnownFolderPath(*c.id, KF_FLAG_DONT_VERIFY, nullptr, &path), S_OK);
    EXPECT_EQ(std::wstring(path), c.windows);
    CoTaskMemFree(path);
  }
  PWSTR path = nullptr;
  // KF_FLAG_DEFAULT creates the folder, which the next check confirms.
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &path), S_OK);
  CoTaskMemFree(path);
  EXPECT_TRUE(std::filesystem::is_directory(root_.driveC() + "/Users/tester/Downloads")) << "made on demand";
  // An id that is no known folder gives E_INVALIDARG, and the call sets the output to null.
  EXPECT_EQ(SHGetKnownFolderPath(IID_IUnknown, 0, nullptr, &path), E_INVALIDARG);
  EXPECT_EQ(path, nullptr);
}

// Converts SYSTEMTIME fields to Unix seconds read as UTC: tm_year counts from 1900 and tm_mon from
// 0. Milliseconds and the day of week are ignored, and timegm doesn't apply TZ.
time_t FromSystemTime(const SYSTEMTIME& st) {
  std::tm tm{};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  return ::timegm(&tm);
}

TEST(Time, ClocksAgreeWithTheHost) {
  // In POSIX TZ the sign is inverted, so "-05:30" puts local time ahead of UTC.
  ScopedEnv tz("TZ", "XYZ-05:30");  // local time is UTC + 5:30
  // Host times taken before and after bracket the Windows readings in whole seconds.
  const time_t before = std::time(nullptr);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  GetLocalTime(&local);
  const time_t after = std::time(nullptr);

  // The two 32-bit halves form one count of 100-nanosecond ticks.
  const ULONGLONG ticks = static_cast<ULONGLONG>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  // Dividing by 10,000,000 gives seconds since 1601, and subtracting the seconds from 1601 to 1970
  // gives Unix time.
  const long long unixSeconds = static_cast<long long>(ticks / 10000000ull) - 11644473600ll;
  EXPECT_GE(unixSeconds, before);
  EXPECT_LE(unixSeconds, after);

  EXPECT_GE(FromSystemTime(utc), before);
  EXPECT_LE(FromSystemTime(utc), after);
  std::tm check{};
  const time_t utcSeconds = FromSystemTime(utc);
  ::gmtime_r(&utcSeconds, &check);
  // The day of the week must match what the host computes for the same instant.
  EXPECT_EQ(utc.wDayOfWeek, check.tm_wday);
  EXPECT_LT(utc.wMilliseconds, 1000);
  const long long offset = static_cast<long long>(FromSystemTime(local)) - FromSystemTime(utc);
  // Two seconds of slack allow for truncation and for reading local and UTC time at different
  // moments.
  EXPECT_NEAR(offset, 5 * 3600 + 30 * 60, 2);
}

TEST(Time, TickCountIsMonotonicAndSleepWaits) {
  const ULONGLONG start = GetTickCount64();
  Sleep(30);
  const ULONGLONG elapsed = GetTickCount64() - start;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 5000u);
  // GetTickCount is the low 32 bits of the same counter. Unsigned subtraction wraps, so the
  // difference stays correct across a wrap, within 1000 ms of slack.
  EXPECT_LE(static_cast<DWORD>(GetTickCount() - static_cast<DWORD>(start)),
            static_cast<DWORD>(elapsed + 1000));
}

TEST(Time, MovingTheClockMovesTheTickCountAndCallsTheListeners) {
  int calls = 0;
  // The returned id is needed to remove the listener later.
  const int id = win32::AddClockListener([&calls] { ++calls; });
  const ULONGLONG ticks = GetTickCount64();
  const auto steady = win32::SteadyNow();
  const auto advance = win32::ClockAdvance();
  // A zero advance moves nothing and calls no listener.
  win32::AdvanceClock(std::chrono::milliseconds(0));
  EXPECT_EQ(calls, 0);
  // One hour is added to ClockAdvance, and both the tick count and SteadyNow jump by at least that
  // much. The bound of 3605000 allows five seconds of real time.
  win32::AdvanceClock(std::chrono::hours(1));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(win32::ClockAdvance() - advance, std::chrono::hours(1));
  EXPECT_GE(GetTickCount64() - ticks, 3600000u);
  EXPECT_LT(GetTickCount64() - ticks, 3605000u);
  EXPECT_GE(win32::SteadyNow() - steady, std::chrono::hours(1));
  win32::RemoveClockListener(id);
  // After removal, a further advance no longer reaches the counter.
  win32::AdvanceClock(std::chrono::milliseconds(1));
  EXPECT_EQ(calls, 1);
}

TEST(Guid, GuidsAreRandomVersion4AndUnique) {
  std::set<std::string> seen;
  // Each GUID needs version 4 in the top nibble of Data3 and binary 10 in the top two bits of
  // Data4[0]. Storing all 16 raw bytes in a set means a final size of 2000 proves there are no
  // duplicates.
  for (int i = 0; i < 2000; ++i) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    EXPECT_EQ(g.Data3 >> 12, 4) << "version";
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80) << "variant";
    seen.insert(std::string(reinterpret_cast<const char*>(&g), sizeof g));
  }
  EXPECT_EQ(seen.size(), 2000u);
  // A null output is rejected with E_INVALIDARG.
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

bool CanCreateManager() {
  // The output starts non-null, so the check below proves that a failed call writes null.
  LPVOID object = reinterpret_cast<LPVOID>(1);
  const HRESULT hr =
      CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager, &object);
  if (SUCCEEDED(hr)) static_cast<INetworkListManager*>(object)->Release();
  // On every call, success and a non-null object must go together.
  EXPECT_EQ(SUCCEEDED(hr), object != nullptr);
  return SUCCEEDED(hr);
}

TEST_F(RootTest, ComApartmentsAreCountedPerThread) {
  EXPECT_FALSE(CanCreateManager());  // CO_E_NOTINITIALIZED outside an apartment
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // A repeat in the same mode returns S_FALSE but still counts. The failed switch to the
  // multithreaded mode adds no count, as the two CoUninitialize calls below show.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_TRUE(CanCreateManager());
  CoUninitialize();
  // One CoUninitialize leaves the second count, so the apartment is still open.
  EXPECT_TRUE(CanCreateManager());
  CoUninitialize();
  EXPECT_FALSE(CanCreateManager());

  // While another thread is in the multithreaded apartment, every thread may use COM.
  std::promise<void> entered, done;
  // The thread enters the multithreaded apartment, signals, then waits so that the apartment stays
  // open during the main thread's check.
  std::thread mta([&] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    entered.set_value();
    done.get_future().wait();
    CoUninitialize();
  });
  entered.get_future().wait();
  // The main thread has no apartment of its own, yet it may create objects while the other
  // thread's apartment exists.
  EXPECT_TRUE(CanCreateManager());
  done.set_value();
  mta.join();
  // Once that thread has left, the main thread is back outside any apartment.
  EXPECT_FALSE(CanCreateManager());

  LPVOID object = nullptr;
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // A class id that no layer registered is refused.
  EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  // Passing the class id as the interface id asks for an interface the object lacks, so the call
  // fails and the output is null.
  EXPECT_EQ(
      CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, CLSID_NetworkListManager, &object),
      E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  CoUninitialize();
}

TEST_F(RootTest, UiLanguageFollowsTheLocaleEnvironmentUnlessTheRecordSetsIt) {
  // All three locale variables are cleared, so the first call sees the default.
  ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", nullptr);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
  const struct {
    const char* locale;
    LANGID id;
  } cases[] = {
      {"en_US.UTF-8", 0x0409}, {"zh_CN.UTF-8", 0x0804}, {"zh_TW.Big5", 0x0404},  {"zh_HK", 0x0C04},
      {"zh_SG", 0x1004},       {"zh", 0x0804},          {"de_DE", 0x0407},       {"de_AT", 0x0C07},
      {"en_GB", 0x0809},       {"fr_CA", 0x0C0C},       {"es_ES@euro", 0x0C0A},  {"pt_BR", 0x0416},
      {"pt_PT", 0x0816},       {"nl_BE", 0x0813},       {"ja_JP.eucJP", 0x0411}, {"ko", 0x0412},
      {"fil_PH", 0x0464},      {"C.UTF-8", 0x0409},     {"xx_YY", 0x0409},
  };
  // Only LANG is set here. Its region, codeset and "@" modifier take part, "zh" alone matches
  // zh_CN, and C.UTF-8 and unknown locales give the same value as en_US.UTF-8.
  for (const auto& c : cases) {
    ::setenv("LANG", c.locale, 1);
    EXPECT_EQ(GetUserDefaultUILanguage(), c.id) << c.locale;
  }
  ::setenv("LANG", "de_DE.UTF-8", 1);
  ::setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
  // LC_MESSAGES takes precedence over LANG.
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x040C);
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  // LC_ALL takes precedence over both.
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0411);

  // A ui_language in the record overrides every locale variable, whether given as a locale name or
  // as a number.
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"ui_language": "ko_KR"})"));
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0412);
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"ui_language": 3076})"));
  // 3076 in decimal is 0x0C04, so the numeric form is taken as a language id as it stands.
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0C04);
  EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_CHINESE);
}

TEST(DebugOutput, GoesToStderrOnlyWhenAskedFor) {
  {
    // With ZVX_DEBUG_OUTPUT unset, nothing reaches stderr.
    ScopedEnv off("ZVX_DEBUG_OUTPUT", nullptr);
    testing::internal::CaptureStderr();
    OutputDebugStringW(L"[downloader] hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  ScopedEnv on("ZVX_DEBUG_OUTPUT", "1");
  testing::internal::CaptureStderr();
  OutputDebugStringW(L"[downloader] \u4e0b\u8f7d");
  // A null string writes nothing. Wide text is converted to UTF-8 and no newline is added.
  OutputDebugStringW(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[downloader] \xe4\xb8\x8b\xe8\xbd\xbd");
}
}  // namespace
