// The machine records: Windows-like defaults, each one set through <root>/machine.json.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "native/native.h"
#include "temp_root.h"
#include "win32/codec.h"
#include "win32/display.h"
#include "win32/errors.h"
#include "win32/network.h"
#include "win32/process.h"
#include "win32/system.h"

namespace {
using zvxtest::RootTest;

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// cbSize is set to the size of the EX variant, so GetMonitorInfoW must also fill szDevice; a
// failed call is only recorded, and the zeroed struct is returned.
MONITORINFOEXW InfoOf(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  EXPECT_TRUE(GetMonitorInfoW(monitor, &info));
  return info;
}

// Horizontal and vertical effective DPI must match, and the horizontal value is returned; what it
// reports depends on the process's DPI awareness, as the later tests show.
UINT EffectiveDpi(HMONITOR monitor) {
  UINT x = 0, y = 0;
  EXPECT_EQ(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, y);
  return x;
}

// Reads LOGPIXELSX from a screen context and releases it again; ReleaseDC must return 1, so this
// helper leaves the process's GDI object count unchanged.
int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  return dpi;
}

// The file version of kernel32.dll read the way the system reads it.
std::vector<WORD> Kernel32Version() {
  // handle starts at 1, so the expectation that follows shows that the size query writes 0 into
  // it.
  DWORD handle = 1;
  const DWORD size = GetFileVersionInfoSizeW(L"kernel32.dll", &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return {};
  // GetFileVersionInfoW is given twice the reported size, so a buffer larger than the one it asked
  // for must also be accepted.
  std::vector<unsigned char> block(size * 2);
  if (!GetFileVersionInfoW(L"kernel32.dll", 0, static_cast<DWORD>(block.size()), block.data())) return {};
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The "\\" path asks for the root VS_FIXEDFILEINFO block; the result is compared with 1 exactly,
  // not just tested for being nonzero.
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length) != 1) return {};
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  // The high and low words of the MS part give major and minor, and those of the LS part give
  // build and revision: 10.0.22621.2506 comes back as {10, 0, 22621, 2506}.
  return {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
          LOWORD(fixed->dwFileVersionLS)};
}

// GetVersionExW and RtlGetVersion must agree on major, minor and build; the GetVersionExW result
// is returned because it also carries dwPlatformId.
OSVERSIONINFOEXW Version() {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  EXPECT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)));
  RTL_OSVERSIONINFOW kernel{};
  kernel.dwOSVersionInfoSize = sizeof kernel;
  EXPECT_EQ(RtlGetVersion(&kernel), STATUS_SUCCESS);
  EXPECT_EQ(kernel.dwMajorVersion, info.dwMajorVersion);
  EXPECT_EQ(kernel.dwMinorVersion, info.dwMinorVersion);
  EXPECT_EQ(kernel.dwBuildNumber, info.dwBuildNumber);
  return info;
}

// Asks the network list manager as the system does; nullopt when it cannot be created.
std::optional<bool> ManagerSaysConnected() {
  // CoInitialize is paired with CoUninitialize on both paths; Release must return 0, so this call
  // held the only reference.
  EXPECT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  INetworkListManager* manager = nullptr;
  std::optional<bool> answer;
  if (SUCCEEDED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                 reinterpret_cast<LPVOID*>(&manager)))) {
    VARIANT_BOOL connected = VARIANT_FALSE;
    EXPECT_EQ(manager->IsConnectedToInternet(&connected), S_OK);
    // answer is set only when the manager was created, so nullopt keeps "cannot be created" apart
    // from "not connected".
    answer = connected == VARIANT_TRUE;
    EXPECT_EQ(manager->Release(), 0u);
  }
  CoUninitialize();
  return answer;
}

TEST_F(RootTest, DefaultsAreAWindows10MachineWithOneFullHdMonitorAt96Dpi) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  const HMONITOR primary = MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
  ASSERT_NE(primary, nullptr);
  // With no window, DEFAULTTONULL yields no monitor while DEFAULTTOPRIMARY yields the primary.
  EXPECT_EQ(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONULL), nullptr);
  const MONITORINFOEXW info = InfoOf(primary);
  EXPECT_TRUE(SameRect(info.rcMonitor, {0, 0, 1920, 1080}));
  // The default work area is the screen minus a 40-pixel strip at the bottom: 1080 - 40 = 1040.
  EXPECT_TRUE(SameRect(info.rcWork, {0, 0, 1920, 1040}));
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_STREQ(info.szDevice, L"\\\\.\\DISPLAY1");
  EXPECT_EQ(EffectiveDpi(primary), 96u);
  EXPECT_EQ(ScreenDpi(), 96);
  PROCESS_DPI_AWARENESS awareness = PROCESS_DPI_UNAWARE;
  EXPECT_EQ(GetProcessDpiAwareness(nullptr, &awareness), S_OK);
  // The default process is system aware, which is why the effective DPI equals the monitor's 96.
  EXPECT_EQ(awareness, PROCESS_SYSTEM_DPI_AWARE);

  const OSVERSIONINFOEXW os = Version();
  EXPECT_EQ(os.dwMajorVersion, 10u);
  EXPECT_EQ(os.dwMinorVersion, 0u);
  EXPECT_EQ(os.dwBuildNumber, 19045u);
  EXPECT_EQ(os.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  // With no kernel32_version in the record, the kernel32 file version follows the OS version, with
  // revision 0.
  EXPECT_EQ(Kernel32Version(), (std::vector<WORD>{10, 0, 19045, 0}));

  DWORD flags = 0;
  EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
  EXPECT_TRUE(flags & INTERNET_CONNECTION_LAN);
  EXPECT_EQ(ManagerSaysConnected(), std::optional<bool>(true));

  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  EXPECT_GT(memory.ullTotalPhys, 0u);
  EXPECT_LE(memory.ullAvailPhys, memory.ullTotalPhys);
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  // Processor count and page size come from the host's sysconf when the machine file does not set
  // them.
  EXPECT_EQ(system.dwNumberOfProcessors, static_cast<DWORD>(::sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(system.dwPageSize, static_cast<DWORD>(::sysconf(_SC_PAGESIZE)));
}

TEST_F(RootTest, ScreenAndDpiAreSetThroughTheMachineFile) {
  // Values written here are read back at once, without restarting anything.
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"screen": [1024, 768], "dpi": 144})"));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  const HMONITOR primary = MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST);
  // The work area is again derived as the screen less 40 pixels: 768 - 40 = 728.
  EXPECT_TRUE(SameRect(InfoOf(primary).rcWork, {0, 0, 1024, 728}));
  EXPECT_EQ(EffectiveDpi(primary), 144u);
  EXPECT_EQ(ScreenDpi(), 144);

  // This update names neither screen nor dpi, yet the raw DPI read afterwards is still 144, so
  // keys from the earlier update are kept; 0 makes the process DPI unaware.
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"work_area": [0, 30, 1024, 768], "dpi_awareness": 0})"));
  // An explicit work_area replaces the derived one.
  EXPECT_TRUE(SameRect(InfoOf(primary).rcWork, {0, 30, 1024, 768}));
  // An unaware process is told 96; the monitor's own DPI is still there raw.
  EXPECT_EQ(EffectiveDpi(primary), 96u);
  EXPECT_EQ(ScreenDpi(), 96);
  UINT x = 0, y = 0;
  EXPECT_EQ(GetDpiForMonitor(primary, MDT_RAW_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 144u);
}

TEST_F(RootTest, MonitorsAreFoundByPointAndRectangleAndEnumeratedInOrder) {
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"monitors": [
      {"rect": [0, 0, 1920, 1080], "work_area": [0, 0, 1920, 1040]},
      {"rect": [1920, 0, 3200, 1024], "dpi": 144}]})"));
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  // SM_CXSCREEN reports the primary monitor's width, 1920, not the 3200-pixel span of both
  // monitors.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  const HMONITOR first = MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONULL);
  // x = 1920 is the first monitor's right edge, which is exclusive, so the point belongs to the
  // second monitor.
  const HMONITOR second = MonitorFromPoint({1920, 10}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(MonitorFromPoint({-5, 10}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint({-5, 10}, MONITOR_DEFAULTTOPRIMARY), first);
  // x = 5000 lies past the second monitor's right edge at 3200, so the nearest monitor is the
  // second.
  EXPECT_EQ(MonitorFromPoint({5000, 10}, MONITOR_DEFAULTTONEAREST), second);
  // y = 1050 is below the first monitor's 1040 work area but inside its 1080-high rectangle, and
  // below the second's bottom at 1024, so the lookup uses monitor rectangles, not work areas.
  EXPECT_EQ(MonitorFromPoint({100, 1050}, MONITOR_DEFAULTTONEAREST), first);
  const RECT straddling{1800, 0, 2100, 100};  // 120 pixels on the first, 180 on the second
  // The larger overlap wins: 1920 - 1800 = 120 pixels against 2100 - 1920 = 180.
  EXPECT_EQ(MonitorFromRect(&straddling, MONITOR_DEFAULTTONULL), second);

  const MONITORINFOEXW info = InfoOf(second);
  // The second monitor is not primary, so its flags are 0; it was given no work_area, so its work
  // area is its whole rectangle.
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_TRUE(SameRect(info.rcWork, info.rcMonitor));
  EXPECT_STREQ(info.szDevice, L"\\\\.\\DISPLAY2");

  // Collects what the enumeration callback is given; stopAfter caps how many monitors are visited.
  struct Seen {
    std::vector<HMONITOR> monitors;
    std::vector<RECT> rects;
    size_t stopAfter;
  };
  const auto collect = [](HMONITOR monitor, HDC, LPRECT rect, LPARAM data) -> BOOL {
    auto* seen = reinterpret_cast<Seen*>(data);
    seen->monitors.push_back(monitor);
    seen->rects.push_back(*rect);
    // Returning FALSE ends the enumeration: with stopAfter 1, the first call leaves size 1, 1 < 1
    // is false, and no second monitor is visited.
    return seen->monitors.size() < seen->stopAfter;
  };
  Seen all{{}, {}, 10};
  EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&all)));
  // Enumeration follows the order of the monitors array in the record.
  EXPECT_EQ(all.monitors, (std::vector<HMONITOR>{first, second}));
  // The clip straddles the boundary at x = 1920, so each monitor is handed only its own part of
  // it.
  const RECT clip{1900, 0, 1950, 10};
  Seen clipped{{}, {}, 10};
  EnumDisplayMonitors(nullptr, &clip, collect, reinterpret_cast<LPARAM>(&clipped));
  ASSERT_EQ(clipped.rects.size(), 2u);
  EXPECT_TRUE(SameRect(clipped.rects[0], {1900, 0, 1920, 10}));
  EXPECT_TRUE(SameRect(clipped.rects[1], {1920, 0, 1950, 10}));
  Seen stopped{{}, {}, 1};
  EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&stopped));
  EXPECT_EQ(stopped.monitors.size(), 1u);

  // A system-aware process sees the primary monitor's DPI everywhere, a per-monitor aware one each monitor's.
  EXPECT_EQ(EffectiveDpi(second), 96u);
  // Awareness 2 makes each monitor report its own DPI instead of the primary's.
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"dpi_awareness": 2})"));
  EXPECT_EQ(EffectiveDpi(second), 144u);
  EXPECT_EQ(EffectiveDpi(first), 96u);
}

TEST_F(RootTest, OsVersionAndKernel32VersionAreSetThroughTheMachineFile) {
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"os_major": 6, "os_minor": 1, "os_build": 7601})"));
  const OSVERSIONINFOEXW os = Version();
  EXPECT_EQ(os.dwMajorVersion, 6u);
  EXPECT_EQ(os.dwMinorVersion, 1u);
  EXPECT_EQ(os.dwBuildNumber, 7601u);
  // Without kernel32_version the file version follows os_major, os_minor and os_build, with
  // revision 0.
  EXPECT_EQ(Kernel32Version(), (std::vector<WORD>{6, 1, 7601, 0}));

  ASSERT_TRUE(win32::UpdateMachineFile(
      R"({"os_major": 10, "os_minor": 0, "os_build": 22621, "kernel32_version": "10.0.22621.2506"})"));
  EXPECT_EQ(Version().dwBuildNumber, 22621u);
  EXPECT_EQ(Kernel32Version(), (std::vector<WORD>{10, 0, 22621, 2506}));

  // Wrong sizes are refused as on Windows; other files carry no version information.
  OSVERSIONINFOW small{};
  // The RECT type has no == operator here, so tests compare all four edges with this when checking
  // against literal rectangles.
  small.dwOSVersionInfoSize = sizeof small - 4;
  EXPECT_FALSE(GetVersionExW(&small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // RtlGetVersion reports the bad size through its returned status rather than through the last
  // error.
  EXPECT_EQ(RtlGetVersion(&small), STATUS_INVALID_PARAMETER);
  // A file holding only "MZ" exists but has no version resource, which gives a different error
  // from a missing file.
  zvxtest::WriteHostFile(root_.driveC() + "/Windows/notepad.exe", "MZ");
  EXPECT_EQ(GetFileVersionInfoSizeW(L"C:\\Windows\\notepad.exe", nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(GetFileVersionInfoSizeW(L"C:\\Windows\\missing.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The per-monitor DPI calls came with Windows 8.1 (shcore.dll) and 10 1607 (GetDpiForWindow): a machine of
// an older version has none of them, so the callers fall back to the system DPI.
TEST_F(RootTest, TheSystemFunctionsAreThoseOfTheMachinesWindowsVersion) {
  // Per-monitor DPI functions exist from 6.3 on, and GetDpiForWindow only from build 14393, so
  // 10586 is the last build without it.
  const struct {
    const char* machine;
    bool shcore;
    bool windowDpi;
  } cases[] = {
      {R"({"os_major": 6, "os_minor": 1, "os_build": 7601})", false, false},
      {R"({"os_major": 6, "os_minor": 3, "os_build": 9600})", true, false},
      {R"({"os_major": 10, "os_minor": 0, "os_build": 10586})", true, false},
      {R"({"os_major": 10, "os_minor": 0, "os_build": 14393})", true, true},
      {R"({"os_major": 10, "os_minor": 0, "os_build": 19045})", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    ASSERT_TRUE(win32::UpdateMachineFile(c.machine));
    EXPECT_EQ(native::SystemFunction(L"shcore.dll", "GetDpiForMonitor") != nullptr, c.shcore);
    // The module name is matched without regard to case.
    EXPECT_EQ(native::SystemFunction(L"SHCORE.DLL", "GetProcessDpiAwareness") != nullptr, c.shcore);
    EXPECT_EQ(native::SystemFunction(L"user32.dll", "GetDpiForWindow") != nullptr, c.windowDpi);
    EXPECT_NE(native::SystemFunction(L"ntdll.dll", "RtlGetVersion"), nullptr);
    // A function looked up in a module that does not export it is null.
    EXPECT_EQ(native::SystemFunction(L"user32.dll", "GetDpiForMonitor"), nullptr);
  }
}

// Each GetDC hands out a context that stays a GDI object of the process until its ReleaseDC.
TEST_F(RootTest, DeviceContextsCountAsGdiObjectsUntilReleased) {
  // Counts only GDI objects of the current process.
  const auto count = [] { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); };
  const DWORD before = count();
  const HDC first = GetDC(nullptr);
  const HDC second = GetDC(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(count(), before + 2);
  EXPECT_EQ(GetDeviceCaps(second, LOGPIXELSX), 96);
  // Releasing with a window the context was not taken for fails with 0 and leaves the context
  // alive, so the next release still succeeds.
  EXPECT_EQ(ReleaseDC(reinterpret_cast<HWND>(uintptr_t{77}), first), 0) << "asked for another window";
  EXPECT_EQ(ReleaseDC(nullptr, first), 1);
  EXPECT_EQ(ReleaseDC(nullptr, first), 0) << "released already";
  // A released context answers 0 for its capabilities.
  EXPECT_EQ(GetDeviceCaps(first, LOGPIXELSX), 0);
  EXPECT_EQ(count(), before + 1);
  EXPECT_EQ(ReleaseDC(nullptr, second), 1);
  EXPECT_EQ(count(), before);
  // Asking with flag 1 instead of GR_GDIOBJECTS reports 0, so the contexts count only as GDI
  // objects.
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), 1), 0u);
}

TEST_F(RootTest, MemoryAndProcessorsAreSetThroughTheMachineFile) {
  ASSERT_TRUE(win32::UpdateMachineFile(
      R"({"memory_total": 8589934592, "memory_available": 2147483648, "processors": 3})"));
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  EXPECT_EQ(memory.ullTotalPhys, 8589934592ull);
  EXPECT_EQ(memory.ullAvailPhys, 2147483648ull);
  // The load is the share of memory in use: (8 GiB - 2 GiB) / 8 GiB = 75 percent.
  EXPECT_EQ(memory.dwMemoryLoad, 75u);
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  EXPECT_EQ(system.dwNumberOfProcessors, 3u);
  // One mask bit per processor: 3 processors give binary 111, which is 0x7.
  EXPECT_EQ(system.dwActiveProcessorMask, 0x7u);
  // A zero dwLength is refused with ERROR_INVALID_PARAMETER.
  memory.dwLength = 0;
  EXPECT_FALSE(GlobalMemoryStatusEx(&memory));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(RootTest, ConnectivityIsSetThroughTheMachineFile) {
  // Each record is paired with the connection state the network list manager and WinINet must then
  // report.
  const struct {
    const char* record;
    std::optional<bool> manager;  // nullopt: the manager cannot be created
    bool wininet;
  } cases[] = {
      {R"({"connected": false})", false, false},
      {R"({"connected": false, "wininet_connected": true})", false, true},
      {R"({"connected": null, "wininet_connected": null, "network_list_manager": false})", std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    // Each record replaces the connectivity keys set by the case before it, so the cases do not
    // depend on their order.
    ASSERT_TRUE(win32::UpdateMachineFile(c.record));
    EXPECT_EQ(ManagerSaysConnected(), c.manager) << c.record;
    DWORD flags = 0;
    EXPECT_EQ(InternetGetConnectedState(&flags, 0), c.wininet ? TRUE : FALSE) << c.record;
    // Connected gives LAN together with CONFIGURED; otherwise only OFFLINE is reported.
    EXPECT_EQ(flags, c.wininet ? INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED
                               : INTERNET_CONNECTION_OFFLINE);
  }
}

// The adapter list as the system walks it: name, and the address as text.
std::vector<std::pair<std::string, std::string>> Adapters(ULONG& status) {
  ULONG size = 0;
  // The size query with no buffer must return ERROR_BUFFER_OVERFLOW; any other status returns an
  // empty list, with status left for the caller to check.
  status = GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size);
  if (status != ERROR_BUFFER_OVERFLOW) return {};
  // A buffer one byte short must also overflow and report the same required size.
  ULONG tooSmall = size - 1;
  std::vector<unsigned char> probe(tooSmall);
  EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(probe.data()),
                                 &tooSmall),
            static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(tooSmall, size);
  auto* buffer = static_cast<PIP_ADAPTER_ADDRESSES>(std::malloc(size));
  status = GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, buffer, &size);
  std::vector<std::pair<std::string, std::string>> out;
  // The list is walked only when the real call succeeded; the buffer is freed on every path.
  for (auto* a = status == ERROR_SUCCESS ? buffer : nullptr; a; a = a->Next) {
    std::string mac;
    for (ULONG i = 0; i < a->PhysicalAddressLength; ++i) {
      char part[4];
      // Each address byte becomes two upper-case hex digits, with '-' between bytes: 0x0a, 0x1b
      // gives "0A-1B".
      std::snprintf(part, sizeof part, i ? "-%02X" : "%02X", a->PhysicalAddress[i]);
      mac += part;
    }
    // The friendly name must equal the adapter name once converted to UTF-8.
    EXPECT_EQ(win32::WideToUtf8(a->FriendlyName), a->AdapterName);
    out.emplace_back(a->AdapterName, mac);
  }
  std::free(buffer);
  return out;
}

TEST_F(RootTest, AdaptersAreSetThroughTheMachineFile) {
  // An empty mac gives an address of length 0; colon-separated lower-case input comes back
  // dash-separated and upper case, and the 8-byte entry keeps all eight bytes.
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"adapters": [
      {"name": "Loopback", "mac": ""},
      {"name": "Tunnel", "mac": "00-00-00-00-00-00-00-e0"},
      {"name": "Ethernet", "mac": "0a:1b:2c:3d:4e:5f"}]})"));
  ULONG status = 0;
  const auto adapters = Adapters(status);
  EXPECT_EQ(status, static_cast<ULONG>(ERROR_SUCCESS));
  EXPECT_EQ(adapters,
            (std::vector<std::pair<std::string, std::string>>{
                {"Loopback", ""}, {"Tunnel", "00-00-00-00-00-00-00-E0"}, {"Ethernet", "0A-1B-2C-3D-4E-5F"}}));

  ASSERT_TRUE(win32::UpdateMachineFile(R"({"adapters": []})"));
  ULONG size = 0;
  // With no adapters, the size query reports ERROR_NO_DATA instead of a size.
  EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size), static_cast<ULONG>(ERROR_NO_DATA));
}

TEST_F(RootTest, AdaptersDefaultToTheHostsInterfaces) {
  ULONG status = 0;
  const auto adapters = Adapters(status);
  for (const auto& [name, mac] : adapters) {
    // Adapters without an address, such as the loopback, have nothing to compare with the host.
    if (mac.empty()) continue;
    // A reported address is the interface's own, as /sys/class/net gives it.
    std::string host = zvxtest::ReadHostFile("/sys/class/net/" + name + "/address");
    std::string expected;
    // The first 17 characters are six hex pairs and five colons; colons become dashes and letters
    // become upper case to match the reported form.
    for (char c : host.substr(0, 17)) expected += c == ':' ? '-' : static_cast<char>(std::toupper(c));
    EXPECT_EQ(mac, expected) << name;
  }
  // The host loopback, when present, appears as "lo" with no address.
  if (zvxtest::HostExists("/sys/class/net/lo")) {
    EXPECT_NE(std::find(adapters.begin(), adapters.end(), std::make_pair(std::string("lo"), std::string())),
              adapters.end());
  }
}

TEST_F(RootTest, BadValuesAreReportedAndLeaveTheDefaults) {
  // A record that is not a JSON object is refused.
  ASSERT_FALSE(win32::UpdateMachineFile("[1, 2]"));
  // Bad values are accepted when written; when the values are read, only those keys fall back to
  // the defaults, while a good key in the same record still applies.
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"dpi": "high", "screen": [0, 10], "os_build": 22000})"));
  // Capture starts before the reads, because the warnings naming each bad key are printed when the
  // values are read.
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(ScreenDpi(), 96);
  EXPECT_EQ(Version().dwBuildNumber, 22000u);
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_NE(warnings.find("\"dpi\""), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("\"screen\""), std::string::npos) << warnings;

  // A machine file that cannot be parsed leaves every value at its default, build 19045 included,
  // and the warning names the file.
  zvxtest::WriteHostFile(root_.path() + "/machine.json", "{not json");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Version().dwBuildNumber, 19045u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("machine.json"), std::string::npos);
}

TEST_F(RootTest, AnotherProcessOfTheRootSeesTheRecord) {
  // The change made later must still be seen, even though the width has already been read once.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);  // read before the change
  int go[2];
  // The pipe holds the child back until the parent has written the new record.
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    const bool started = ::read(go[0], &c, 1) == 1;
    // The child checks both the changed screen width and the UI language that ja_JP must turn
    // into.
    const bool seen = GetSystemMetrics(SM_CXSCREEN) == 1280 && GetUserDefaultUILanguage() == 0x0411;
    ::_exit(started && seen ? 0 : 1);
  }
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"screen": [1280, 720], "ui_language": "ja_JP"})"));
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(go[0]);
  ::close(go[1]);
  // The test passes only if the child both received the go byte and saw both new values.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
}  // namespace
