// The mark of origin of a saved file: its text, and the stream read from real files under a private root.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "pulib/ZoneMark.h"
#include "temp_root.h"

namespace {
using PULIB::kNoZoneMark;
using PULIB::kUnreadableZoneMark;

// The text as UTF-16LE with its BOM (ASCII only).
std::string Utf16(const std::string& ascii) {
  // The FF FE byte order mark comes first and each character is followed by a zero byte, so "Z"
  // becomes "Z\0".
  std::string out = "\xff\xfe";
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST(ZoneMarkText, TheFirstZoneIdOfTheZoneTransferSectionNamesTheZone) {
  // Together the cases show the parser ignores case and spaces around the section name, key and
  // value, skips a UTF-8 BOM, comment lines and other keys, reads only the first ZoneId inside
  // [ZoneTransfer], and accepts only unsigned decimal digits, refusing signs, hex, a trailing
  // comment and a value as long as 99999999999.
  const struct {
    std::string text;
    int zone;
  } cases[] = {
      {zvxtest::ZoneMarkText(3), 3},
      {"[ZoneTransfer]\nZoneId=4\n", 4},
      {"[ZoneTransfer]\r\nZoneId=0", 0},
      {"  [ zonetransfer ]  \r\n  zoneid  =  2  \r\n", 2},
      {"\xef\xbb\xbf[ZoneTransfer]\r\nZoneId=3\r\n", 3},
      {"; saved by a browser\r\n\r\n[ZoneTransfer]\r\n; the "
       "zone\r\nHostUrl=http://a/b?ZoneId=0\r\nZoneId=3\r\n",
       3},
      {"[Other]\r\nZoneId=0\r\n[ZoneTransfer]\r\nZoneId=3\r\n", 3},
      {"[ZoneTransfer]\r\nZoneId=3\r\nZoneId=0\r\n", 3},
      {"[ZoneTransfer]\r\nZoneId=1000\r\n", 1000},
      {Utf16("[ZoneTransfer]\r\nZoneId=4\r\n"), 4},
      {Utf16("[ZoneTransfer]\r\nZoneId=1"), 1},
      // Marks that name no zone.
      {"", kUnreadableZoneMark},
      {"ZoneId=0\r\n", kUnreadableZoneMark},
      {"[ZoneTransfer]\r\nHostUrl=http://a/\r\n", kUnreadableZoneMark},
      {"[ZoneTransfer]\r\n[Other]\r\nZoneId=0\r\n", kUnreadableZoneMark},
      {"[ZoneTransfer]\r\nZoneId=\r\n", kUnreadableZoneMark},
      {"[ZoneTransfer]\r\nZoneId=-1\r\n", kUnreadableZoneMark},
      {"[ZoneTransfer]\r\nZoneId=+0\r\n", kUnreadableZoneMark},
      {"[ZoneTransfer]\r\nZoneId=3 ; Internet\r\n", kUnreadableZoneMark},
      {"[ZoneTransfer]\r\nZoneId=0x0\r\n", kUnreadableZoneMark},
      {"[ZoneTransfer]\r\nZoneId=99999999999\r\n", kUnreadableZoneMark},
      {"[ZoneTransfer]\r\nZone Id=0\r\n", kUnreadableZoneMark},
      {std::string("[ZoneTransfer]\r\nZoneId=") + '\0' + "\r\n", kUnreadableZoneMark},
      {Utf16("[ZoneTransfer]\r\nZoneId=3").substr(0, 49), kUnreadableZoneMark},
      {"\xff\xfe[ZoneTransfer]\r\nZoneId=0\r\n", kUnreadableZoneMark},  // UTF-16 by its BOM, but not
  };
  // The truncated UTF-16 case cuts the 50-byte encoding (2 BOM bytes plus 24 two-byte characters)
  // to 49, leaving an odd byte count that is refused.
  for (const auto& c : cases) {
    EXPECT_EQ(PULIB::ParseZoneMark(c.text), c.zone) << c.text;
  }
}

// Both sentinels and an unknown number such as 1000 give false, so a caller can pass any
// ReadZoneMark result without checking it first.
TEST(ZoneMarkText, OnlyTheInternetAndRestrictedZonesMarkAFileAsSavedFromTheWeb) {
  const struct {
    int zone;
    bool fromInternet;
  } cases[] = {{kNoZoneMark, false}, {0, false},    {1, false},
               {2, false},           {3, true},     {4, true},
               {5, false},           {1000, false}, {kUnreadableZoneMark, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(PULIB::IsMarkedFromInternet(c.zone), c.fromInternet) << c.zone;
  }
}

// The fixture supplies root_, through which each case builds its host and Windows-form paths.
class ZoneMarkFile : public zvxtest::RootTest {};

TEST_F(ZoneMarkFile, TheStreamBesideTheFileIsRead) {
  const std::wstring file = root_.windowsPath(L"C:\\Downloads\\envConfig.dat");
  zvxtest::WriteHostFile(root_.driveC() + "/Downloads/envConfig.dat", "{}");
  // A file without a stream, a missing file, a missing directory and an empty path all give
  // kNoZoneMark; kUnreadableZoneMark is left for a stream that exists but names no zone, such as
  // an empty one.
  EXPECT_EQ(PULIB::ReadZoneMark(file), kNoZoneMark);
  EXPECT_EQ(PULIB::ReadZoneMark(root_.windowsPath(L"C:\\Downloads\\missing.dat")), kNoZoneMark);
  EXPECT_EQ(PULIB::ReadZoneMark(root_.windowsPath(L"C:\\Missing\\envConfig.dat")), kNoZoneMark);
  EXPECT_EQ(PULIB::ReadZoneMark(L""), kNoZoneMark);
  // Everything below writes a second stream beside the file, so it is skipped under Wine.
  if (zvxtest::UnderWine()) GTEST_SKIP() << zvxtest::kWineNoStreams;

  const struct {
    std::string text;
    int zone;
  } cases[] = {
      {zvxtest::ZoneMarkText(3), 3},
      {zvxtest::ZoneMarkText(4), 4},
      {zvxtest::ZoneMarkText(0), 0},
      {"\xef\xbb\xbf[zonetransfer]\nzoneid = 2\n", 2},
      {"[ZoneTransfer]\r\nHostUrl=about:internet\r\n", kUnreadableZoneMark},
      {"", kUnreadableZoneMark},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same stream, and GetLastError is printed if the write fails.
    ASSERT_TRUE(zvxtest::WriteZoneMark(file, c.text)) << GetLastError();
    EXPECT_EQ(PULIB::ReadZoneMark(file), c.zone) << c.text;
  }
  // The mark is read whatever form the caller gives the path in.
  ASSERT_TRUE(zvxtest::WriteZoneMark(file, zvxtest::ZoneMarkText(3)));
  // Upper case, a "." segment and an "x\.." pair all resolve back to the same file.
  std::wstring spelled = root_.windowsPath(L"C:\\DOWNLOADS\\.\\x\\..\\ENVCONFIG.DAT");
  EXPECT_EQ(PULIB::ReadZoneMark(spelled), 3);
}

}  // namespace
