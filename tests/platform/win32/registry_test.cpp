/*
 * Exercises the registry calls against the store kept in the test root. Values round-trip with
 * their type and bytes, needed sizes and missing names are reported, and key and value names
 * ignore case. Both views share one tree, keys are created along with their parents, and a key
 * with subkeys cannot be deleted. RegGetValue filters by type, and bad input leaves the database
 * files unchanged. Helpers wrap handles in the scoped Key and turn text or numbers into the raw
 * byte strings the calls exchange. A child mode lets several processes write at once.
 */
#include "win32/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "child_mode.h"
#include "temp_root.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/system.h"

namespace {
using zvxtest::RootTest;

// Most tests open keys with this. The 64-bit view flag is spelled out although a later test shows
// both views reach the same store.
constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY;

// An open key, closed at the end of the scope.
class Key {
 public:
  Key() = default;
  ~Key() { Close(); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // Callers pass this slot only while the Key is empty or just closed, so no open handle is
  // overwritten.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }
  // Resetting to null lets later calls and the destructor skip a second RegCloseKey.
  void Close() {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

// Creates or opens path under root with no class and the non-volatile option. If disposition is
// given, it tells whether the key was new.
LSTATUS Create(HKEY root, const std::wstring& path, Key& key, REGSAM sam = kReadWrite,
               DWORD* disposition = nullptr) {
  return RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, key.out(),
                         disposition);
}

// Opens for reading in the 64-bit view unless the caller asks otherwise.
LSTATUS Open(HKEY root, const std::wstring& path, Key& key, REGSAM sam = KEY_READ | KEY_WOW64_64KEY) {
  return RegOpenKeyExW(root, path.c_str(), 0, sam, key.out());
}

// The bytes of a wide text as a caller hands them over (WCHAR units).
std::string WideData(const std::wstring& text) {
  // The length is size() times sizeof(WCHAR). A terminator is included only if the text holds one,
  // which lets tests store unterminated strings.
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(WCHAR));
}

template <typename T>
std::string Raw(T value) {
  // Copies the object's in-memory bytes, so numbers come out in the machine's byte order.
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The size is taken from data, so an empty string stores a zero-length value.
LSTATUS Set(HKEY key, const wchar_t* name, DWORD type, const std::string& data) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size()));
}

// RegQueryValueExW as the callers use it: the size first, then the data.
LSTATUS Query(HKEY key, const wchar_t* name, DWORD& type, std::string& data) {
  DWORD size = 0;
  // The first call has a null buffer and only fills size and type. The second call reads into the
  // sized string, and resize trims to what it returned.
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  if (status != ERROR_SUCCESS) return status;
  data.assign(size, '\0');
  status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
  data.resize(size);
  return status;
}

// RegGetValueA into a buffer of the given size; the bytes it returned.
LSTATUS GetA(const char* subKey, const char* name, DWORD flags, DWORD& type, std::string& data,
             DWORD capacity = 512) {
  // The 0x7f fill makes unwritten bytes visible. data is cut to the returned size only on success;
  // on failure it keeps the full capacity.
  data.assign(capacity, '\x7f');
  DWORD size = capacity;
  // subKey is always taken relative to HKEY_CURRENT_USER in this helper.
  const LSTATUS status = RegGetValueA(HKEY_CURRENT_USER, subKey, name, flags, &type, &data[0], &size);
  if (status == ERROR_SUCCESS) data.resize(size);
  return status;
}

TEST_F(RootTest, ValuesRoundTripWithTheirTypeAndBytes) {
  // The cases cover every stored type, including an empty REG_SZ, a REG_NONE with no bytes, a
  // 300-character string and a multi-string with its double terminator.
  struct Case {
    const wchar_t* name;
    DWORD type;
    std::string data;
  } cases[] = {
      {L"text", REG_SZ, WideData(std::wstring(L"h\u00e9llo \u4e2d\U0001F600") + L'\0')},
      {L"empty", REG_SZ, ""},
      {L"long", REG_SZ, WideData(std::wstring(300, L'x') + L'\0')},
      {L"path", REG_EXPAND_SZ, WideData(std::wstring(L"%TEMP%\\a") + L'\0')},
      {L"list", REG_MULTI_SZ, WideData(std::wstring(L"one\0two\0\0", 9))},
      {L"number", REG_DWORD, Raw<DWORD>(0x12345678u)},
      {L"big", REG_QWORD, Raw<ULONGLONG>(0x0123456789ABCDEFull)},
      {L"blob", REG_BINARY, std::string("\0\x01\xff\0", 4)},
      {L"nothing", REG_NONE, ""},
  };
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Software\\RoundTrip", key), ERROR_SUCCESS);
  for (const auto& c : cases) ASSERT_EQ(Set(key.get(), c.name, c.type, c.data), ERROR_SUCCESS);
  // Closing before reopening checks that the values outlive the handle that wrote them.
  key.Close();

  // Read back through a fresh handle.
  ASSERT_EQ(Open(HKEY_CURRENT_USER, L"Software\\RoundTrip", key), ERROR_SUCCESS);
  for (const auto& c : cases) {
    DWORD type = 99;
    std::string data;
    EXPECT_EQ(Query(key.get(), c.name, type, data), ERROR_SUCCESS) << win32::WideToUtf8(c.name);
    EXPECT_EQ(type, c.type) << win32::WideToUtf8(c.name);
    EXPECT_EQ(data, c.data) << win32::WideToUtf8(c.name);
  }

  // The narrow read hands text out as UTF-8.
  DWORD type = 0;
  std::string text;
  ASSERT_EQ(GetA("Software\\RoundTrip", "text", RRF_RT_REG_SZ, type, text), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // The 15 bytes are the UTF-8 text, 1 + 2 + 3 + 1 + 3 + 4 = 14, plus the terminating null.
  EXPECT_EQ(text, std::string("h\xc3\xa9llo \xe4\xb8\xad\xf0\x9f\x98\x80", 15));
}

TEST_F(RootTest, QueriesReportTheSizeNeededAndMissingNames) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Software\\Sizes", key), ERROR_SUCCESS);
  const std::string abc = WideData(std::wstring(L"abcdef") + L'\0');
  ASSERT_EQ(Set(key.get(), L"v", REG_SZ, abc), ERROR_SUCCESS);

  // Too small a buffer: ERROR_MORE_DATA, the size needed and the type; the buffer is not written.
  std::string buffer(8, '\xAA');
  // 8 bytes is smaller than the stored value, so the call must report the needed size rather than
  // write.
  DWORD size = static_cast<DWORD>(buffer.size());
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(key.get(), L"v", nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, abc.size());
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(buffer, std::string(8, '\xAA'));

  // RegGetValueW reports the same needed size through size when the buffer is too small.
  size = 4;
  EXPECT_EQ(RegGetValueW(key.get(), nullptr, L"v", RRF_RT_REG_SZ, nullptr, &buffer[0], &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, abc.size());
  std::string narrow;
  // As narrow text, "abcdef" plus its terminator needs 7 bytes, so capacity 6 fails and 7
  // succeeds.
  EXPECT_EQ(GetA("Software\\Sizes", "v", RRF_RT_REG_SZ, type, narrow, 6), ERROR_MORE_DATA);
  EXPECT_EQ(GetA("Software\\Sizes", "v", RRF_RT_REG_SZ, type, narrow, 7), ERROR_SUCCESS);
  EXPECT_EQ(narrow, std::string("abcdef", 7));

  // The empty name is the default value, null and "" alike.
  EXPECT_EQ(Set(key.get(), nullptr, REG_DWORD, Raw<DWORD>(7)), ERROR_SUCCESS);
  std::string data;
  EXPECT_EQ(Query(key.get(), L"", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, Raw<DWORD>(7));

  // A missing name leaves the caller's size untouched: 123 stays 123.
  size = 123;
  EXPECT_EQ(RegQueryValueExW(key.get(), L"missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 123u);
  EXPECT_EQ(RegDeleteValueW(key.get(), L"missing"), ERROR_FILE_NOT_FOUND);
  // The value named "v" is deleted through the name "V".
  EXPECT_EQ(RegDeleteValueW(key.get(), L"V"), ERROR_SUCCESS);
  EXPECT_EQ(Query(key.get(), L"v", type, data), ERROR_FILE_NOT_FOUND);
  Key missing;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, L"Software\\Sizes\\Nope", missing), ERROR_FILE_NOT_FOUND);
  // A failed open leaves the handle null, so the Key's destructor has nothing to close.
  EXPECT_EQ(missing.get(), nullptr);
}

TEST_F(RootTest, NamesIgnoreCaseAndBothViewsShareOneStore) {
  Key a, b;
  DWORD disposition = 0;
  // The value is written through the 32-bit view and read at the end through the 64-bit one.
  // Getting the same value back shows the views are not separate.
  ASSERT_EQ(Create(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\corvane\\Chan", a, KEY_WRITE | KEY_WOW64_32KEY,
                   &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(Set(a.get(), L"Lang", REG_SZ, WideData(std::wstring(L"en") + L'\0')), ERROR_SUCCESS);
  // Different case and a trailing backslash still name the same key, so it is opened, not created.
  ASSERT_EQ(Create(HKEY_CURRENT_USER, L"software\\MICROSOFT\\Corvane\\chan\\", b, kReadWrite, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Setting the value under another spelling replaces it.
  ASSERT_EQ(Set(b.get(), L"LANG", REG_SZ, WideData(std::wstring(L"de") + L'\0')), ERROR_SUCCESS);

  DWORD type = 0;
  std::string text;
  ASSERT_EQ(
      GetA("Software\\microsoft\\CORVANE\\CHAN", "lang", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, type, text),
      ERROR_SUCCESS);
  // 3 bytes: "de" and its terminator, the value set under the other spelling.
  EXPECT_EQ(text, std::string("de", 3));
  // The other hive is another tree.
  Key other;
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\corvane\\Chan", other), ERROR_FILE_NOT_FOUND);
}

TEST_F(RootTest, CreatingAKeyCreatesTheKeysAboveIt) {
  Key c, again, d, check;
  DWORD disposition = 0;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, L"a\\b\\c", c, kReadWrite, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // The single create above made every parent, and lookups ignore case.
  for (const wchar_t* path : {L"a", L"a\\b", L"A\\B\\C"}) {
    Key k;
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, path, k), ERROR_SUCCESS) << win32::WideToUtf8(path);
  }
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, L"a\\b", again, kReadWrite, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Relative to an open key.
  ASSERT_EQ(Create(again.get(), L"x\\y", d, kReadWrite, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, L"a\\b\\x\\y", check), ERROR_SUCCESS);
}

TEST_F(RootTest, DeletingAKeyThatHasSubkeysIsRefused) {
  Key parent, child;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, L"p", parent), ERROR_SUCCESS);
  ASSERT_EQ(Create(HKEY_CURRENT_USER, L"p\\q", child), ERROR_SUCCESS);
  ASSERT_EQ(Set(parent.get(), L"kept", REG_DWORD, Raw<DWORD>(1)), ERROR_SUCCESS);

  // The delete is refused while p\q exists, and the value in p survives the refusal.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"p"), ERROR_ACCESS_DENIED);
  DWORD type = 0;
  std::string data;
  EXPECT_EQ(Query(parent.get(), L"kept", type, data), ERROR_SUCCESS);

  // Deletes through the parent handle, with the child's name in another case.
  EXPECT_EQ(RegDeleteKeyW(parent.get(), L"Q"), ERROR_SUCCESS);
  // The still-open handle to the deleted key now reports ERROR_KEY_DELETED, even for a value name
  // that never existed.
  EXPECT_EQ(Query(child.get(), L"x", type, data), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"p"), ERROR_SUCCESS);
  // A second delete finds nothing.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"p"), ERROR_FILE_NOT_FOUND);

  // A key made again under the same name starts empty.
  Key fresh;
  DWORD disposition = 0;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, L"p", fresh, kReadWrite, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(Query(fresh.get(), L"kept", type, data), ERROR_FILE_NOT_FOUND);
}

TEST_F(RootTest, GetValueRestrictsTheType) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, L"T", key), ERROR_SUCCESS);
  ASSERT_EQ(Set(key.get(), L"dword", REG_DWORD, Raw<DWORD>(22631)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key.get(), L"text", REG_SZ, WideData(std::wstring(L"22000") + L'\0')), ERROR_SUCCESS);
  ASSERT_EQ(Set(key.get(), L"bare", REG_SZ, WideData(L"raw")), ERROR_SUCCESS);  // no terminator stored
  ASSERT_EQ(Set(key.get(), L"expand", REG_EXPAND_SZ, WideData(std::wstring(L"%X%") + L'\0')), ERROR_SUCCESS);
  // A multi-string stored without any terminator.
  ASSERT_EQ(Set(key.get(), L"list", REG_MULTI_SZ, WideData(L"a")), ERROR_SUCCESS);

  // Unterminated text comes back terminated: "bare" gains one null and "list" gains two. A
  // REG_EXPAND_SZ value can be read only with RRF_NOEXPAND; without it the call is an invalid
  // parameter. Flags of 0 are refused, and a type the flags exclude is ERROR_UNSUPPORTED_TYPE.
  struct Case {
    const char* name;
    DWORD flags;
    LSTATUS status;
    DWORD type;
    std::string data;
  } cases[] = {
      {"dword", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, 0, ""},
      {"dword", RRF_RT_REG_DWORD, ERROR_SUCCESS, REG_DWORD, Raw<DWORD>(22631)},
      {"dword", RRF_RT_DWORD, ERROR_SUCCESS, REG_DWORD, Raw<DWORD>(22631)},
      {"dword", RRF_RT_QWORD, ERROR_UNSUPPORTED_TYPE, 0, ""},
      {"text", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, std::string("22000", 6)},
      {"text", RRF_RT_REG_DWORD | RRF_RT_REG_MULTI_SZ, ERROR_UNSUPPORTED_TYPE, 0, ""},
      {"text", RRF_RT_ANY, ERROR_SUCCESS, REG_SZ, std::string("22000", 6)},
      {"bare", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, std::string("raw", 4)},
      {"list", RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS, REG_MULTI_SZ, std::string("a\0", 3)},
      {"expand", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ, std::string("%X%", 4)},
      {"expand", RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER, 0, ""},
      {"text", 0, ERROR_INVALID_PARAMETER, 0, ""},
      {"missing", RRF_RT_ANY, ERROR_FILE_NOT_FOUND, 0, ""},
  };
  for (const auto& c : cases) {
    DWORD type = 0;
    std::string data;
    EXPECT_EQ(GetA("T", c.name, c.flags, type, data), c.status) << c.name << " " << c.flags;
    // Failed reads skip the type and data checks, since the helper leaves data at full capacity on
    // failure.
    if (c.status != ERROR_SUCCESS) continue;
    EXPECT_EQ(type, c.type) << c.name << " " << c.flags;
    EXPECT_EQ(data, c.data) << c.name << " " << c.flags;
  }

  // The wide form, and a failure that zeroes the caller's buffer when asked to.
  wchar_t wide[8];
  DWORD size = sizeof wide;
  // The key "t" and the name "TEXT" match "T" and "text" despite the case. size returns bytes: 6
  // WCHARs including the terminator.
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"t", L"TEXT", RRF_RT_REG_SZ, nullptr, wide, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 6 * sizeof(WCHAR));
  EXPECT_EQ(std::wstring(wide), L"22000");
  std::string buffer(16, '\x55');
  size = 16;
  EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, "T", "dword", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr,
                         &buffer[0], &size),
            ERROR_UNSUPPORTED_TYPE);
  // RRF_ZEROONFAILURE zeroes all 16 bytes of the caller's buffer on the type mismatch.
  EXPECT_EQ(buffer, std::string(16, '\0'));
}

TEST_F(RootTest, BadInputIsRefusedAndWritesNothing) {
  Key base, readOnly, closed;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, L"Base", base), ERROR_SUCCESS);
  ASSERT_EQ(Set(base.get(), L"v", REG_DWORD, Raw<DWORD>(1)), ERROR_SUCCESS);
  ASSERT_EQ(Open(HKEY_CURRENT_USER, L"Base", readOnly, KEY_READ), ERROR_SUCCESS);
  ASSERT_EQ(Open(HKEY_CURRENT_USER, L"Base", closed, KEY_ALL_ACCESS), ERROR_SUCCESS);
  // The handle value is kept after Close so the cases below can use a closed handle.
  const HKEY stale = closed.get();
  closed.Close();

  // The database file and its -wal companion, joined, serve as a snapshot. Every refused call must
  // leave both unchanged.
  const auto files = [this] {
    return zvxtest::ReadHostFile(root_.path() + "/registry.db") + "|" +
           zvxtest::ReadHostFile(root_.path() + "/registry.db-wal");
  };
  const std::string before = files();
  const std::string dword = Raw<DWORD>(2);
  const std::wstring longName(256, L'k');
  // Each status is computed while the table is built, so every call has run before the files are
  // compared.
  struct Case {
    const char* what;
    LSTATUS status;
    LSTATUS expected;
  } cases[] = {
      {"empty component",
       [] {
         Key k;
         // The doubled backslash makes an empty path component.
         return Create(HKEY_CURRENT_USER, L"new\\\\b", k);
       }(),
       ERROR_BAD_PATHNAME},
      {"leading backslash",
       [] {
         Key k;
         return Create(HKEY_CURRENT_USER, L"\\new", k);
       }(),
       ERROR_BAD_PATHNAME},
      {"key name of 256",
       [&] {
         Key k;
         // A 256-character component is one past the 255 accepted at the end of this test.
         return Create(HKEY_CURRENT_USER, L"new\\" + longName, k);
       }(),
       ERROR_INVALID_PARAMETER},
      {"value name of 16384", Set(base.get(), std::wstring(16384, L'n').c_str(), REG_DWORD, dword),
       ERROR_INVALID_PARAMETER},
      {"value over 1 MiB", Set(base.get(), L"huge", REG_BINARY, std::string((1 << 20) + 1, 'x')),
       ERROR_INVALID_PARAMETER},
      {"null handle", Set(nullptr, L"v", REG_DWORD, dword), ERROR_INVALID_HANDLE},
      {"made-up handle", Set(reinterpret_cast<HKEY>(0x7777), L"v", REG_DWORD, dword), ERROR_INVALID_HANDLE},
      {"closed handle", Set(stale, L"v", REG_DWORD, dword), ERROR_INVALID_HANDLE},
      {"read-only handle", Set(readOnly.get(), L"v", REG_DWORD, dword), ERROR_ACCESS_DENIED},
      {"delete through read-only", RegDeleteValueW(readOnly.get(), L"v"), ERROR_ACCESS_DENIED},
      {"delete a hive", RegDeleteKeyW(HKEY_CURRENT_USER, L""), ERROR_ACCESS_DENIED},
      {"create under a closed handle",
       [&] {
         Key k;
         return Create(stale, L"new", k);
       }(),
       ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  EXPECT_EQ(files(), before);

  Key k;
  // The refused creates left no "new" key behind.
  EXPECT_EQ(Open(HKEY_CURRENT_USER, L"new", k), ERROR_FILE_NOT_FOUND);
  DWORD type = 0;
  std::string data;
  EXPECT_EQ(Query(base.get(), L"v", type, data), ERROR_SUCCESS);
  EXPECT_EQ(data, Raw<DWORD>(1));
  // The limits themselves are allowed.
  EXPECT_EQ(Create(HKEY_CURRENT_USER, L"new\\" + std::wstring(255, L'k'), k), ERROR_SUCCESS);
  // Exactly 1 MiB is accepted where one byte more was refused. The 255-character key name just
  // above was accepted too.
  EXPECT_EQ(Set(base.get(), L"huge", REG_BINARY, std::string(1 << 20, 'x')), ERROR_SUCCESS);
}

// Writes count values under a key shared with other writers and reads each back; 0 when all went well.
int WriteShared(const std::vector<std::string>& args) {
  const std::wstring tag = win32::Utf8ToWide(args.at(0));
  const int count = std::stoi(args.at(1));
  for (int i = 0; i < count; ++i) {
    Key key;
    // i % 7 gives seven subkeys per tag, reused as i cycles. Creates therefore often hit keys this
    // writer already made while the other processes create theirs.
    const std::wstring sub = L"Software\\Shared\\" + tag + L"\\" + std::to_wstring(i % 7);
    if (LSTATUS s = Create(HKEY_CURRENT_USER, sub, key); s != ERROR_SUCCESS) {
      std::printf("create %d\n", static_cast<int>(s));
      return 1;
    }
    key.Close();
    // Create opens the existing shared key again in each round.
    if (LSTATUS s = Create(HKEY_CURRENT_USER, L"Software\\Shared", key); s != ERROR_SUCCESS) {
      std::printf("open %d\n", static_cast<int>(s));
      return 1;
    }
    const std::wstring name = tag + L"-" + std::to_wstring(i);
    // Value names carry the tag, so writers never collide on a name but all write into one key.
    if (LSTATUS s = Set(key.get(), name.c_str(), REG_DWORD, Raw<DWORD>(i)); s != ERROR_SUCCESS) {
      std::printf("set %d\n", static_cast<int>(s));
      return 1;
    }
    DWORD value = 0, size = sizeof value;
    const LSTATUS s =
        RegGetValueW(key.get(), nullptr, name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size);
    // Reads the value straight back to check that this writer's own write is visible despite the
    // others.
    if (s != ERROR_SUCCESS || value != static_cast<DWORD>(i)) {
      std::printf("get %d\n", static_cast<int>(s));
      return 1;
    }
  }
  return 0;
}
// Registers WriteShared as the "registry-writer" mode, which takes a tag and a count.
const zvxtest::ChildMode kWriter("registry-writer", WriteShared);

TEST_F(RootTest, ProcessesShareTheDatabaseWhileTheyWrite) {
  constexpr int kCount = 200;
  const std::string count = std::to_string(kCount);
  zvxtest::Child a("registry-writer a " + count), b("registry-writer b " + count);
  ASSERT_TRUE(a.started() && b.started());
  // This process writes as tag p while the two children write.
  EXPECT_EQ(WriteShared({"p", count}), 0);
  EXPECT_EQ(a.Wait(), 0) << a.ReadLine(0);
  EXPECT_EQ(b.Wait(), 0) << b.ReadLine(0);

  Key key;
  // The lower-case path opens the Software\Shared key the writers made.
  ASSERT_EQ(Open(HKEY_CURRENT_USER, L"software\\shared", key), ERROR_SUCCESS);
  for (const wchar_t* tag : {L"a", L"b", L"p"}) {
    for (int i = 0; i < kCount; ++i) {
      const std::wstring name = std::wstring(tag) + L"-" + std::to_wstring(i);
      DWORD type = 0;
      std::string data;
      ASSERT_EQ(Query(key.get(), name.c_str(), type, data), ERROR_SUCCESS) << win32::WideToUtf8(name);
      EXPECT_EQ(data, Raw<DWORD>(i));
    }
    Key sub;
    // With 200 rounds, i % 7 reaches 6, so subkey 6 exists for every tag.
    EXPECT_EQ(Open(key.get(), std::wstring(tag) + L"\\6", sub), ERROR_SUCCESS);
  }
}
}  // namespace

namespace {
TEST_F(RootTest, ANewMachineHoldsTheBuildAndProgramFilesValuesOfItsRecord) {
  // The record gives only the build. The Program Files values checked below come without being
  // given.
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"os_build": 22631})"));
  const struct {
    const wchar_t* key;
    const wchar_t* value;
    const char* expected;
  } cases[] = {
      {L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuild", "22631"},
      {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"ProgramW6432Dir", "C:\\Program Files"},
      {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir (x86)", "C:\\Program Files (x86)"},
  };
  for (const auto& k : cases) {
    char text[64] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, win32::WideToUtf8(k.key).c_str(),
                           win32::WideToUtf8(k.value).c_str(), RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, k.expected);
  }
  char guid[64] = {};
  DWORD size = sizeof guid;
  ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                         RRF_RT_REG_SZ, nullptr, guid, &size),
            ERROR_SUCCESS);
  // The GUID must be lower-case hex with 4 as the version digit, the layout of a version-4 UUID.
  EXPECT_TRUE(
      std::regex_match(guid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << guid;
}
}  // namespace
