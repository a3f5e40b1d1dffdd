/*
 * Covers the install GUID lookup. ReadInstallGuid tries the current per-user key, then the older
 * per-user key, then the machine GUID, and makes a new upper-case GUID when all three are missing
 * or empty. Whatever it finds is written to the current key and kept in a process cache that
 * GetCachedInstallGuid exposes, and that cache answers later calls. ReadLegacyInstallGuid reads
 * only the older key. The fixture works on the machine's real registry, so it saves MachineGuid
 * first and puts it back afterwards.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

#include "native/native.h"
#include "plugin/track/InstallGuid.h"
#include "pulib/SysUtils.h"
#include "temp_root.h"

namespace {
// This is the only place the lookup writes.
const wchar_t* const kCurrentKey = L"SOFTWARE\\Microsoft\\corvane\\ZVX";
// This place is read as the second choice but never written.
const wchar_t* const kLegacyKey = L"SOFTWARE\\Microsoft\\corvane";
// The machine GUID is the last stored value tried before a new GUID is made.
const wchar_t* const kMachineKey = L"SOFTWARE\\Microsoft\\Cryptography";

// A fresh registry object is made per call with its root set. Each caller passes KEY_WOW64_64KEY
// itself so that every read and write uses the same 64-bit view.
PULIB::CRegistry Root(HKEY root) {
  PULIB::CRegistry registry;
  registry.SetRootKey(root);
  return registry;
}

class InstallGuidTest : public zvxtest::RootTest {
 protected:
  // On Windows the registry is the machine's own, not the root's: each case starts without the install
  // GUID's values and gives the machine's GUID back.
  void SetUp() override {
    // The cache is cleared first, because a cached value would answer ReadInstallGuid without
    // touching the registry.
    GetCachedInstallGuid().clear();
    // The value is saved before any case overwrites it; Get returns "<missing>" when the value is
    // absent.
    machineGuid_ = Get(HKEY_LOCAL_MACHINE, kMachineKey, L"MachineGuid");
    ClearInstallGuid();
  }
  void TearDown() override {
    GetCachedInstallGuid().clear();
    ClearInstallGuid();
    // A saved "<missing>" becomes a delete, so a machine that had no value is left without one.
    Put(HKEY_LOCAL_MACHINE, kMachineKey, L"MachineGuid",
        machineGuid_ == L"<missing>" ? nullptr : machineGuid_.c_str());
  }
  static void ClearInstallGuid() {
    Put(HKEY_CURRENT_USER, kCurrentKey, L"InstallGuid", nullptr);
    Put(HKEY_CURRENT_USER, kLegacyKey, L"InstallGuid", nullptr);
  }

  // Writes the text value, or deletes it when text is null.
  static void Put(HKEY root, const wchar_t* key, const wchar_t* name, const wchar_t* text) {
    if (text == nullptr) {
      Root(root).Delete(key, name, false, KEY_WOW64_64KEY);
      return;
    }
    // A failing ASSERT here only returns from Put, so the calling case continues with whatever the
    // registry then holds.
    ASSERT_EQ(Root(root).WriteString(key, name, text, REG_SZ, KEY_WOW64_64KEY), ERROR_SUCCESS);
  }
  // The text value; "<missing>" when it cannot be read.
  static std::wstring Get(HKEY root, const wchar_t* key, const wchar_t* name) {
    std::wstring text;
    DWORD type = 0;
    // Any status other than success, including an absent value, is reported as "<missing>".
    if (Root(root).ReadString(key, name, text, type, KEY_READ | KEY_WOW64_64KEY) != ERROR_SUCCESS)
      return L"<missing>";
    return text;
  }

  std::wstring machineGuid_;
};

TEST_F(InstallGuidTest, TakesTheFirstPlaceWithAValueAndKeepsItInTheCurrentPlace) {
  struct Case {
    const char* name;
    const wchar_t* current;
    const wchar_t* legacy;
    const wchar_t* machine;
    const char* expected;
  } cases[] = {
      {"current wins", L"11111111-AAAA-4AAA-8AAA-AAAAAAAAAAAA", L"legacy-guid", L"machine-guid",
       "11111111-AAAA-4AAA-8AAA-AAAAAAAAAAAA"},
      {"older place", nullptr, L"22222222-BBBB-4BBB-8BBB-BBBBBBBBBBBB", L"machine-guid",
       "22222222-BBBB-4BBB-8BBB-BBBBBBBBBBBB"},
      {"empty current counts as missing", L"", L"legacy-guid", nullptr, "legacy-guid"},
      {"machine guid as stored", nullptr, nullptr, L"c0ffee00-1234-5678-9abc-def012345678",
       "c0ffee00-1234-5678-9abc-def012345678"},
      {"empty older place counts as missing", nullptr, L"", L"{machine}", "{machine}"},
      {"text beyond ASCII", nullptr, L"\x4e2d-guid", nullptr, "\xe4\xb8\xad-guid"},
  };
  for (const Case& c : cases) {
    // The cache is cleared per case; otherwise the first case's answer would be returned for every
    // later case.
    GetCachedInstallGuid().clear();
    // A null deletes the value, so every case sets all three places and none inherits the previous
    // case's values.
    Put(HKEY_CURRENT_USER, kCurrentKey, L"InstallGuid", c.current);
    Put(HKEY_CURRENT_USER, kLegacyKey, L"InstallGuid", c.legacy);
    Put(HKEY_LOCAL_MACHINE, kMachineKey, L"MachineGuid", c.machine);

    // An empty string counts as missing, so the lookup moves on. Text beyond ASCII comes back as
    // UTF-8: wide U+4E2D becomes the three bytes E4 B8 AD.
    EXPECT_EQ(ReadInstallGuid(), c.expected) << c.name;
    EXPECT_EQ(GetCachedInstallGuid(), c.expected) << c.name;
    // Whichever place supplied the value, the current key holds it afterwards.
    EXPECT_EQ(native::WideToUtf8(Get(HKEY_CURRENT_USER, kCurrentKey, L"InstallGuid")), c.expected) << c.name;
    // The older place and the machine's GUID are never changed.
    EXPECT_EQ(Get(HKEY_CURRENT_USER, kLegacyKey, L"InstallGuid"), c.legacy ? c.legacy : L"<missing>")
        << c.name;
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, kMachineKey, L"MachineGuid"), c.machine ? c.machine : L"<missing>")
        << c.name;
  }
}

TEST_F(InstallGuidTest, MakesANewGuidOnceAndAnswersItFromMemoryAndThenFromTheRegistry) {
  // Deleting the machine GUID leaves no stored value anywhere, which forces a new GUID to be made.
  Put(HKEY_LOCAL_MACHINE, kMachineKey, L"MachineGuid", nullptr);  // a machine without one
  const std::string made = ReadInstallGuid();
  // The expected form is upper-case hexadecimal grouped 8-4-4-4-12.
  EXPECT_TRUE(
      std::regex_match(made, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << made;
  EXPECT_EQ(native::WideToUtf8(Get(HKEY_CURRENT_USER, kCurrentKey, L"InstallGuid")), made);
  // A made GUID is written only to the current place.
  EXPECT_EQ(Get(HKEY_CURRENT_USER, kLegacyKey, L"InstallGuid"), L"<missing>");

  // The same run answers from memory, whatever the registry holds now.
  Put(HKEY_CURRENT_USER, kCurrentKey, L"InstallGuid", L"changed");
  // The cache answers even though the registry now holds "changed".
  EXPECT_EQ(ReadInstallGuid(), made);

  // A later run reads the stored value and writes nothing (a rewrite would turn the type into REG_SZ).
  ASSERT_EQ(
      Root(HKEY_CURRENT_USER)
          .WriteString(kCurrentKey, L"InstallGuid", native::Utf8ToWide(made), REG_EXPAND_SZ, KEY_WOW64_64KEY),
      ERROR_SUCCESS);
  // With the cache cleared, the next call must read the value just stored as REG_EXPAND_SZ.
  GetCachedInstallGuid().clear();
  EXPECT_EQ(ReadInstallGuid(), made);
  std::wstring text;
  DWORD type = 0;
  ASSERT_EQ(Root(HKEY_CURRENT_USER).ReadString(kCurrentKey, L"InstallGuid", text, type, KEY_READ),
            ERROR_SUCCESS);
  // The type is unchanged, which shows the value was read without being written back.
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
}

// This lookup returns a wide string, ignores the current place and leaves the cache empty.
TEST_F(InstallGuidTest, OlderPlaceIsReadAlone) {
  EXPECT_EQ(ReadLegacyInstallGuid(), L"");
  Put(HKEY_CURRENT_USER, kCurrentKey, L"InstallGuid", L"current");
  EXPECT_EQ(ReadLegacyInstallGuid(), L"");
  Put(HKEY_CURRENT_USER, kLegacyKey, L"InstallGuid", L"older");
  EXPECT_EQ(ReadLegacyInstallGuid(), L"older");
  EXPECT_EQ(GetCachedInstallGuid(), "");
}
}  // namespace
