// Language texts: loaded from the skin's language files, a text that is no key stands for itself, and a
// text is never a printf format.
#include <gtest/gtest.h>

#include "temp_root.h"
#include "ui/LanguageText.h"
#include "ui_test_support.h"

namespace {
class LanguageTextTest : public zvxtest::RootTest {
 protected:
  void SetUp() override { uitest::UseEmbeddedSkin(); }
  void TearDown() override { DuiLib::CPaintManagerUI::Term(); }
};

TEST_F(LanguageTextTest, PlaceholdersAreFilledLiterallyAndEveryOtherPercentStays) {
  const struct {
    const wchar_t* text;
    std::vector<std::wstring> values;
    const wchar_t* expected;
  } cases[] = {
      {L"Required space：%s", {L"1.5GB"}, L"Required space：1.5GB"},
      {L"Are you sure you want to uninstall %s?",
       {L"Launcher"},
       L"Are you sure you want to uninstall Launcher?"},
      {L"100% sure %d %n %x %%", {L"v"}, L"100% sure %d %n %x %%"},
      {L"%s and %s", {L"a"}, L"a and %s"},
      {L"%s", {L"%s %n %d"}, L"%s %n %d"},
      {L"no placeholder", {L"unused"}, L"no placeholder"},
      {L"%s%s%", {L"1", L"2"}, L"12%"},
      {L"%", {}, L"%"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillLangText(c.text, c.values), c.expected);
}

TEST_F(LanguageTextTest, TextsComeFromTheChosenLanguageFile) {
  EXPECT_FALSE(LoadLanguageTexts(L"xx"));
  EXPECT_EQ(GetLangText(L"INSTALL_MSGBOX_CANCEL"), L"INSTALL_MSGBOX_CANCEL");
  ASSERT_TRUE(LoadLanguageTexts(L"en"));
  EXPECT_EQ(GetLangText(L"INSTALL_MSGBOX_CANCEL"), L"Cancel");
  EXPECT_EQ(FormatLangText(L"INSTALL_CUSTOM_DISK_REQUIRE", {L"2 GB"}), L"Required space：2 GB");
  ASSERT_TRUE(LoadLanguageTexts(L"de"));
  EXPECT_EQ(GetLangText(L"INSTALL_MSGBOX_CANCEL"), L"Abbrechen");
  EXPECT_EQ(FormatLangText(L"UNINSTALL_TITLE", {L"ZVX"}), L"Möchtest du ZVX wirklich deinstallieren?");
  // A text that is no key stands for itself, and so does its "formatting".
  EXPECT_EQ(FormatLangText(L"NO_SUCH_KEY %s 100% %d", {L"x"}), L"NO_SUCH_KEY x 100% %d");
}
}  // namespace
