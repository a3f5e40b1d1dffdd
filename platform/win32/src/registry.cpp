/*
 * Implements the Win32 registry calls on top of a SQLite database file named registry.db in the
 * current root directory. Keys are rows in a tree under two fixed hive rows, and values are rows
 * keyed by their owning key and a case-folded name. Every public function packs its work into a
 * closure for Store::Run, which takes a mutex, opens or reopens the connection, wraps the closure
 * in one transaction, then commits or rolls back. Inside the closure, Resolve turns a handle into
 * a key row and access mask, Walk follows subkey names, and ToStored and StoredText convert text
 * values to and from UTF-16LE. Key handles are RegKey objects registered through win32::NewHandle,
 * and RegGetValueW and RegGetValueA share GetValue.
 */
#include "win32/registry.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/root.h"
#include "win32/system.h"

namespace {
using KeyId = sqlite3_int64;

// Row ids fixed by the INSERT in kSchema, with parent 0 marking a hive. New keys get ids from 3
// upward, and SeedNewMachine treats a table of exactly these two rows as a new machine.
constexpr KeyId kCurrentUser = 1;
constexpr KeyId kLocalMachine = 2;
// These limits are checked through Utf16Length, so a character beyond U+FFFF counts as two units.
constexpr size_t kMaxKeyName = 255;        // UTF-16 units of one key name
constexpr size_t kMaxValueName = 16383;    // UTF-16 units of a value name
// Compared with the size after ToStored, so for text types it limits the UTF-16LE form, not the
// caller's bytes.
constexpr size_t kMaxValueSize = 1 << 20;  // stored bytes of one value
// Used both as SQLite's busy timeout and as the deadline of the WAL retry loop in Open.
constexpr int kBusyMs = 30000;             // how long an operation waits for other processes

// Keys form a tree below the two hive rows; names are kept as created, looked up by their folded form.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    " (1, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'), (2, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');";

// Values of these types are stored as UTF-16LE and converted back on read; every other type is
// kept as raw bytes.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

size_t Utf16Length(std::wstring_view text) { return win32::WideToUtf16(text).size(); }

// The lookup form of a key or value name. UNIQUE(parent, fold) and PRIMARY KEY(key, fold) make
// names that differ only in case the same entry, while the name column keeps the spelling given at
// creation.
std::string Folded(std::wstring_view name) { return win32::WideToUtf8(win32::FoldCase(name)); }

// An open key of this process: the database it belongs to, the key's row and the access it was opened for.
class RegKey : public win32::KernelObject {
 public:
  RegKey(std::string db, KeyId id, REGSAM access) : db(std::move(db)), id(id), access(access) {}
  // Database path the handle was opened under. Resolve compares it with the current path, so a
  // handle opened before the root changed is rejected.
  const std::string db;
  const KeyId id;
  const REGSAM access;
};

// A new machine's registry holds what Windows itself keeps there and the system reads.
bool SeedNewMachine(sqlite3* db);

// Prepared-statement wrapper where ok_ keeps the first failure: later binds are skipped and Step
// returns SQLITE_ERROR. Callers therefore check only the Step result for prepare, bind and step
// failures alike.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int index, KeyId value) {
    if (ok_) ok_ = sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be a temporary that dies
  // before Step.
  Stmt& Bind(int index, const std::string& text) {
    if (ok_)
      ok_ = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
            SQLITE_OK;
    return *this;
  }
  Stmt& BindBlob(int index, const std::string& bytes) {
    if (ok_)
      ok_ = sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) ==
            SQLITE_OK;
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  // Only meaningful after Step returned SQLITE_ROW.
  KeyId Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string Blob(int column) {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    // A zero-length blob can come back as a null pointer, which maps to an empty string.
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// The database of the current root. Every operation runs under one lock, as one transaction.
class Store {
 public:
  // op gets the connection and its path and returns a status. Only ERROR_SUCCESS commits; any
  // other status, or a failed COMMIT turned into ERROR_CANTWRITE or ERROR_CANTREAD, rolls back.
  template <typename Op>
  LSTATUS Run(bool write, Op&& op) {
    std::lock_guard<std::mutex> guard(lock_);
    // Recomputed on every call because RootDir reads the environment; a different path closes the
    // old connection and opens the new database.
    const std::string path = win32::RootDir() + "/registry.db";
    if (db_ == nullptr || path != path_ || pid_ != ::getpid()) {
      // A connection inherited through fork belongs to the parent: leave it alone.
      if (db_ != nullptr && pid_ == ::getpid()) sqlite3_close_v2(db_);
      db_ = nullptr;
      if (!Open(path)) return ERROR_CANTOPEN;
    }
    const LSTATUS failure = write ? ERROR_CANTWRITE : ERROR_CANTREAD;
    // BEGIN IMMEDIATE takes SQLite's write lock at once. A writer therefore waits at the start
    // under the busy timeout, rather than failing later when a deferred read lock would have to be
    // upgraded.
    if (!Exec(write ? "BEGIN IMMEDIATE" : "BEGIN")) return failure;
    LSTATUS result = op(db_, path_);
    if (result == ERROR_SUCCESS && !Exec("COMMIT")) result = failure;
    if (result != ERROR_SUCCESS) Exec("ROLLBACK");
    return result;
  }

 private:
  bool Exec(const char* sql) { return Run(sql) == SQLITE_OK; }
  int Run(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

  bool Open(const std::string& path) {
    sqlite3* db = nullptr;
    // SQLite's per-connection mutex is turned off because lock_ already serializes every use of
    // db_.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      sqlite3_close_v2(db);
      return false;
    }
    db_ = db;
    sqlite3_busy_timeout(db_, kBusyMs);
    // Turning a new database to WAL does not wait for another process doing the same: retry that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
    int rc;
    while ((rc = Run("PRAGMA journal_mode=WAL")) == SQLITE_BUSY &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The schema and the seed rows go in one immediate transaction. When two processes create the
    // database together, the second one sees more than two key rows once the first commits, so
    // only one seeds.
    bool ok = rc == SQLITE_OK && Exec("PRAGMA synchronous=NORMAL") && Exec("BEGIN IMMEDIATE");
    if (ok && !(Exec(kSchema) && SeedNewMachine(db_) && Exec("COMMIT"))) {
      Exec("ROLLBACK");
      ok = false;
    }
    if (!ok) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return false;
    }
    // path_ and pid_ are set only on success. After a failure db_ stays null and the next Run
    // tries to open again.
    path_ = path;
    pid_ = ::getpid();
    return true;
  }

  std::mutex lock_;
  sqlite3* db_ = nullptr;
  std::string path_;
  pid_t pid_ = 0;
};

Store& TheStore() {
  static Store* store = new Store;  // never destroyed: keys may be used during exit
  return *store;
}

// Splits a subkey path into key names: one trailing backslash is allowed, an empty name is not.
LSTATUS SplitKeyPath(LPCWSTR subKey, std::vector<std::wstring>& names) {
  names.clear();
  if (subKey == nullptr || *subKey == L'\0') return ERROR_SUCCESS;
  std::wstring_view rest(subKey);
  // A lone "\\" has size 1, so it is not trimmed; its empty name then fails below.
  if (rest.size() > 1 && rest.back() == L'\\') rest.remove_suffix(1);
  for (;;) {
    const size_t cut = rest.find(L'\\');
    const std::wstring_view name = rest.substr(0, cut);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (Utf16Length(name) > kMaxKeyName) return ERROR_INVALID_PARAMETER;
    names.emplace_back(name);
    if (cut == std::wstring_view::npos) return ERROR_SUCCESS;
    rest.remove_prefix(cut + 1);
  }
}

struct KeyRef {
  KeyId id = 0;
  REGSAM access = 0;
};

// The row and access of a key handle; a handle of another root or a closed one is invalid, the handle of a
// key deleted since is ERROR_KEY_DELETED.
LSTATUS Resolve(sqlite3* db, const std::string& path, HKEY key, KeyRef& ref) {
  // The two predefined hive handles never enter the handle table and resolve to their hive row
  // with full access.
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
    ref = {key == HKEY_CURRENT_USER ? kCurrentUser : kLocalMachine, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  // The caller's last error is saved and put back around the lookup, so a registry call leaves it
  // as it was and reports only through its return value.
  const DWORD lastError = GetLastError();
  const auto object = win32::LookupHandleAs<RegKey>(key);
  SetLastError(lastError);
  if (!object || object->db != path) return ERROR_INVALID_HANDLE;
  // A key row can vanish while handles to it stay open, for example through RegDeleteKeyW in this
  // or another process.
  Stmt exists(db, "SELECT 1 FROM keys WHERE id = ?");
  const int rc = exists.Bind(1, object->id).Step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return ERROR_CANTREAD;
  ref = {object->id, object->access};
  return ERROR_SUCCESS;
}

// Follows the names from a key; with create, missing keys are added and created tells whether the last was.
LSTATUS Walk(sqlite3* db, KeyId from, const std::vector<std::wstring>& names, bool create, KeyId& id,
             bool* created = nullptr) {
  // With no names, id stays at from and created stays false.
  id = from;
  if (created) *created = false;
  for (const auto& name : names) {
    const std::string fold = Folded(name);
    Stmt find(db, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
    const int rc = find.Bind(1, id).Bind(2, fold).Step();
    if (rc == SQLITE_ROW) {
      id = find.Int(0);
      // Reset for each existing name, so created describes only the last name. For "A\\B" with A
      // existing and B missing, it ends true.
      if (created) *created = false;
      continue;
    }
    if (rc != SQLITE_DONE) return ERROR_CANTREAD;
    if (!create) return ERROR_FILE_NOT_FOUND;
    Stmt add(db, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
    if (add.Bind(1, id).Bind(2, win32::WideToUtf8(name)).Bind(3, fold).Step() != SQLITE_DONE)
      return ERROR_CANTWRITE;
    // The AUTOINCREMENT id of the row just added becomes the parent for the next name.
    id = sqlite3_last_insert_rowid(db);
    if (created) *created = true;
  }
  return ERROR_SUCCESS;
}

// The value is looked up by its folded name; a missing row gives ERROR_FILE_NOT_FOUND.
LSTATUS ReadStored(sqlite3* db, KeyId key, std::wstring_view name, DWORD& type, std::string& stored) {
  Stmt read(db, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
  const int rc = read.Bind(1, key).Bind(2, Folded(name)).Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return ERROR_CANTREAD;
  type = static_cast<DWORD>(read.Int(0));
  stored = read.Blob(1);
  return ERROR_SUCCESS;
}

// Caller's bytes to the stored form: text as UTF-16LE, anything else as it is.
std::string ToStored(DWORD type, const BYTE* data, DWORD size) {
  if (size == 0) return {};
  if (!IsText(type)) return std::string(reinterpret_cast<const char*>(data), size);
  // Whole wchar_t units only: a size of 5 bytes yields 2 units when WCHAR is 2 bytes, and the odd
  // byte is dropped.
  std::wstring text(size / sizeof(WCHAR), L'\0');
  if (!text.empty()) std::memcpy(&text[0], data, text.size() * sizeof(WCHAR));
  std::string out;
  // Each UTF-16 unit is written low byte first; for example 0x00E9 becomes the bytes E9 00, and a
  // character beyond U+FFFF becomes a surrogate pair of four bytes.
  for (const char16_t unit : win32::WideToUtf16(text)) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

std::wstring StoredText(const std::string& stored) {
  // Pairs bytes back into units low byte first, ignoring a trailing odd byte.
  std::u16string units(stored.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(stored[2 * i]) |
                                     static_cast<unsigned char>(stored[2 * i + 1]) << 8);
  return win32::Utf16ToWide(units);
}

bool SeedNewMachine(sqlite3* db) {
  Stmt count(db, "SELECT count(*) FROM keys");
  // Anything but exactly the two hive rows counts as an existing database, and the function
  // reports success without seeding. It runs inside Open's schema transaction.
  if (count.Step() != SQLITE_ROW || count.Int(0) != 2) return true;  // not new
  const auto machine = win32::Machine();
  // Returns 0 when the insert fails. makePath stops on it and putText refuses key 0, so the
  // failure reaches the && chain below.
  const auto makeKey = [db](KeyId parent, const std::wstring& name) -> KeyId {
    Stmt put(db, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
    if (put.Bind(1, parent).Bind(2, win32::WideToUtf8(name)).Bind(3, Folded(name)).Step() != SQLITE_DONE)
      return 0;
    return sqlite3_last_insert_rowid(db);
  };
  // Walks from HKEY_LOCAL_MACHINE, reusing keys that exist, so the three paths below share their
  // common SOFTWARE and Microsoft keys.
  const auto makePath = [&](std::initializer_list<const wchar_t*> names) {
    KeyId id = kLocalMachine;
    for (const wchar_t* name : names) {
      Stmt find(db, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
      find.Bind(1, id).Bind(2, Folded(name));
      id = find.Step() == SQLITE_ROW ? find.Int(0) : makeKey(id, name);
      if (id == 0) return KeyId{0};
    }
    return id;
  };
  const auto putText = [db](KeyId key, const std::wstring& name, const std::wstring& text) {
    // The terminator is included in the stored data.
    const std::wstring withTerminator = text + L'\0';
    const std::string stored = ToStored(REG_SZ, reinterpret_cast<const BYTE*>(withTerminator.data()),
                                        static_cast<DWORD>(withTerminator.size() * sizeof(WCHAR)));
    Stmt put(db, "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)");
    return key != 0 && put.Bind(1, key)
                               .Bind(2, win32::WideToUtf8(name))
                               .Bind(3, Folded(name))
                               .Bind(4, KeyId{REG_SZ})
                               .BindBlob(5, stored)
                               .Step() == SQLITE_DONE;
  };
  const KeyId nt = makePath({L"SOFTWARE", L"Microsoft", L"Windows NT", L"CurrentVersion"});
  const KeyId cv = makePath({L"SOFTWARE", L"Microsoft", L"Windows", L"CurrentVersion"});
  const KeyId crypto = makePath({L"SOFTWARE", L"Microsoft", L"Cryptography"});
  GUID id{};
  CoCreateGuid(&id);
  // A formatted GUID is 36 characters plus a terminator, so 40 leaves room.
  wchar_t machineGuid[40];
  std::swprintf(machineGuid, 40, L"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.Data1, id.Data2,
                id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                id.Data4[6], id.Data4[7]);
  const std::wstring drive = L"C:";
  // The chain stops at the first failed insert and returns false, which makes Open roll back the
  // whole schema transaction.
  return putText(nt, L"CurrentBuild", std::to_wstring(machine->osBuild)) &&
         putText(nt, L"CurrentBuildNumber", std::to_wstring(machine->osBuild)) &&
         putText(cv, L"ProgramFilesDir", drive + L"\\Program Files") &&
         putText(cv, L"ProgramFilesDir (x86)", drive + L"\\Program Files (x86)") &&
         putText(cv, L"ProgramW6432Dir", drive + L"\\Program Files") &&
         putText(crypto, L"MachineGuid", machineGuid);
}

// Raw in-memory bytes of the text, sizeof(WCHAR) per character, as a wide-character caller expects
// them.
std::string WideBytes(const std::wstring& text) {
  std::string out(text.size() * sizeof(WCHAR), '\0');
  if (!text.empty()) std::memcpy(&out[0], text.data(), out.size());
  return out;
}

// Hands data to a caller's buffer by the Windows rules: the size always, the bytes when they fit.
LSTATUS CopyOut(const std::string& data, LPVOID buffer, LPDWORD size) {
  if (size == nullptr) return ERROR_SUCCESS;
  const DWORD capacity = *size;
  *size = static_cast<DWORD>(data.size());
  if (buffer == nullptr) return ERROR_SUCCESS;
  if (capacity < data.size()) return ERROR_MORE_DATA;
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return ERROR_SUCCESS;
}

// Makes a string value end in its terminator (two for a multi-string), as RegGetValue hands it out.
void Terminate(DWORD type, std::wstring& text) {
  if (text.empty() || text.back() != L'\0') text += L'\0';
  if (type == REG_MULTI_SZ && (text.size() < 2 || text[text.size() - 2] != L'\0')) text += L'\0';
}

// Maps a stored type to its RRF_RT_ bit; an unknown type maps to 0, so only the full RRF_RT_ANY
// mask accepts it.
DWORD TypeFlag(DWORD type) {
  switch (type) {
    case REG_NONE:
      return RRF_RT_REG_NONE;
    case REG_SZ:
      return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ:
      return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY:
      return RRF_RT_REG_BINARY;
    case REG_DWORD:
      return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ:
      return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD:
      return RRF_RT_REG_QWORD;
    default:
      return 0;
  }
}

LSTATUS GetValue(HKEY hkey, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, bool narrow, LPDWORD pdwType,
                 LPVOID pvData, LPDWORD pcbData) {
  const DWORD wanted = flags & RRF_RT_ANY;
  // Saved before CopyOut overwrites *pcbData with the needed size, so RRF_ZEROONFAILURE clears the
  // whole buffer the caller passed.
  const DWORD capacity = pcbData ? *pcbData : 0;
  LSTATUS result = ERROR_SUCCESS;
  // A request that includes REG_EXPAND_SZ is refused unless it carries RRF_NOEXPAND or is the full
  // RRF_RT_ANY mask, because no environment expansion is done here.
  if (wanted == 0 || (pvData != nullptr && pcbData == nullptr) ||
      (wanted != RRF_RT_ANY && (wanted & RRF_RT_REG_EXPAND_SZ) && !(flags & RRF_NOEXPAND)))
    return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring> names;
  result = SplitKeyPath(subKey, names);
  DWORD type = REG_NONE;
  std::string stored;
  if (result == ERROR_SUCCESS) {
    result = TheStore().Run(false, [&](sqlite3* db, const std::string& path) -> LSTATUS {
      KeyRef ref;
      KeyId id = 0;
      LSTATUS r = Resolve(db, path, hkey, ref);
      if (r != ERROR_SUCCESS) return r;
      // Query access is checked on hkey only when the value is read from hkey itself; with a
      // subkey, the walk reads past it without a check.
      if (names.empty() && !(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
      if ((r = Walk(db, ref.id, names, false, id)) != ERROR_SUCCESS) return r;
      return ReadStored(db, id, valueName ? valueName : L"", type, stored);
    });
  }
  // Type filtering happens after the transaction, on the type that was read.
  if (result == ERROR_SUCCESS && (TypeFlag(type) & wanted) == 0 && wanted != RRF_RT_ANY)
    result = ERROR_UNSUPPORTED_TYPE;
  if (result == ERROR_SUCCESS) {
    std::string data = stored;
    if (IsText(type)) {
      std::wstring text = StoredText(stored);
      Terminate(type, text);
      // The narrow variant hands out UTF-8, so the reported size counts UTF-8 bytes including the
      // terminators Terminate added.
      data = narrow ? win32::WideToUtf8(text) : WideBytes(text);
    }
    if (pdwType) *pdwType = type;
    result = CopyOut(data, pvData, pcbData);
  }
  if (result != ERROR_SUCCESS && (flags & RRF_ZEROONFAILURE) && pvData != nullptr && capacity > 0)
    std::memset(pvData, 0, capacity);
  return result;
}
}  // namespace

// Runs as a write transaction because Walk may insert rows. An empty lpSubKey opens hKey's own row
// and reports REG_OPENED_EXISTING_KEY.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (phkResult == nullptr || lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::vector<std::wstring> names;
  LSTATUS result = SplitKeyPath(lpSubKey, names);
  if (result != ERROR_SUCCESS) return result;
  KeyId id = 0;
  bool created = false;
  std::string db;
  result = TheStore().Run(true, [&](sqlite3* sql, const std::string& path) -> LSTATUS {
    KeyRef ref;
    LSTATUS r = Resolve(sql, path, hKey, ref);
    if (r != ERROR_SUCCESS) return r;
    db = path;
    return Walk(sql, ref.id, names, true, id, &created);
  });
  if (result != ERROR_SUCCESS) return result;
  *phkResult = static_cast<HKEY>(win32::NewHandle(std::make_shared<RegKey>(db, id, samDesired)));
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// A null or empty lpSubKey yields a new handle to hKey's own key.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::vector<std::wstring> names;
  LSTATUS result = SplitKeyPath(lpSubKey, names);
  if (result != ERROR_SUCCESS) return result;
  KeyId id = 0;
  std::string db;
  result = TheStore().Run(false, [&](sqlite3* sql, const std::string& path) -> LSTATUS {
    KeyRef ref;
    LSTATUS r = Resolve(sql, path, hKey, ref);
    if (r != ERROR_SUCCESS) return r;
    db = path;
    return Walk(sql, ref.id, names, false, id);
  });
  if (result != ERROR_SUCCESS) return result;
  *phkResult = static_cast<HKEY>(win32::NewHandle(std::make_shared<RegKey>(db, id, samDesired)));
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  // Closing a predefined hive handle does nothing and succeeds.
  if (hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  const DWORD lastError = GetLastError();
  const bool isKey = win32::LookupHandleAs<RegKey>(hKey) != nullptr;
  if (isKey) CloseHandle(hKey);
  SetLastError(lastError);
  return isKey ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Unlike GetValue, text is returned without adding a missing terminator.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD type = REG_NONE;
  std::string stored;
  const LSTATUS result = TheStore().Run(false, [&](sqlite3* db, const std::string& path) -> LSTATUS {
    KeyRef ref;
    const LSTATUS r = Resolve(db, path, hKey, ref);
    if (r != ERROR_SUCCESS) return r;
    if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return ReadStored(db, ref.id, lpValueName ? lpValueName : L"", type, stored);
  });
  if (result != ERROR_SUCCESS) return result;
  if (lpType) *lpType = type;
  return CopyOut(IsText(type) ? WideBytes(StoredText(stored)) : stored, lpData, lpcbData);
}

// The value is converted and its size checked before the transaction, so an oversized value never
// takes the write lock.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  const std::wstring name = lpValueName ? lpValueName : L"";
  if (Utf16Length(name) > kMaxValueName || (lpData == nullptr && cbData != 0)) return ERROR_INVALID_PARAMETER;
  const std::string stored = ToStored(dwType, lpData, cbData);
  if (stored.size() > kMaxValueSize) return ERROR_INVALID_PARAMETER;
  return TheStore().Run(true, [&](sqlite3* db, const std::string& path) -> LSTATUS {
    KeyRef ref;
    const LSTATUS r = Resolve(db, path, hKey, ref);
    if (r != ERROR_SUCCESS) return r;
    if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    // On conflict only type and data change, so the name keeps the spelling it was first created
    // with.
    Stmt put(db,
             "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
             " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    put.Bind(1, ref.id).Bind(2, win32::WideToUtf8(name)).Bind(3, Folded(name)).Bind(4, KeyId{dwType});
    return put.BindBlob(5, stored).Step() == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTWRITE;
  });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return TheStore().Run(true, [&](sqlite3* db, const std::string& path) -> LSTATUS {
    KeyRef ref;
    const LSTATUS r = Resolve(db, path, hKey, ref);
    if (r != ERROR_SUCCESS) return r;
    if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    Stmt remove(db, "DELETE FROM vals WHERE key = ? AND fold = ?");
    if (remove.Bind(1, ref.id).Bind(2, Folded(lpValueName ? lpValueName : L"")).Step() != SQLITE_DONE)
      return ERROR_CANTWRITE;
    // sqlite3_changes counts the rows of the DELETE just run, so a value that was not there gives
    // ERROR_FILE_NOT_FOUND.
    return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

// Deletes only a key without subkeys, together with its values; the two hives are refused. Open
// handles to the deleted key then resolve to ERROR_KEY_DELETED.
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring> names;
  const LSTATUS result = SplitKeyPath(lpSubKey, names);
  if (result != ERROR_SUCCESS) return result;
  return TheStore().Run(true, [&](sqlite3* db, const std::string& path) -> LSTATUS {
    KeyRef ref;
    KeyId id = 0;
    LSTATUS r = Resolve(db, path, hKey, ref);
    if (r != ERROR_SUCCESS) return r;
    if ((r = Walk(db, ref.id, names, false, id)) != ERROR_SUCCESS) return r;
    if (id == kCurrentUser || id == kLocalMachine) return ERROR_ACCESS_DENIED;
    Stmt child(db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    const int rc = child.Bind(1, id).Step();
    if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE) return ERROR_CANTREAD;
    Stmt values(db, "DELETE FROM vals WHERE key = ?");
    Stmt key(db, "DELETE FROM keys WHERE id = ?");
    if (values.Bind(1, id).Step() != SQLITE_DONE || key.Bind(1, id).Step() != SQLITE_DONE)
      return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                     LPVOID pvData, LPDWORD pcbData) {
  return GetValue(hkey, lpSubKey, lpValue, dwFlags, false, pdwType, pvData, pcbData);
}

LSTATUS RegGetValueA(HKEY hkey, LPCSTR lpSubKey, LPCSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                     LPVOID pvData, LPDWORD pcbData) {
  // The strings are taken as UTF-8. A null lpSubKey stays null, and a null lpValue becomes the
  // empty name of the key's default value.
  const std::wstring subKey = lpSubKey ? win32::Utf8ToWide(lpSubKey) : std::wstring();
  const std::wstring value = lpValue ? win32::Utf8ToWide(lpValue) : std::wstring();
  return GetValue(hkey, lpSubKey ? subKey.c_str() : nullptr, value.c_str(), dwFlags, true, pdwType, pvData,
                  pcbData);
}
