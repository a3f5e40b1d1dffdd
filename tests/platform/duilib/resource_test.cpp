#include <gtest/gtest.h>

#include "duilib/duilib.h"
#include "temp_root.h"
#include "test_skin.h"
#include "win32/codec.h"

namespace {
using DuiLib::CResourceManager;

class SkinTest : public zvxtest::RootTest {
 protected:
  ~SkinTest() override { DuiLib::CPaintManagerUI::Term(); }
  CResourceManager* rm = CResourceManager::GetInstance();
};

std::string Read(CResourceManager* rm, LPCTSTR path, BOOL* ok = nullptr) {
  DWORD size = 12345;
  std::unique_ptr<BYTE[]> buffer;
  BOOL result = rm->GetResource(path, nullptr, size, buffer);
  if (ok) *ok = result;
  if (!buffer) return std::string();
  EXPECT_EQ(buffer[size], 0) << "terminated past its end";
  return std::string(reinterpret_cast<const char*>(buffer.get()), size);
}

// The resource list and entries read from a zip held in memory, then from a folder.
TEST_F(SkinTest, ResourceListAndEntriesFromZipInMemoryAndFromFolder) {
  std::vector<unsigned char> zip = duitest::MakeSkinZip();
  ASSERT_FALSE(zip.empty());
  DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_ZIPRESOURCE);
  DuiLib::CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size()));
  zip.assign(zip.size(), 0);  // the toolkit keeps its own copy

  ASSERT_EQ(rm->LoadResource(L"res.xml"), TRUE);
  struct Case {
    const wchar_t* id;
    const wchar_t* path;  // null: unknown
  } cases[] = {
      {L"XML_TEST", L"xml/test.xml"},  // the first definition wins
      {L"XML_BOX", L"xml/box.xml"},
      {L"INIT_DAT", L"init.dat"},  // nested elements are listed too
      {L"en", L"lang/en.js"},
      {L"IMG_BG", nullptr},  // images are in the image map
      {L"de", nullptr},
  };
  for (const Case& c : cases) {
    LPCTSTR path = rm->GetXmlPath(c.id);
    if (c.path)
      EXPECT_STREQ(path, c.path) << win32::WideToUtf8(c.id);
    else
      EXPECT_EQ(path, nullptr) << win32::WideToUtf8(c.id);
  }
  EXPECT_STREQ(rm->GetImagePath(L"IMG_BG"), L"img/bg.png");
  EXPECT_EQ(rm->GetImagePath(L"XML_TEST"), nullptr);

  EXPECT_EQ(Read(rm, L"init.dat"), "\x01\x02start-up");
  EXPECT_EQ(Read(rm, L"LANG\\EN.JS").substr(0, 3), "{\n ") << "backslashes and letter case as on Windows";
  BOOL ok = TRUE;
  EXPECT_EQ(Read(rm, L"lang/de.js", &ok), "");
  EXPECT_EQ(ok, FALSE);
  DWORD size = 7;
  std::unique_ptr<BYTE[]> buffer;
  EXPECT_EQ(rm->GetResource(DuiLib::STRINGorID(110u), nullptr, size, buffer), TRUE)
      << "a numeric id reads nothing";
  EXPECT_EQ(size, 0u);

  // The same skin as a folder; a zip in memory takes precedence while there is one.
  duitest::WriteSkinFolder(root_.driveC() + "/skin");
  zvxtest::WriteHostFile(root_.driveC() + "/skin/only-in-folder.txt", "folder");
  DuiLib::CPaintManagerUI::SetResourcePath(L"C:\\skin");
  EXPECT_EQ(Read(rm, L"only-in-folder.txt"), "");
  DuiLib::CPaintManagerUI::Term();
  EXPECT_EQ(rm->GetXmlPath(L"XML_TEST"), nullptr);
  DuiLib::CPaintManagerUI::SetResourcePath(L"C:\\skin");
  EXPECT_EQ(Read(rm, L"only-in-folder.txt"), "folder");
  ASSERT_EQ(rm->LoadResource(L"res.xml"), TRUE);
  EXPECT_STREQ(rm->GetXmlPath(L"XML_BOX"), L"xml/box.xml");
}

TEST_F(SkinTest, ResourceListFromTextAndFailures) {
  EXPECT_EQ(rm->LoadResource(L"<Resource><XML id='A' path='a.xml'/><Image id='I' path='i.png'/></Resource>"),
            TRUE);
  EXPECT_STREQ(rm->GetXmlPath(L"A"), L"a.xml");
  EXPECT_STREQ(rm->GetImagePath(L"I"), L"i.png");
  EXPECT_EQ(rm->LoadResource(L"res.xml"), FALSE) << "no skin";
  EXPECT_EQ(rm->LoadResource(L"<Resource><unclosed></Resource>"), FALSE);
  EXPECT_EQ(rm->LoadResource(L""), FALSE);
  std::vector<unsigned char> notZip = {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'};
  DuiLib::CPaintManagerUI::SetResourceZip(notZip.data(), static_cast<unsigned>(notZip.size()));
  EXPECT_FALSE(DuiLib::skin::HasSkin());
}

TEST_F(SkinTest, LanguageTextsAndKeysThatStandForThemselves) {
  ASSERT_EQ(rm->LoadLanguage(duitest::kLanguage), TRUE);
  struct Case {
    const wchar_t* key;
    const wchar_t* text;
  } cases[] = {
      {L"KEY_OK", L"Confirm"},
      {L"KEY_STATUS", L"Required space：%s"},       // full-width punctuation survives
      {L"KEY_PERCENT", L"100% done, %d%% and %s"},  // never used as a format
      {L"KEY_CJK", L"安装"},
      {L"KEY_EMPTY", L"KEY_EMPTY"},              // an empty text shows the key
      {L"KEY_NUMBER", L"KEY_NUMBER"},            // so does a number
      {L"KEY_OBJECT", L"KEY_OBJECT"},            // and an object
      {L"UNINSTALL_TITLE", L"UNINSTALL_TITLE"},  // a missing key stands for itself
      {L"Plain caption 50%", L"Plain caption 50%"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(rm->GetText(c.key), c.text) << win32::WideToUtf8(c.key);
  EXPECT_EQ(rm->GetText(nullptr), L"");

  // A file that is no JSON changes nothing and still answers 1; a second file replaces what it holds.
  EXPECT_EQ(rm->LoadLanguage("{ not json"), TRUE);
  EXPECT_EQ(rm->LoadLanguage("[\"an\", \"array\"]"), TRUE);
  // Nor does one nested deeper than the reader allows, which it refuses by throwing.
  const std::string deep =
      R"({"KEY_OK": "Deep", "nested": )" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_EQ(rm->LoadLanguage(deep.c_str()), TRUE);
  EXPECT_EQ(rm->GetText(L"KEY_OK"), L"Confirm");
  EXPECT_EQ(rm->LoadLanguage(u8R"({"KEY_OK": "Bestätigen", "KEY_NEW": "Neu"})"), TRUE);
  EXPECT_EQ(rm->GetText(L"KEY_OK"), L"Bestätigen");
  EXPECT_EQ(rm->GetText(L"KEY_NEW"), L"Neu");
  EXPECT_EQ(rm->GetText(L"KEY_CANCEL"), L"Cancel");

  // A control shows and answers the text of its key.
  DuiLib::CLabelUI label;
  label.SetText(L"KEY_PERCENT");
  EXPECT_EQ(label.GetText(), L"100% done, %d%% and %s");
  EXPECT_EQ(label.GetTextKey(), L"KEY_PERCENT");
  label.SetToolTip(L"KEY_NEW");
  EXPECT_EQ(label.GetToolTip(), L"Neu");
}
}  // namespace
