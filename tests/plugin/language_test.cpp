// Start-up's skin and language steps: the skin archive from the module resource (the build links the
// plug-in's skin into this test as "ZIPRES" / "IDR_ZIPRES"), the start-up data read from its "init.dat", the
// UI language chosen from the registry, the Windows UI language and the start-up data, and its texts loaded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "duilib/resource.h"
#include "native/native.h"
#include "plugin/LauncherApp.h"
#include "plugin/LauncherInitMgr.h"
#include "pulib/SysUtils.h"
#include "temp_root.h"

namespace {
using Pairs = std::vector<std::pair<std::string, std::string>>;

const wchar_t kChannel[] = L"chan";
const wchar_t kLanguageKey[] = L"SOFTWARE\\Microsoft\\corvane\\chan";

// The text of a key in a language file of the skin's sources.
std::wstring SourceText(const std::string& language, const std::string& key) {
  const auto file = nlohmann::json::parse(zvxtest::ReadHostFile(ZVX_SKIN_DIR "/lang/" + language + ".js"));
  return native::Utf8ToWide(file.at(key).get<std::string>());
}

void SetStoredLanguage(const std::optional<std::wstring>& language) {
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  if (language) {
    ASSERT_EQ(registry.WriteString(kLanguageKey, L"lang", *language, REG_SZ, KEY_WOW64_64KEY), ERROR_SUCCESS);
  } else {
    registry.Delete(kLanguageKey, L"lang", false, KEY_WOW64_64KEY);
  }
}

void SetUiLanguage(const std::string& locale) {
  ASSERT_TRUE(zvxtest::SetMachine("{\"ui_language\": \"" + locale + "\"}"));
}

void Init(CLauncherApp& app) {
  app.Init(kChannel, L"1.0.0", 100, L"Title", 0, L"gid", L"1001", L"sub", L"prod", L"");
}

class StartUpLanguageTest : public zvxtest::RootTest {};

// The cases that set the system's UI language.
class UiLanguageTest : public StartUpLanguageTest {
 protected:
  void SetUp() override {
    if (!zvxtest::SetMachine("{}")) GTEST_SKIP() << zvxtest::kNoMachineRecord;
  }
};

TEST_F(UiLanguageTest, StartUpReadsTheEmbeddedSkinChoosesTheLanguageAndLoadsItsTexts) {
  const struct {
    std::optional<std::wstring> stored;
    const char* uiLanguage;
    const char* expected;
  } cases[] = {
      {std::nullopt, "de_DE", "de"},                             // offered by the start-up data
      {std::nullopt, "zh_TW", "zh_TW"}, {L"ko", "de_DE", "ko"},  // the stored language comes first
      {std::nullopt, "nl_NL", "en"},  // no code for Dutch: the start-up data's "local"
      {L"ja", "nl_NL", "ja"},
  };
  CLauncherApp& app = CLauncherApp::GetInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uiLanguage);
    SetStoredLanguage(c.stored);
    SetUiLanguage(c.uiLanguage);
    Init(app);
    // The start-up data came from the skin's init.dat.
    const auto source = nlohmann::json::parse(zvxtest::ReadHostFile(ZVX_SKIN_DIR "/init.json"));
    EXPECT_EQ(CLauncherInitMgr::GetInstance().app_name, source.at("app_name"));
    EXPECT_EQ(CLauncherInitMgr::GetInstance().local, "en");
    EXPECT_EQ(app.GetLanguage(), c.expected);
    for (const char* key : {"INSTALL_MSGBOX_CANCEL", "UNINSTALL_TITLE", "LAUNCHER_APP_NAME"})
      EXPECT_EQ(app.GetText(native::Utf8ToWide(key)), SourceText(c.expected, key)) << key;
    // A text that is no key stands for itself, "%" and all.
    EXPECT_EQ(app.GetText(L"50% %s done"), L"50% %s done");
  }
  app.StopLauncher();
}

TEST_F(UiLanguageTest, TheChoiceFollowsTheRegistryTheUiLanguageAndTheStartUpData) {
  const Pairs offered = {{"en", "English"}, {"fr", "Français"}, {"de", "Deutsch"}};
  const Pairs notGerman = {{"en", "English"}, {"fr", "Français"}};
  const struct {
    std::optional<std::wstring> stored;
    const char* uiLanguage;
    Pairs list;
    const char* local;
    bool skinHasGerman;
    const wchar_t* expected;
  } cases[] = {
      {L"ja", "de_DE", offered, "fr", true, L"ja"},
      {L"", "de_DE", offered, "fr", true, L"de"},  // an empty stored value does not count
      {std::nullopt, "de_DE", offered, "fr", true, L"de"},
      {std::nullopt, "de_DE", notGerman, "fr", true, L"fr"},
      {std::nullopt, "de_DE", notGerman, "", true, L"zh_CN"},
      // An empty list: the language is taken when the skin has its file.
      {std::nullopt, "de_DE", {}, "fr", true, L"de"},
      {std::nullopt, "de_DE", {}, "fr", false, L"fr"},
      {std::nullopt, "nl_NL", {}, "fr", true, L"fr"},
      {std::nullopt, "nl_NL", {}, "", true, L"zh_CN"},
      // Codes compare exactly: "pt_BR" is offered as "pt_br" only.
      {std::nullopt, "pt_BR", {{"pt_br", "Português"}}, "en", true, L"en"},
  };
  CLauncherApp& app = CLauncherApp::GetInstance();
  CLauncherInitMgr& init = CLauncherInitMgr::GetInstance();
  DuiLib::CResourceManager* resources = DuiLib::CResourceManager::GetInstance();
  Init(app);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uiLanguage) + " local " + c.local);
    SetStoredLanguage(c.stored);
    SetUiLanguage(c.uiLanguage);
    init.language_list = c.list;
    init.local = c.local;
    resources->ResetResourceMap();
    ASSERT_TRUE(resources->LoadResource(c.skinHasGerman
                                            ? L"<Resource><LANG id=\"de\" path=\"lang/de.js\"/></Resource>"
                                            : L"<Resource><LANG id=\"en\" path=\"lang/en.js\"/></Resource>"));
    app.InitLanguage();
    EXPECT_EQ(native::Utf8ToWide(app.GetLanguage()), c.expected);
  }
  app.StopLauncher();
}

TEST_F(StartUpLanguageTest, TheChosenLanguageIsStoredForTheChannel) {
  CLauncherApp& app = CLauncherApp::GetInstance();
  SetStoredLanguage(L"vi");
  Init(app);
  ASSERT_EQ(app.GetLanguage(), "vi");
  SetStoredLanguage(std::nullopt);
  app.SaveLanguage();
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  std::wstring stored;
  DWORD type = 0;
  EXPECT_EQ(registry.ReadString(kLanguageKey, L"lang", stored, type, KEY_READ | KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  EXPECT_EQ(stored, L"vi");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  app.StopLauncher();
}
}  // namespace
