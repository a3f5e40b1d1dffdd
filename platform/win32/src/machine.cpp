/*
 * Builds the process's picture of the machine: host facts read once (login name, network
 * interfaces, processor count), default screen and memory values, and overrides from machine.json
 * in the root directory. Machine() hands out a shared, read-only record and rebuilds it only when
 * the file's path, existence or stat identity changes, so edits take effect on the next call.
 * Apply checks each key on its own; a bad value prints a warning to stderr and keeps the default.
 * UpdateMachineFile merges a JSON patch into the file and replaces it by rename, which the stat
 * check then notices.
 */
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "win32/codec.h"
#include "win32/root.h"
#include "win32/system.h"

namespace win32 {
namespace {
using nlohmann::json;

// Height taken off the bottom of a screen given by size to form its default work area.
constexpr LONG kTaskBarHeight = 40;

// Returns the whole file as bytes, or an empty string when it cannot be opened.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sources in order: the password entry for the real user id, then $USER, then "user"; an entry
// that does not fit the 4096-byte buffer also falls through to $USER.
std::string HostLoginName() {
  passwd pw;
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name &&
      *found->pw_name)
    return found->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "user";
}

// A user name usable as one Windows path component.
std::wstring SafeUserName(const std::wstring& name) {
  // Each control character and each of <>:"/\|?* becomes '_', then trailing dots and spaces are
  // dropped; "a/b. " gives "a_b", and a name left empty gives "user".
  std::wstring out;
  for (wchar_t c : name) {
    const bool reserved = c < 0x20 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos;
    out += reserved ? L'_' : c;
  }
  while (!out.empty() && (out.back() == L'.' || out.back() == L' ')) out.pop_back();
  return out.empty() ? L"user" : out;
}

// Reads hex byte pairs, skipping ':' and '-' wherever they stand, so "00:1A-2b3c" gives 00 1A 2B
// 3C. A lone digit, any other character or more than 8 bytes fails; an empty text succeeds with no
// bytes. out may keep partial bytes after a failure.
bool ParseAddress(std::string_view text, std::vector<BYTE>& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ':' || text[i] == '-') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
      return false;
    out.push_back(static_cast<BYTE>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out.size() <= 8;
}

std::string ReadSysValue(const std::string& dir, const char* name) {
  std::string text = ReadText(dir + "/" + name);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The host's network interfaces by index: Ethernet-like ones carry their MAC, the rest no address.
std::vector<AdapterRecord> HostAdapters() {
  struct Found {
    long index;
    AdapterRecord adapter;
  };
  std::vector<Found> found;
  const std::string base = "/sys/class/net";
  if (DIR* d = ::opendir(base.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string dir = base + "/" + name;
      // An unreadable ifindex reads as 0 through atol, so such an interface sorts first.
      Found f{std::atol(ReadSysValue(dir, "ifindex").c_str()), {name, {}}};
      if (ReadSysValue(dir, "type") == "1" && ParseAddress(ReadSysValue(dir, "address"), f.adapter.address)) {
        const bool zero =
            std::all_of(f.adapter.address.begin(), f.adapter.address.end(), [](BYTE b) { return b == 0; });
        // Only a nonzero six-byte address is kept.
        if (zero || f.adapter.address.size() != 6) f.adapter.address.clear();
      } else {
        f.adapter.address.clear();
      }
      found.push_back(std::move(f));
    }
    ::closedir(d);
  }
  // Sorting by ifindex makes the adapter order independent of directory order.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.index < b.index; });
  std::vector<AdapterRecord> out;
  for (auto& f : found) out.push_back(std::move(f.adapter));
  return out;
}

// Host facts that do not change while the process runs.
struct HostFacts {
  std::wstring userName;
  std::vector<AdapterRecord> adapters;
  DWORD processors;
};

const HostFacts& Host() {
  static const HostFacts* facts = [] {  // never destroyed, like the cache below
    auto* h = new HostFacts;
    h->userName = SafeUserName(Utf8ToWide(HostLoginName()));
    h->adapters = HostAdapters();
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; at least one processor is always reported.
    h->processors = n > 0 ? static_cast<DWORD>(n) : 1;
    return h;
  }();
  return *facts;
}

// Typed, checked access to one JSON object's keys. It holds references, so the document and file
// name must outlive it; a missing key and an explicit null both count as absent.
class Reader {
 public:
  Reader(const json& doc, const std::string& file) : doc_(doc), file_(file) {}

  const json* Get(const char* key) const {
    const auto it = doc_.find(key);
    return it == doc_.end() || it->is_null() ? nullptr : &*it;
  }

  void Bad(const char* key) const {
    std::fprintf(stderr, "zvx: %s: ignoring \"%s\": wrong type or value\n", file_.c_str(), key);
  }

  // Writes out only for an integer within [lo, hi], both ends included; a float such as 96.0, a
  // string or an out-of-range integer is reported and out stays as it was.
  template <typename T>
  void Number(const char* key, long long lo, long long hi, T& out) const {
    const json* v = Get(key);
    if (!v) return;
    if (v->is_number_integer() && v->get<long long>() >= lo && v->get<long long>() <= hi)
      out = static_cast<T>(v->get<long long>());
    else
      Bad(key);
  }

  void Bool(const char* key, bool& out) const {
    const json* v = Get(key);
    if (!v) return;
    if (v->is_boolean())
      out = v->get<bool>();
    else
      Bad(key);
  }

  // Accepts [left, top, right, bottom] of 32-bit integers with right > left and bottom > top, so
  // an empty or inverted rectangle fails; out is written only on success.
  static bool Rect(const json& v, RECT& out) {
    if (!v.is_array() || v.size() != 4) return false;
    LONG n[4];
    for (int i = 0; i < 4; ++i) {
      if (!v[i].is_number_integer()) return false;
      const long long x = v[i].get<long long>();
      if (x < INT32_MIN || x > INT32_MAX) return false;
      n[i] = static_cast<LONG>(x);
    }
    if (n[2] <= n[0] || n[3] <= n[1]) return false;
    out = {n[0], n[1], n[2], n[3]};
    return true;
  }

 private:
  const json& doc_;
  const std::string& file_;
};

// Accepts one to four dot-separated decimal parts, each at most 65535, and zero-fills the rest, so
// "10.0" gives {10, 0, 0, 0}. The five-digit limit keeps atol in range; out is untouched on
// failure.
bool ParseVersion(const std::string& text, WORD out[4]) {
  WORD parts[4] = {0, 0, 0, 0};
  std::istringstream in(text);
  std::string piece;
  int count = 0;
  while (std::getline(in, piece, '.')) {
    if (count == 4 || piece.empty() || piece.size() > 5 ||
        !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    const long value = std::atol(piece.c_str());
    if (value > 0xFFFF) return false;
    parts[count++] = static_cast<WORD>(value);
  }
  if (count == 0) return false;
  std::copy(parts, parts + 4, out);
  return true;
}

// A path from a drive's root (C:\efi, D:/), one the layer can turn into a host path.
bool IsDrivePath(const std::wstring& path) {
  // The converted host path is discarded; only whether the conversion succeeds matters.
  std::string host;
  return path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/') &&
         ToHostPath(path, host) == ERROR_SUCCESS;
}

// Keys are applied in a fixed order because some depend on earlier ones: work_area after screen,
// memory_available after memory_total, wininet_connected after connected.
void Apply(const json& doc, const std::string& file, MachineRecord& r) {
  const Reader rd(doc, file);

  if (const json* v = rd.Get("user_name")) {
    if (v->is_string() && !v->get<std::string>().empty())
      r.userName = SafeUserName(Utf8ToWide(v->get<std::string>()));
    else
      rd.Bad("user_name");
  }

  // Build always puts one monitor in place, so front() is valid; a valid "monitors" list below
  // replaces it together with any screen, work_area or dpi applied to it.
  MonitorRecord& primary = r.monitors.front();
  if (const json* v = rd.Get("screen")) {
    if (v->is_array() && v->size() == 2 && (*v)[0].is_number_integer() && (*v)[1].is_number_integer() &&
        (*v)[0].get<long long>() > 0 && (*v)[1].get<long long>() > 0 && (*v)[0].get<long long>() < 100000 &&
        (*v)[1].get<long long>() < 100000) {
      primary.rect = {0, 0, static_cast<LONG>((*v)[0].get<long long>()),
                      static_cast<LONG>((*v)[1].get<long long>())};
      primary.workArea = primary.rect;
      // Example: [1280, 1024] gives a work area ending at 984; a height of 30 gives max(1, -10) =
      // 1, so the area never becomes empty.
      primary.workArea.bottom = std::max(primary.rect.top + 1, primary.rect.bottom - kTaskBarHeight);
    } else {
      rd.Bad("screen");
    }
  }
  if (const json* v = rd.Get("work_area"); v && !Reader::Rect(*v, primary.workArea)) rd.Bad("work_area");
  rd.Number("dpi", 48, 960, primary.dpi);
  if (const json* v = rd.Get("monitors")) {
    std::vector<MonitorRecord> monitors;
    // The list must be a non-empty array with every entry valid; one bad entry rejects the whole
    // list and keeps the monitors as they were.
    bool ok = v->is_array() && !v->empty();
    for (size_t i = 0; ok && i < v->size(); ++i) {
      const json& m = (*v)[i];
      // Each entry needs a rect; work_area defaults to the rect and dpi to 96.
      MonitorRecord rec{{}, {}, 96};
      ok = m.is_object() && m.contains("rect") && Reader::Rect(m["rect"], rec.rect);
      if (!ok) break;
      rec.workArea = rec.rect;
      if (m.contains("work_area")) ok = Reader::Rect(m["work_area"], rec.workArea);
      if (m.contains("dpi"))
        ok = ok && m["dpi"].is_number_integer() && m["dpi"].get<long long>() >= 48 &&
             m["dpi"].get<long long>() <= 960;
      if (ok && m.contains("dpi")) rec.dpi = static_cast<UINT>(m["dpi"].get<long long>());
      monitors.push_back(rec);
    }
    if (ok)
      r.monitors = std::move(monitors);
    else
      rd.Bad("monitors");
  }
  rd.Number("dpi_awareness", 0, 2, r.dpiAwareness);

  if (const json* v = rd.Get("ui_language")) {
    LANGID id = 0;
    // An integer is taken as a language id as it stands and a string goes through
    // LangIdFromLocale; any other type, 0 or an unknown locale is reported.
    if (v->is_number_integer() && v->get<long long>() > 0 && v->get<long long>() <= 0xFFFF)
      id = static_cast<LANGID>(v->get<long long>());
    else if (v->is_string())
      id = LangIdFromLocale(v->get<std::string>());
    if (id != 0)
      r.uiLanguage = id;
    else
      rd.Bad("ui_language");
  }

  rd.Number("os_major", 1, 0xFFFF, r.osMajor);
  rd.Number("os_minor", 0, 0xFFFF, r.osMinor);
  rd.Number("os_build", 0, 0xFFFF, r.osBuild);
  // kernel32_version defaults to the OS version after the overrides above, with a last part of 0;
  // a bad kernel32_version string leaves this derived value, because ParseVersion writes only on
  // success.
  r.kernel32Version[0] = static_cast<WORD>(r.osMajor);
  r.kernel32Version[1] = static_cast<WORD>(r.osMinor);
  r.kernel32Version[2] = static_cast<WORD>(r.osBuild);
  r.kernel32Version[3] = 0;
  if (const json* v = rd.Get("kernel32_version");
      v && !(v->is_string() && ParseVersion(v->get<std::string>(), r.kernel32Version)))
    rd.Bad("kernel32_version");

  const bool totalGiven = rd.Get("memory_total") != nullptr;
  rd.Number("memory_total", 1, INT64_MAX, r.memoryTotal);
  // Available memory never ends above total: a total of 4096 with 8 GiB free on the host gives
  // 4096 available.
  if (totalGiven) r.memoryAvailable = std::min(r.memoryAvailable, r.memoryTotal);
  rd.Number("memory_available", 0, INT64_MAX, r.memoryAvailable);
  r.memoryAvailable = std::min(r.memoryAvailable, r.memoryTotal);
  rd.Number("processors", 1, 4096, r.processors);

  if (const json* v = rd.Get("adapters")) {
    std::vector<AdapterRecord> adapters;
    bool ok = v->is_array();
    for (size_t i = 0; ok && i < v->size(); ++i) {
      const json& a = (*v)[i];
      // Unnamed adapters are named by 1-based position; without "mac" the address stays empty. An
      // empty array is valid and leaves no adapters.
      AdapterRecord rec{"Adapter " + std::to_string(i + 1), {}};
      ok = a.is_object();
      if (ok && a.contains("name")) ok = a["name"].is_string() && !a["name"].get<std::string>().empty();
      if (ok && a.contains("name")) rec.name = a["name"].get<std::string>();
      if (ok && a.contains("mac"))
        ok = a["mac"].is_string() && ParseAddress(a["mac"].get<std::string>(), rec.address);
      adapters.push_back(std::move(rec));
    }
    if (ok)
      r.adapters = std::move(adapters);
    else
      rd.Bad("adapters");
  }

  rd.Bool("connected", r.connected);
  // wininet_connected follows connected unless it is given itself.
  r.wininetConnected = r.connected;
  rd.Bool("wininet_connected", r.wininetConnected);
  rd.Bool("network_list_manager", r.networkListManager);
  rd.Number("delete_delay_ms", 0, 10000, r.deleteDelayMs);
  if (const json* v = rd.Get("disposition_ex")) {
    // A non-string value becomes the empty form and is reported like an unknown name.
    const std::string form = v->is_string() ? v->get<std::string>() : std::string();
    if (form == "posix_readonly")
      r.dispositionEx = DispositionEx::kPosixReadOnly;
    else if (form == "posix")
      r.dispositionEx = DispositionEx::kPosix;
    else if (form == "none")
      r.dispositionEx = DispositionEx::kNone;
    else if (form == "invalid_function")
      r.dispositionEx = DispositionEx::kInvalidFunction;
    else if (form == "not_implemented")
      r.dispositionEx = DispositionEx::kNotImplemented;
    else
      rd.Bad("disposition_ex");
  }
  if (const json* v = rd.Get("directory_listing")) {
    if (v->is_object()) {
      // Its warnings name the inner key alone.
      const Reader listing(*v, file);
      listing.Number("entries_per_answer", 0, 1 << 20, r.listing.entriesPerAnswer);
      listing.Number("fails_at_answer", 0, 1 << 20, r.listing.failsAtAnswer);
      listing.Number("error", 1, 0xFFFF, r.listing.error);
    } else {
      rd.Bad("directory_listing");
    }
  }
  if (const json* v = rd.Get("volumes_without_letter")) {
    std::vector<std::wstring> folders;
    bool ok = v->is_array();
    for (size_t i = 0; ok && i < v->size(); ++i) {
      // A non-string entry becomes an empty path, which fails IsDrivePath and rejects the whole
      // list.
      const std::wstring folder = (*v)[i].is_string() ? Utf8ToWide((*v)[i].get<std::string>()) : L"";
      ok = IsDrivePath(folder);
      if (ok) folders.push_back(folder);
    }
    if (ok)
      r.volumesWithoutLetter = std::move(folders);
    else
      rd.Bad("volumes_without_letter");
  }
}

// Defaults come first, so Apply always works on a complete record; memory counts free plus buffer
// pages, scaled by mem_unit.
std::shared_ptr<const MachineRecord> Build(const std::string& file, bool exists) {
  auto r = std::make_shared<MachineRecord>();
  const HostFacts& host = Host();
  r->userName = host.userName;
  r->monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080 - kTaskBarHeight}, 96}};
  r->processors = host.processors;
  r->adapters = host.adapters;
  struct sysinfo si;
  if (::sysinfo(&si) == 0) {
    r->memoryTotal = static_cast<ULONGLONG>(si.totalram) * si.mem_unit;
    r->memoryAvailable = static_cast<ULONGLONG>(si.freeram + si.bufferram) * si.mem_unit;
  }
  if (!exists) return r;
  // Parsing without exceptions turns malformed text into a non-object value, handled like any
  // non-object document.
  const json doc = json::parse(ReadText(file), nullptr, false);
  if (!doc.is_object()) {
    std::fprintf(stderr, "zvx: %s: not a JSON object; using the defaults\n", file.c_str());
    return r;
  }
  Apply(doc, file, *r);
  return r;
}

struct Cache {
  std::mutex lock;
  std::string file;
  bool exists = false;
  struct stat st {};
  std::shared_ptr<const MachineRecord> record;
};

// Device, inode, size and nanosecond mtime together; a file replaced by rename has a different
// inode from the one it replaced, since both exist at once.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Serialises UpdateMachineFile within this process only.
std::mutex& UpdateLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

std::shared_ptr<const MachineRecord> Machine() {
  static Cache* cache = new Cache;  // never destroyed: asked from threads that may outlive static destruction
  const std::string file = RootDir() + "/machine.json";
  struct stat st {};
  // stat runs before the lock; callers still holding an older record keep it, since records are
  // shared and never changed.
  const bool exists = ::stat(file.c_str(), &st) == 0;
  std::lock_guard<std::mutex> guard(cache->lock);
  if (cache->record && cache->file == file && cache->exists == exists && (!exists || SameFile(cache->st, st)))
    return cache->record;
  // Build runs under the lock, so concurrent callers wait for one rebuild instead of each parsing
  // the file.
  cache->record = Build(file, exists);
  cache->file = file;
  cache->exists = exists;
  cache->st = st;
  return cache->record;
}

// Merges top-level keys only: a patch value replaces the stored one whole, nested objects
// included, and a null removes the key. Returns false for a non-object patch or a failed write.
bool UpdateMachineFile(std::string_view jsonObject) {
  const json patch = json::parse(jsonObject, nullptr, false);
  if (!patch.is_object()) return false;
  std::lock_guard<std::mutex> guard(UpdateLock());
  const std::string file = RootDir() + "/machine.json";
  json doc = json::parse(ReadText(file), nullptr, false);
  // A missing or unparseable file starts from an empty object, so its former text is dropped.
  if (!doc.is_object()) doc = json::object();
  for (const auto& [key, value] : patch.items()) {
    if (value.is_null())
      doc.erase(key);
    else
      doc[key] = value;
  }
  // The pid in the name keeps processes off each other's temp file; rename then swaps machine.json
  // in one step, so readers see the old or the new file, never a partial one.
  const std::string temp = file + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << doc.dump(2) << '\n';
    if (!out.flush()) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}
}  // namespace win32
