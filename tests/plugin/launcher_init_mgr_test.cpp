// The start-up record: read from the skin that the build links into this test as the module resource
// "ZIPRES" / "IDR_ZIPRES", or from a skin folder of crafted entries; parsed; the agreement links.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "data_file.h"
#include "duilib/manager.h"
#include "duilib/resource.h"
#include "log_capture.h"
#include "native/native.h"
#include "plugin/LauncherInitMgr.h"
#include "pulib/FileUtils.h"
#include "temp_root.h"

namespace {
using Pairs = std::vector<std::pair<std::string, std::string>>;
using zvxtest::DataFile;

// A manager of its own for each case (the process-wide one is the singleton).
class InitMgr : public CLauncherInitMgr {};

class LauncherInitMgrTest : public zvxtest::RootTest {};

// This is the only case that reads the real skin. It leaves the zip resource type set for the
// process, which is why SkinFolderTest clears the skin before it switches to files.
TEST_F(LauncherInitMgrTest, LoadsTheStartUpDataOfTheEmbeddedSkin) {
  // What the application's resource step does: the zip from the module resource, then its resource list.
  HRSRC resource = FindResourceW(nullptr, L"IDR_ZIPRES", L"ZIPRES");
  // A null handle means the test executable holds no such resource; stopping here keeps a null out
  // of LoadResource and SizeofResource.
  ASSERT_NE(resource, nullptr);
  HGLOBAL loaded = LoadResource(nullptr, resource);
  const DWORD size = SizeofResource(nullptr, resource);
  // A zero size would hand DuiLib an empty archive, and every lookup below would then fail for a
  // reason unrelated to the start-up data.
  ASSERT_GT(size, 0u);
  // The type has to be set before the archive bytes and the resource list are loaded, so that
  // later lookups go to the archive rather than to a folder.
  DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_ZIPRESOURCE);
  // LockResource returns a pointer into the loaded module's image, so the archive bytes stay valid
  // for the process and are neither copied nor freed here.
  DuiLib::CPaintManagerUI::SetResourceZip(LockResource(loaded), size);
  // res.xml maps ids such as INIT_DAT to entries; without it Load has no entry to find.
  ASSERT_TRUE(DuiLib::CResourceManager::GetInstance()->LoadResource(L"res.xml"));

  // The capture starts before Load, so an error that Load logs is counted by the check at the end.
  zvxtest::LogCapture log;
  CLauncherInitMgr& mgr = CLauncherInitMgr::GetInstance();
  // Load reads the INIT_DAT entry through the resource manager and fills the fields compared
  // below.
  ASSERT_TRUE(mgr.Load());

  // The record is the skin's init.json, as it was wrapped at build time.
  const auto source = nlohmann::json::parse(zvxtest::ReadHostFile(ZVX_SKIN_INIT_JSON));
  EXPECT_EQ(mgr.channel_name, source.at("channel_name"));
  EXPECT_EQ(mgr.env, source.at("env"));
  EXPECT_EQ(mgr.region, source.at("region"));
  EXPECT_EQ(mgr.app_name, source.at("app_name"));
  EXPECT_EQ(mgr.local, source.at("local"));
  EXPECT_EQ(mgr.user_agreement, source.at("user_agreement"));
  EXPECT_EQ(mgr.privacy_agreement, source.at("privacy_agreement"));
  // Each object in language_list may hold several members. Each member becomes one pair, in the
  // order nlohmann iterates an object (ascending keys), which matches the order
  // ParsesTheRecordKeyByKey expects.
  Pairs languages;
  for (const auto& element : source.at("language_list"))
    for (const auto& member : element.items()) languages.emplace_back(member.key(), member.value());
  EXPECT_EQ(mgr.language_list, languages);
  // The fixed count catches a skin whose init.json gained or lost a language even when the parser
  // and the source agree with each other.
  EXPECT_EQ(mgr.language_list.size(), 20u);
  EXPECT_EQ(log.Count(timber::kError), 0u);

  // Every language offered has its file in the skin.
  for (const auto& language : mgr.language_list)
    EXPECT_NE(DuiLib::CResourceManager::GetInstance()->GetXmlPath(native::Utf8ToWide(language.first).c_str()),
              nullptr)
        << language.first;
}

// A skin folder whose resource list names the start-up data as the test wants it.
class SkinFolderTest : public zvxtest::RootTest {
 protected:
  // The steps run in this order: create the folder, drop any loaded archive, switch to file
  // resources, then point at the folder.
  void SetUp() override {
    std::filesystem::create_directories(root_.driveC() + "/skin");
    DuiLib::skin::Clear();  // a zip an earlier test loaded would be read before the folder
    DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_FILE);
    // This is the root's Windows form of C:\skin, so DuiLib reads entries from this test's own
    // drive folder.
    DuiLib::CPaintManagerUI::SetResourcePath(root_.windowsPath(L"C:\\skin").c_str());
  }
  // Resetting first means no id from an earlier list, including the embedded res.xml, survives
  // into the list given here as XML text.
  void UseList(const wchar_t* list) {
    DuiLib::CResourceManager::GetInstance()->ResetResourceMap();
    ASSERT_TRUE(DuiLib::CResourceManager::GetInstance()->LoadResource(list));
  }
};

// Each of the four cases must leave Load false with the defaults in place. The closing sound
// container then shows that the same folder and list can succeed, so each failure comes from the
// data.
TEST_F(SkinFolderTest, LoadFailsQuietlyAndKeepsTheDefaultsWithoutUsableData) {
  // Three of the cases use this list. The first case names the same path under another id, so the
  // lookup by INIT_DAT finds nothing.
  const std::wstring list = L"<Resource><FILE id=\"INIT_DAT\" path=\"init.dat\"/></Resource>";
  struct Case {
    const char* name;
    const wchar_t* list;
    const char* plain;      // written as is, when set
    const char* contained;  // written in a container, when set
    const char* logged;     // an error record holding this text, when set
  } cases[] = {
      {"no INIT_DAT in the list", L"<Resource><FILE id=\"OTHER\" path=\"init.dat\"/></Resource>", nullptr,
       R"({"env":"dev"})", nullptr},
      {"entry missing", list.c_str(), nullptr, nullptr, nullptr},
      {"entry not a container", list.c_str(), R"({"env":"dev"})", nullptr, "wrong magic"},
      {"container of no JSON", list.c_str(), nullptr, "env=dev", "init.dat data is null."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry is removed before each case so that the previous case's file cannot feed this one.
    // Removing a file that is absent is not an error.
    std::filesystem::remove(root_.driveC() + "/skin/init.dat");
    if (c.plain) zvxtest::WriteHostFile(root_.driveC() + "/skin/init.dat", c.plain);
    if (c.contained) {
      ASSERT_TRUE(DataFile(root_.windowsPath(L"C:\\skin\\init.dat")).Write(c.contained, true));
    }
    // The list is reloaded for each case, so the first case's OTHER list does not carry into the
    // next one.
    UseList(c.list);
    // A new capture for each case keeps the error counts from adding up across cases.
    zvxtest::LogCapture log;
    // A fresh manager per case means the defaults checked are the constructor's, untouched by any
    // earlier Load.
    InitMgr mgr;
    EXPECT_FALSE(mgr.Load());
    EXPECT_EQ(mgr.env, "prod");
    EXPECT_EQ(mgr.region, "quenmoor");
    EXPECT_TRUE(mgr.channel_name.empty() && mgr.app_name.empty() && mgr.local.empty());
    EXPECT_TRUE(mgr.language_list.empty());
    // Only the last two cases log an error: a plain file fails the container check, and a
    // container without JSON fails parsing. A missing id or entry logs none.
    if (c.logged) {
      EXPECT_TRUE(log.Has(timber::kError, c.logged)) << c.logged;
    } else {
      EXPECT_EQ(log.Count(timber::kError), 0u);
    }
  }

  // The same entry as a sound container is read.
  ASSERT_TRUE(
      DataFile(root_.windowsPath(L"C:\\skin\\init.dat")).Write(R"({"env":"dev","language_list":[]})", true));
  UseList(list.c_str());
  InitMgr mgr;
  // An empty language_list is accepted here, and env replaces its default once the entry is a
  // sound container.
  EXPECT_TRUE(mgr.Load());
  EXPECT_EQ(mgr.env, "dev");
}

// parse is given the text directly, skipping the file and the container. Each case checks the
// return value, three fields, the language pairs and the error log.
TEST_F(LauncherInitMgrTest, ParsesTheRecordKeyByKey) {
  struct Case {
    const char* name;
    const char* text;
    bool result;
    const char* env;
    const char* region;
    const char* channel;
    Pairs languages;
    const char* logged;  // an error record holding this text, when set
  } cases[] = {
      {"defaults kept",
       R"({"channel_name":"c1","app_name":"A","language_list":[]})",
       true,
       "prod",
       "quenmoor",
       "c1",
       {},
       nullptr},
      {"every key",
       R"({"env":"uat","region":"global","channel_name":"c2","language_list":[{"en":"English"}]})",
       true,
       "uat",
       "global",
       "c2",
       {{"en", "English"}},
       nullptr},
      {"members in ascending key order",
       R"({"language_list":[{"zh_CN":"中文","de":"Deutsch"},{"en":"English"}]})",
       true,
       "prod",
       "quenmoor",
       "",
       {{"de", "Deutsch"}, {"zh_CN", "中文"}, {"en", "English"}},
       nullptr},
      {"an array reads no key",
       R"([{"env":"dev"}])",
       true,
       "prod",
       "quenmoor",
       "",
       {},
       "language_list is invalid."},
      {"no language list", R"({"env":"dev"})", true, "dev", "quenmoor", "", {}, "language_list is invalid."},
      {"language list not an array",
       R"({"language_list":{"en":"English"}})",
       true,
       "prod",
       "quenmoor",
       "",
       {},
       "language_list is invalid."},
      {"values of other types are skipped",
       R"({"env":5,"region":null,"channel_name":["x"],"language_list":[{"en":1,"de":"Deutsch"},"fr",null]})",
       true,
       "prod",
       "quenmoor",
       "",
       {{"de", "Deutsch"}},
       nullptr},
      {"not JSON", "channel_name=c", false, "prod", "quenmoor", "", {}, "init.dat data is null."},
      {"JSON null", "null", false, "prod", "quenmoor", "", {}, "init.dat data is null."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvxtest::LogCapture log;
    InitMgr mgr;
    // In these cases false comes only from text that does not parse and from JSON null. A
    // top-level array still returns true, reads no key and logs only the missing list.
    EXPECT_EQ(mgr.parse(c.text), c.result);
    EXPECT_EQ(mgr.env, c.env);
    EXPECT_EQ(mgr.region, c.region);
    EXPECT_EQ(mgr.channel_name, c.channel);
    // Values of other types are dropped one at a time. For example, {"en":1,"de":"Deutsch"} yields
    // only de, and elements that are not objects, such as "fr" or null, are skipped without an
    // error.
    EXPECT_EQ(mgr.language_list, c.languages);
    // The cases log an error only for a missing or non-array language_list, or for text that is
    // unparsable or null.
    if (c.logged) {
      EXPECT_TRUE(log.Has(timber::kError, c.logged)) << c.logged;
    } else {
      EXPECT_EQ(log.Count(timber::kError), 0u);
    }
  }
}

// The region and the country decide whether a locale is appended to the base links and which one.
// Per the expectations, the separator follows the base: "?" for the plain terms link and "&" for
// the privacy link, which already has a query.
TEST_F(LauncherInitMgrTest, AgreementLinksFollowTheRegionAndTheUsersCountry) {
  const std::string terms = "https://legal.example.test/terms";
  const std::string privacy = "https://legal.example.test/privacy?v=2";
  struct Case {
    const char* region;
    const char* country;
    std::string terms;
    std::string privacy;
  } cases[] = {
      {"cn", "KR", terms, privacy},
      {"global", "", terms, privacy},
      {"global", "KR", terms + "?locale=ko", privacy + "&locale=ko"},
      {"global", "JP", terms + "?locale=ja", privacy + "&locale=ja"},
      {"global", "DE", terms + "?locale=en", privacy + "&locale=en"},
      {"global", "kr", terms + "?locale=en", privacy + "&locale=en"},
      {"global", "TW", terms + "?locale=en", privacy + "&locale=en"},
      {"quenmoor", "KR", terms + "?locale=ko", privacy + "&locale=ko"},
      {"quenmoor", "TW", "https://tw-agreement.qxjgames.com/termofservice.html",
       "https://tw-agreement.qxjgames.com/privacy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.region) + " / " + c.country);
    InitMgr mgr;
    // The fields are set directly rather than through Load, so each case controls the region and
    // both base links.
    mgr.region = c.region;
    mgr.user_agreement = terms;
    mgr.privacy_agreement = privacy;
    // The country is compared as given: "kr" falls to the en locale like any unlisted code. Region
    // cn and an empty country both leave the links unchanged.
    mgr.SetCountryCode(c.country);
    EXPECT_EQ(mgr.GetTermsUrl(), c.terms);
    EXPECT_EQ(mgr.GetPrivacyUrl(), c.privacy);
  }

  InitMgr mgr;
  mgr.region = "global";
  mgr.user_agreement = terms;
  mgr.SetCountryCode("JP");
  // An empty code does not replace JP, so the terms link keeps ?locale=ja.
  mgr.SetCountryCode("");
  EXPECT_EQ(mgr.GetTermsUrl(), terms + "?locale=ja") << "an empty code keeps the previous one";
}

// The path is compared as exact text, so the separators and the relative folders must match what
// GetFilePath joins onto the executable's directory.
TEST_F(LauncherInitMgrTest, FilePathIsBesideTheExecutable) {
  InitMgr mgr;
  EXPECT_EQ(mgr.GetFilePath(), GetExeDir() + L"\\resource\\data\\init.dat");
}
}  // namespace
