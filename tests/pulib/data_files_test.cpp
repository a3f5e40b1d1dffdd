// The data-file managers on real files under a private root: the game list, the gid and game-environment
// files, the package-list switch and the package list.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "data_file.h"
#include "deep_nesting.h"
#include "log_capture.h"
#include "native/native.h"
#include "pulib/BackDoorMgr.h"
#include "pulib/FileUtils.h"
#include "pulib/GameDataMgr.h"
#include "pulib/GameEnvConfigMgr.h"
#include "pulib/GidMgr.h"
#include "pulib/LauncherPackMgr.h"
#include "temp_root.h"

namespace {
#ifdef _WIN32
// On _WIN32 builds every case that needs ZVX_EXE_PATH is skipped with the kNoExePath message.
constexpr bool kExePathSettable = false;
#else
constexpr bool kExePathSettable = true;
#endif
constexpr char kNoExePath[] = "the installer's path is set only in the stand-in (ZVX_EXE_PATH)";
namespace fs = std::filesystem;
using zvxtest::DataFile;

// Reads the file as a container (the true flag) and returns the plaintext. On failure it returns a
// marker that no expected JSON equals, so a comparison fails and prints it.
std::string Plain(const std::wstring& path) {
  std::string text;
  return DataFile(path).Read(text, true) ? text : "<unreadable>";
}

// Little-endian 32-bit word at byte offset at; the caller must leave four bytes there. Example:
// bytes 01 02 03 04 give 0x04030201, because the loop shifts in the highest byte first.
uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t w = 0;
  for (int i = 3; i >= 0; --i) w = w << 8 | static_cast<uint8_t>(bytes[at + i]);
  return w;
}

// The container around a plaintext: magic, checksum, body length H + n, H in the header range, zero fill up
// to n + 268 bytes.
void ExpectContainerOf(const std::string& bytes, const std::string& plaintext) {
  // The total size is fixed at plaintext + 268 whatever the header length H is. Only the 12-byte
  // prefix and the body H + n are meaningful; the zero fill takes up the rest.
  ASSERT_EQ(bytes.size(), plaintext.size() + 268);
  EXPECT_EQ(bytes.substr(0, 4), "KVKV");
  uint32_t sum = 0;
  // The checksum covers only the plaintext's whole 4-byte words and wraps modulo 2^32. Up to three
  // trailing bytes are left out, so a 6-byte plaintext adds one word.
  for (size_t i = 0; i + 4 <= plaintext.size(); i += 4) sum += Word(plaintext, i);
  EXPECT_EQ(Word(bytes, 4), sum);
  const uint32_t body = Word(bytes, 8);
  ASSERT_GE(body, plaintext.size() + PULIB::kMinHeaderLength);
  ASSERT_LE(body, plaintext.size() + PULIB::kMaxHeaderLength);
  // This yields npos only when every byte after the 12-byte prefix and the body is zero.
  EXPECT_EQ(bytes.find_first_not_of('\0', 12 + body), std::string::npos);
}

// The managers are singletons: outside GetInstance only a derived class makes one, here a fresh one per case.
template <typename Manager>
struct Fresh : Manager {};
// Compilation fails here if any manager gains a public default constructor, which keeps Fresh as
// the only way these tests create one.
static_assert(!std::is_default_constructible_v<CGidMgr> &&
                  !std::is_default_constructible_v<CGameEnvConfigMgr> &&
                  !std::is_default_constructible_v<CGameDataMgr> &&
                  !std::is_default_constructible_v<CBackDoorMgr> &&
                  !std::is_default_constructible_v<CLauncherPackMgr>,
              "a data-file manager is made only through GetInstance");

class DataFilesTest : public zvxtest::RootTest {
 protected:
  // Cleared both before and after each case, so an installer path set by one case never reaches
  // the next.
  void SetUp() override { zvxtest::SetEnv("ZVX_EXE_PATH", nullptr); }
  void TearDown() override { zvxtest::SetEnv("ZVX_EXE_PATH", nullptr); }
  // Maps a Windows-style tail under the root's C drive to a host path, used to create folders and
  // to read raw file bytes.
  std::string Host(const std::string& windowsTail) const { return root_.driveC() + "/" + windowsTail; }
};

TEST_F(DataFilesTest, GidFileIsTheContainerOfItsCompactJson) {
  fs::create_directories(Host("Games/ZVX"));
  Fresh<CGidMgr> gid;
  // The game id text is 5000000000, above 32 bits, so the field must hold 64 bits. The non-ASCII
  // character of the sub-channel name comes out as three UTF-8 bytes in the JSON below.
  gid.Init(7, L"x7k2", L"5000000000", L"sub-\x4e2d");
  EXPECT_EQ(gid.game_id, 5000000000);
  ASSERT_TRUE(gid.WriteFile(root_.windowsPath(L"C:\\Games\\ZVX\\gid.dat"), true));
  EXPECT_EQ(gid.GetFilePath(), root_.windowsPath(L"C:\\Games\\ZVX\\gid.dat"));
  // Compact, with keys in alphabetical order: that is how nlohmann's default object type dumps, so
  // the expected text must follow it exactly.
  const std::string json =
      "{\"game_id\":5000000000,\"gid\":\"x7k2\",\"sub_channel_name\":\"sub-\xe4\xb8\xad\"}";
  ExpectContainerOf(zvxtest::ReadHostFile(Host("Games/ZVX/gid.dat")), json);
  EXPECT_EQ(Plain(root_.windowsPath(L"C:\\Games\\ZVX\\gid.dat")), json);

  // The false flag writes the bare JSON with no container around it.
  ASSERT_TRUE(gid.WriteFile(root_.windowsPath(L"C:\\Games\\ZVX\\gid.json"), false));
  EXPECT_EQ(zvxtest::ReadHostFile(Host("Games/ZVX/gid.json")), json);
  // An empty path fails. A path in a folder that does not exist fails as well, and the folder is
  // not created.
  EXPECT_FALSE(gid.WriteFile(L"", true));
  EXPECT_FALSE(gid.WriteFile(root_.windowsPath(L"C:\\Missing\\gid.dat"), true));  // the folder must exist
  EXPECT_FALSE(zvxtest::HostExists(Host("Missing")));
}

TEST_F(DataFilesTest, GameEnvironmentTakesItsValuesOnlyWhenAllAreThere) {
  zvxtest::LogCapture log;
  Fresh<CGameEnvConfigMgr> config;
  // Any one empty argument makes Init fail and leaves every field at its default, as the two
  // checks below show.
  EXPECT_FALSE(config.Init(L"", L"12", L"Ch"));
  EXPECT_FALSE(config.Init(L"E1", L"", L"Ch"));
  EXPECT_FALSE(config.Init(L"E1", L"12", L""));
  EXPECT_EQ(config.env_id, "");
  EXPECT_EQ(config.game_id, 0);

  EXPECT_TRUE(config.Init(L"E1", L"12", L"Ch"));
  fs::create_directories(Host("Launcher"));
  ASSERT_TRUE(config.writeFile(root_.windowsPath(L"C:\\Launcher\\12_conf.dat"), true));
  // The expected text depends on the values given to the successful Init just above.
  const std::string json = "{\"channel_name\":\"Ch\",\"env_id\":\"E1\",\"game_id\":12}";
  ExpectContainerOf(zvxtest::ReadHostFile(Host("Launcher/12_conf.dat")), json);
  EXPECT_EQ(Plain(root_.windowsPath(L"C:\\Launcher\\12_conf.dat")), json);

  // Cases run in order and share one manager: each failure must leave game_id at the last success,
  // -3. The text "  -3x" shows that leading spaces and trailing garbage are accepted. Failures log
  // the exception text; the log of the empty case is not checked.
  struct Case {
    const wchar_t* text;
    bool ok;
    int64_t value;
    const char* error;
  } cases[] = {
      {L"5000000000", true, 5000000000, nullptr},
      {L"  -3x", true, -3, nullptr},
      {L"abc", false, -3, "setGameId fail,e:invalid stoll argument"},
      {L"99999999999999999999", false, -3, "setGameId fail,e:stoll argument out of range"},
      {L"", false, -3, nullptr},
  };
  for (const auto& k : cases) {
    log.Clear();
    EXPECT_EQ(config.setGameId(k.text), k.ok) << native::WideToUtf8(k.text);
    EXPECT_EQ(config.game_id, k.value) << native::WideToUtf8(k.text);
    if (k.error != nullptr) {
      EXPECT_TRUE(log.Has(timber::kError, k.error)) << k.error;
    }
  }
}

TEST_F(DataFilesTest, GidComesFromTheInstallerNameWhenTheScriptGivesNone) {
  // The installer name is read from ZVX_EXE_PATH, which these builds can set.
  if (!kExePathSettable) GTEST_SKIP() << kNoExePath;
  struct Case {
    const char* exe;
    int64_t versionCode;
    const wchar_t* gid;
  } cases[] = {
      {"C:\\Downloads\\Game_Setup_x7k2 (1).exe", 0, L"x7k2"},
      {"C:\\Downloads\\Game_Setup_x7k2(2).exe", 0, L"x7k2"},
      {"C:\\Downloads\\Game_ x9 .exe", 0, L"x9"},
      {"C:\\Downloads\\Launcher_1.2.3.exe", 0, L""},
      {"C:\\Downloads\\Launcher_1.2.3.4.exe", 0, L""},
      {"C:\\Downloads\\Launcher_1.2.3", 0, L"1.2"},
      {"C:\\Downloads\\Launcher_01.2.3.exe", 0, L"01.2.3"},
      {"C:\\Downloads\\setup.exe", 0, L""},
      {"C:\\Downloads\\Game_setup.exe", 0, L""},
      {"C:\\Downloads\\Game_Setup.exe", 0, L"Setup"},
      {"C:\\Downloads\\Game_A.exe", 0, L""},
      {"C:\\Downloads\\Game_snapshot.exe", 0, L""},
      {"C:\\Downloads\\Game_05.exe", 5, L"05"},
      {"C:\\Downloads\\Game_5.exe", 5, L""},
      {"C:\\Downloads\\Game_5.exe", 4294967301, L""},  // the low 32 bits of the version code
      {"C:\\Downloads\\Game__.exe", 0, L""},
  };
  for (const auto& k : cases) {
    zvxtest::SetEnv("ZVX_EXE_PATH", k.exe);
    // Each case sets the variable before the call, so the installer name is the case's own.
    EXPECT_EQ(CGidMgr::GetGidFromInstallerName(k.versionCode), k.gid) << k.exe;
  }

  zvxtest::SetEnv("ZVX_EXE_PATH", "C:\\Downloads\\Game_Setup_x7k2 (1).exe");
  Fresh<CGidMgr> gid;
  // An empty gid argument falls back to the installer-name gid. "abc" does not parse as a game id,
  // so game_id stays 0.
  gid.Init(0, L"", L"abc", L"");
  EXPECT_EQ(gid.gid, "x7k2");
  EXPECT_EQ(gid.game_id, 0);
  // A gid given to Init takes precedence over the installer name, and the other fields take their
  // given values.
  gid.Init(0, L"given", L"77", L"s");
  EXPECT_EQ(gid.gid, "given");
  EXPECT_EQ(gid.game_id, 77);
  EXPECT_EQ(gid.sub_channel_name, "s");
}

TEST_F(DataFilesTest, GameListIsReadFromTheContainerAndKeptWhenTheJsonIsWrong) {
  fs::create_directories(Host("Users/u/ZVX/ch/data"));
  const std::wstring file = root_.windowsPath(L"C:\\Users\\u\\ZVX\\ch\\data\\gameinfo.dat");
  // The fixture JSON is written inside a container, the form init expects.
  ASSERT_TRUE(DataFile(file).Write(zvxtest::ReadHostFile(ZVX_FIXTURES "/gameinfo.json"), true));

  Fresh<CGameDataMgr> games;
  ASSERT_TRUE(games.init(file));
  const std::vector<GameInfo> list = games.GetGameInfos();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].gameId, 1001);
  EXPECT_EQ(list[0].envId, "prod");
  EXPECT_EQ(list[0].appId, 5000000000);
  EXPECT_EQ(list[0].exeName, "Game.exe");
  EXPECT_EQ(list[0].installPath, "D:\\Games\\\xe6\xb8\xb8\xe6\x88\x8f");
  EXPECT_EQ(list[0].versionCode, 10203);
  EXPECT_EQ(list[0].version, "1.2.3");
  EXPECT_EQ(list[0].linkName, "Game");
  EXPECT_EQ(list[1].gameId, 1002);  // 1002.9 truncated
  EXPECT_EQ(list[1].envId, "");     // null keeps the default
  EXPECT_EQ(list[1].appId, 0);      // missing keeps the default
  EXPECT_EQ(list[1].exeName, "Other.exe");

  struct Case {
    const char* text;
    bool read;
  } cases[] = {
      {R"({"gameInfos_":[{"gameId":"1003"}]})", true},  // a string id: the list stays
      {R"({"gameInfos_":{"gameId":1003}})", true},
      {R"({"gameInfos_":[{"exeName":5}]})", true},
      {R"(not json)", true},
      {R"([1,2])", true},
      {R"({"gameInfos_":null})", true},
      // A number that does not fit a 64-bit field is of the wrong type too.
      {R"({"gameInfos_":[{"gameId":1e300}]})", true},
      {R"({"gameInfos_":[{"gameId":7,"appId":-1e300}]})", true},
      {R"({"gameInfos_":[{"versionCode":1234567890123456789012345}]})", true},
      {R"({"gameInfos_":[{"gameId":18446744073709551615}]})", true},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(DataFile(file).Write(k.text, true));
    EXPECT_EQ(games.init(file), k.read) << k.text;
    EXPECT_EQ(games.GetGameInfos().size(), 2u) << k.text;
  }
  // An empty array is a valid list and replaces the old one with nothing.
  ASSERT_TRUE(DataFile(file).Write(R"({"gameInfos_":[]})", true));
  EXPECT_TRUE(games.init(file));
  EXPECT_TRUE(games.GetGameInfos().empty());

  // Not a container, missing, no path: not read.
  ASSERT_TRUE(DataFile(file).Write(R"({"gameInfos_":[{"gameId":1}]})", false));
  EXPECT_FALSE(games.init(file));
  EXPECT_FALSE(games.init(root_.windowsPath(L"C:\\Users\\u\\ZVX\\ch\\data\\missing.dat")));
  EXPECT_FALSE(games.init(L""));
  // After the failed reads, the list is still the empty one loaded before them.
  EXPECT_TRUE(games.GetGameInfos().empty());
}

// A value nested far deeper than any document, beside the games, makes the file no JSON: read and cut down
// on a thread with Windows' default stack, nothing recurses through it. The list stays as it was, and the
// file is not rewritten.
TEST_F(DataFilesTest, AGameListNestedTooDeepIsNoJson) {
  fs::create_directories(Host("Users/u/ZVX/ch/data"));
  const std::wstring file = root_.windowsPath(L"C:\\Users\\u\\ZVX\\ch\\data\\gameinfo.dat");
  // A valid two-game list is loaded first, so the deep file is checked against a known earlier
  // state.
  ASSERT_TRUE(DataFile(file).Write(R"({"gameInfos_":[{"gameId":1},{"gameId":2}]})", true));
  Fresh<CGameDataMgr> games;
  ASSERT_TRUE(games.init(file));
  const std::string deep =
      R"({"gameInfos_":[{"gameId":7},{"gameId":8}],"deep":)" + zvxtest::NestedArrays(20000, "0") + "}";
  ASSERT_TRUE(DataFile(file).Write(deep, true));

  bool read = false;
  bool cut = true;
  ASSERT_TRUE(zvxtest::RunOnStack(zvxtest::kDefaultWindowsStack, [&] {
    read = games.init(file);
    // The keep list has the loaded list's length, so a false result here comes from the unusable
    // file and not from a length mismatch.
    cut = games.KeepGames({true, false});
  }));
  EXPECT_TRUE(read);
  const std::vector<GameInfo> list = games.GetGameInfos();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].gameId, 1);
  EXPECT_EQ(list[1].gameId, 2);
  EXPECT_FALSE(cut);
  // Byte for byte the deep text, so KeepGames left the file unwritten.
  EXPECT_EQ(Plain(file), deep);
}

TEST_F(DataFilesTest, GameListKeepsTheChosenEntriesAsTheyWere) {
  fs::create_directories(Host("Users/u/ZVX/ch/data"));
  const std::wstring file = root_.windowsPath(L"C:\\Users\\u\\ZVX\\ch\\data\\gameinfo.dat");
  // Unknown fields inside the entries and the top-level owner key must survive. KeepGames may only
  // drop whole entries from gameInfos_.
  const nlohmann::json original = {
      {"gameInfos_", nlohmann::json::parse(R"([{"gameId": 1, "linkName": "A", "extra": {"x": 1}},
                                                 {"gameId": 2, "linkName": "B"},
                                                 {"gameId": 3, "linkName": "C", "future": [1, 2]}])")},
      {"owner", "launcher"}};
  const struct {
    const char* what;
    std::vector<bool> keep;
    bool done;
    std::vector<int> left;  // the game ids in the file afterwards
  } cases[] = {
      {"the first and the last", {true, false, true}, true, {1, 3}},
      {"one", {false, true, false}, true, {2}},
      {"all", {true, true, true}, true, {1, 2, 3}},
      {"a list of another length leaves the file alone", {true, false}, false, {1, 2, 3}},
  };
  // keep works by position: keep[i] decides the i-th entry in the file. A list whose length
  // differs from the game count is refused, and the file stays unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the original file and a new manager, so no case sees what an earlier
    // one cut.
    ASSERT_TRUE(DataFile(file).Save(original));
    Fresh<CGameDataMgr> games;
    ASSERT_TRUE(games.init(file));
    EXPECT_EQ(games.KeepGames(c.keep), c.done);
    const nlohmann::json now = DataFile(file).Json();
    ASSERT_TRUE(now.is_object());
    EXPECT_EQ(now.at("owner"), "launcher");
    std::vector<int> ids;
    for (const auto& game : now.at("gameInfos_")) {
      ids.push_back(game.at("gameId").get<int>());
      // Every entry kept whole, fields this program does not know included.
      for (const auto& before : original.at("gameInfos_")) {
        if (before.at("gameId") == game.at("gameId")) {
          EXPECT_EQ(game, before);
        }
      }
    }
    EXPECT_EQ(ids, c.left);
    // Reading the rewritten file again gives the kept count, which shows it was saved as a
    // readable container.
    ASSERT_TRUE(games.init(file));
    EXPECT_EQ(games.GetGameInfos().size(), c.left.size());
  }
  Fresh<CGameDataMgr> unread;
  // A manager that has read no file refuses, even with an empty keep list.
  EXPECT_FALSE(unread.KeepGames({}));
}

TEST_F(DataFilesTest, SwitchFileBesideTheInstallerTurnsThePackageListServerOn) {
  if (!kExePathSettable) GTEST_SKIP() << kNoExePath;
  zvxtest::LogCapture log;
  zvxtest::SetEnv("ZVX_EXE_PATH", "C:\\Downloads\\ZVX_Setup.exe");
  // The switch file is looked for in the folder of the installer named by ZVX_EXE_PATH.
  const std::wstring file = GetExeDir() + L"\\envConfig.dat";
  EXPECT_EQ(file, L"C:\\Downloads\\envConfig.dat");

  Fresh<CBackDoorMgr> off;
  EXPECT_FALSE(off.Load(file));  // no file: off
  EXPECT_FALSE(off.Load(L""));
  EXPECT_FALSE(off.IsOn());

  struct Case {
    const char* text;
    bool loaded;
    bool on;
    int32_t sliceSize;
    const char* logged;  // an error record holding this, or null for none
  } cases[] = {
      {R"({"launcher_on":1,"domain":"https://pack.example.invalid","sliceSize":4})", true, true, 4, nullptr},
      {R"({"launcher_on":1.9,"domain":"https://pack.example.invalid"})", true, true, 0, nullptr},
      {R"({"launcher_on":1,"domain":""})", true, false, 0, nullptr},
      {R"({"launcher_on":2,"domain":"https://pack.example.invalid","sliceSize":true})", true, false, 1,
       nullptr},
      {R"({"launcher_on":"1","domain":"https://pack.example.invalid"})", false, false, 0, "launcher_on"},
      {R"({"launcher_on":true,"domain":"https://pack.example.invalid"})", false, false, 0, "launcher_on"},
      {R"({"launcher_on":1,"domain":5})", false, false, 0, "type must be string, but is number"},
      {R"({"launcher_on":1,"domain":"https://pack.example.invalid","sliceSize":"8"})", false, false, 0,
       "sliceSize"},
      {R"({"launcher_on":1e300,"domain":"https://pack.example.invalid"})", false, false, 0, "launcher_on"},
      {R"([{"launcher_on":1}])", true, false, 0, nullptr},
      {R"(launcher_on=1)", false, false, 0, nullptr},
      {"", false, false, 0, nullptr},
  };
  for (const auto& k : cases) {
    zvxtest::WriteHostFile(Host("Downloads/envConfig.dat"), k.text);
    // A new manager per case, so fields set by an earlier case cannot pass for this one's.
    Fresh<CBackDoorMgr> backDoor;
    log.Clear();
    EXPECT_EQ(backDoor.Load(file), k.loaded) << k.text;
    EXPECT_EQ(backDoor.IsOn(), k.on) << k.text;
    EXPECT_EQ(backDoor.sliceSize, k.sliceSize) << k.text;
    if (k.logged != nullptr) {
      EXPECT_TRUE(log.Has(timber::kError, k.logged)) << k.text;
    } else {
      // No logged text means no error record at all, not merely an unchecked one.
      EXPECT_EQ(log.Count(timber::kError), 0u) << k.text;
    }
  }

  Fresh<CBackDoorMgr> backDoor;
  zvxtest::WriteHostFile(Host("Downloads/envConfig.dat"),
                         R"({"launcher_on":1,"domain":"https://pack.example.invalid","status":"x",)"
                         R"("sliceThreadCount":3})");
  ASSERT_TRUE(backDoor.Load(file));
  // The list URL is the domain followed by the fixed API path and the channel as the channel_name
  // query value.
  EXPECT_EQ(backDoor.GetListUrl("ZVX_cn"),
            "https://pack.example.invalid/api/v2/launcherpack/list?channel_name=ZVX_cn");
  EXPECT_EQ(backDoor.status, "x");
  EXPECT_EQ(backDoor.sliceThreadCount, 3);
  // A later file of the wrong type changes nothing.
  zvxtest::WriteHostFile(Host("Downloads/envConfig.dat"), R"({"launcher_on":0,"status":7})");
  EXPECT_FALSE(backDoor.Load(file));
  EXPECT_TRUE(backDoor.IsOn());
}

// A switch file that a browser saved (a web page can have one put beside the installer in Downloads) carries
// the mark of the zone it came from; only one without a mark, or marked by the machine's own zones, switches.
TEST_F(DataFilesTest, ASwitchFileSavedFromTheWebIsIgnored) {
  zvxtest::LogCapture log;
  const std::wstring file = root_.windowsPath(L"C:\\Downloads\\envConfig.dat");
  const std::string path = Host("Downloads/envConfig.dat");
  const std::string on = R"({"launcher_on":1,"domain":"https://pack.example.invalid"})";
  const struct {
    const char* what;
    // ZoneId values follow the Windows URL zones: 0 local machine, 1 intranet, 2 trusted, 3
    // Internet, 4 restricted. Only 3 and 4 make the file be ignored. An unknown number or a
    // non-numeric id still lets the file switch.
    const char* mark;  // the Zone.Identifier text, or null for none
    bool on;
    const char* logged;  // a warning holding this, or null for none
  } cases[] = {
      {"no mark: placed by hand", nullptr, true, nullptr},
      {"the machine's own zone", "[ZoneTransfer]\r\nZoneId=0\r\n", true, nullptr},
      {"the intranet", "[ZoneTransfer]\r\nZoneId=1\r\n", true, nullptr},
      {"a trusted site", "[ZoneTransfer]\r\nZoneId=2\r\nHostUrl=https://trusted.example.invalid/\r\n", true,
       nullptr},
      {"the Internet", "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://page.example.invalid/envConfig.dat\r\n",
       false, "was saved from the Internet zone (ZoneId=3)"},
      {"a restricted site", "[ZoneTransfer]\r\nZoneId=4\r\n", false,
       "was saved from the Restricted zone (ZoneId=4)"},
      {"a zone of another kind", "[ZoneTransfer]\r\nZoneId=1000\r\n", true, nullptr},
      {"a mark that names no zone", "[ZoneTransfer]\r\nZoneId=three\r\n", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mark != nullptr && zvxtest::UnderWine()) continue;  // kWineNoStreams
    fs::remove(fs::u8path(path));                             // a new file, without the mark of the last case
    zvxtest::WriteHostFile(path, on);
    if (c.mark != nullptr) {
      // The mark goes into the file's Zone.Identifier stream, written after the content.
      ASSERT_TRUE(zvxtest::WriteZoneMark(file, c.mark));
    }
    Fresh<CBackDoorMgr> backDoor;
    log.Clear();
    EXPECT_EQ(backDoor.Load(file), c.on);
    EXPECT_EQ(backDoor.IsOn(), c.on);
    // An ignored file leaves the domain empty, as if no switch file had been there.
    EXPECT_EQ(backDoor.domain, c.on ? "https://pack.example.invalid" : "");
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Has(timber::kWarn, c.logged));
      // Two warnings: one naming the zone, and one naming the ignored file's full path.
      EXPECT_TRUE(log.Has(timber::kWarn, "envConfig.dat ignored: " + native::WideToUtf8(file)));
    } else {
      EXPECT_EQ(log.Count(timber::kWarn), 0u);
    }
  }
  // Under Wine the unmarked cases have run; reporting a skip shows that the marked ones did not.
  if (zvxtest::UnderWine()) GTEST_SKIP() << "the marked cases: " << zvxtest::kWineNoStreams;
}

TEST_F(DataFilesTest, PackageListComesInBothShapes) {
  // pack_size 123456789012 is above 32 bits, so it tests a 64-bit field.
  const std::string latest =
      R"({"download_url":"https://cdn.example.invalid/pack/ZVX_1.2.3.exe","pack_md5":"0123456789abcdef",)"
      R"("pack_size":123456789012,"version":"1.2.3","version_code":10203,"update_strategy":2})";
  struct Case {
    std::string text;
    bool fromSwitch;
    bool ok;
    int64_t versionCode;  // after parsing into a fresh manager
    const char* logged;
  } cases[] = {
      {R"({"latest_version":)" + latest + "}", false, true, 10203, nullptr},
      {R"({"latest_version":)" + latest + "}", true, true, 10203, nullptr},
      {R"({"code":0,"data":{"latest_version":)" + latest + "}}", true, true, 10203, nullptr},
      {R"({"code":0,"data":{"latest_version":)" + latest + "}}", false, false, -1, "parse failed."},
      {R"({"code":1,"latest_version":{"version_code":7}})", true, true, 7, nullptr},
      {R"({"code":0,"data":{}})", true, true, -1, nullptr},
      {R"({"code":"0","data":{"latest_version":{"version_code":7}}})", true, false, -1, "parse failed."},
      {R"({"latest_version":{"version_code":"10203","pack_size":1.5}})", false, true, -1, nullptr},
      {R"({"latest_version":"1.2.3"})", false, false, -1, "parse failed."},
      {R"({"code":0,"data":{"latest_version":[]}})", true, false, -1, "parse failed."},
      {R"([])", false, false, -1, "parse failed."},
      {R"(<html>)", false, false, -1, "jsonstr is null."},
  };
  zvxtest::LogCapture log;
  for (const auto& k : cases) {
    Fresh<CLauncherPackMgr> pack;
    log.Clear();
    EXPECT_EQ(pack.parse(k.text, k.fromSwitch), k.ok) << k.text;
    EXPECT_EQ(pack.version_code, k.versionCode) << k.text;
    // Every call logs the raw text at error level, whatever the outcome.
    EXPECT_TRUE(log.Has(timber::kError, "jsonData is [" + k.text + "].")) << k.text;
    if (k.logged != nullptr) {
      EXPECT_TRUE(log.Has(timber::kError, k.logged)) << k.text;
    }
  }

  Fresh<CLauncherPackMgr> pack;
  // The defaults before any list: pack_size 0, update_strategy 1, and version_code -1 as the table
  // above shows.
  EXPECT_EQ(pack.pack_size, 0);
  EXPECT_EQ(pack.update_strategy, 1);
  zvxtest::WriteHostFile(Host("Users/u/ZVX/ch/temp/launcherpack.json"),
                         R"({"code":0,"data":{"latest_version":)" + latest + "}}");
  // Init reads the file and parses it; true accepts the wrapped shape the file holds.
  ASSERT_TRUE(pack.Init(root_.windowsPath(L"C:\\Users\\u\\ZVX\\ch\\temp\\launcherpack.json"), true));
  EXPECT_EQ(pack.download_url, "https://cdn.example.invalid/pack/ZVX_1.2.3.exe");
  EXPECT_EQ(pack.pack_md5, "0123456789abcdef");
  EXPECT_EQ(pack.pack_size, 123456789012);
  EXPECT_EQ(pack.version, "1.2.3");
  EXPECT_EQ(pack.version_code, 10203);
  EXPECT_EQ(pack.update_strategy, 2);
  // A second list replaces only what it supplies.
  zvxtest::WriteHostFile(Host("Users/u/ZVX/ch/temp/launcherpack.json"),
                         R"({"latest_version":{"version":"2.0"}})");
  // The plain shape with only version replaces that field; version_code keeps 10203 from the first
  // list.
  ASSERT_TRUE(pack.Init(root_.windowsPath(L"C:\\Users\\u\\ZVX\\ch\\temp\\launcherpack.json"), false));
  EXPECT_EQ(pack.version, "2.0");
  EXPECT_EQ(pack.version_code, 10203);

  log.Clear();
  // Both failures return false and log a distinct error, so an empty path and a missing file can
  // be told apart in the log.
  EXPECT_FALSE(pack.Init(L"", false));
  EXPECT_TRUE(log.Has(timber::kError, "path is empty."));
  EXPECT_FALSE(pack.Init(root_.windowsPath(L"C:\\Users\\u\\ZVX\\ch\\temp\\missing.json"), false));
  EXPECT_TRUE(log.Has(timber::kError, "load file failed."));
}
}  // namespace
