// The window directory of a root: handle values unique across processes, and one entry per window
// (process, thread, class, title) that other processes read. Entries of dead processes are skipped and
// removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "win32/codec.h"
#include "window_internal.h"

namespace win32::detail {
namespace {
// Values start here and advance by 2 at a time, so every value handed out is even.
constexpr DWORD kFirstHandle = 0x00010010;
constexpr DWORD kLastHandle = 0x7FFFFFF0;  // handles stay positive as signed 32-bit numbers
// Entry files larger than this are rejected by ParseEntry instead of being read whole.
constexpr size_t kMaxEntrySize = 64 * 1024;

// Runs mkdir on every call and ignores its result, so an existing directory is fine and other
// failures only show when files in it are opened.
std::string EntryDir(const std::string& runDir) {
  const std::string dir = runDir + "/windows";
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

// Eight zero-padded lowercase hex digits: 0x10010 gives "00010010". ListLiveEntries accepts only
// 8-character names, so this width must stay in step with it.
std::string EntryName(DWORD value) {
  char name[16];
  std::snprintf(name, sizeof name, "%08" PRIx32, value);
  return name;
}

// Backslash and newline are escaped so that the class name and the title each fill exactly one
// line of the entry file.
std::string Escape(const std::wstring& text) {
  std::string out;
  for (char c : WideToUtf8(text)) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Reverses Escape: a backslash takes the next character literally, except 'n', which becomes a
// newline. A lone trailing backslash is kept as it is.
std::wstring Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return Utf8ToWide(out);
}

bool ParseEntry(const std::string& path, DWORD value, DirectoryEntry* entry) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Reading one byte more than the limit lets an oversized file be detected by its length without
  // reading all of it.
  std::string content(kMaxEntrySize + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<size_t>(in.gcount()));
  if (content.size() > kMaxEntrySize) return false;
  std::istringstream lines(content);
  std::string head, className, title;
  // The header, the class name and the title must all be present. A file with fewer lines is
  // rejected.
  if (!std::getline(lines, head) || !std::getline(lines, className) || !std::getline(lines, title))
    return false;
  long long pid = 0;
  unsigned long long start = 0;
  unsigned long tid = 0;
  int top = 0;
  char extra = 0;
  // The trailing %c catches extra text: "12 345 67 1" scans 4 fields and passes, while "12 345 67
  // 1 x" scans 5 and fails.
  if (std::sscanf(head.c_str(), "%lld %llu %lu %d %c", &pid, &start, &tid, &top, &extra) != 4 || pid <= 0 ||
      start == 0)
    return false;
  entry->value = value;
  entry->pid = static_cast<pid_t>(pid);
  entry->start = start;
  entry->tid = static_cast<DWORD>(tid);
  entry->topLevel = top != 0;
  entry->className = Unescape(className);
  entry->title = Unescape(title);
  return true;
}

// Whether the entry's process still runs; the files of a dead one are removed.
bool Alive(const std::string& runDir, const std::string& path, const DirectoryEntry& e) {
  // A matching pid is not enough. The start time must equal the recorded one, so a reused pid
  // counts as dead.
  if (ProcessStartTime(e.pid) == e.start) return true;
  ::unlink(path.c_str());
  ::unlink(SocketPath(runDir, e.pid, e.start).c_str());
  return false;
}
}  // namespace

unsigned long long ProcessStartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return 0;
  // The command name can contain spaces or ')', so the fields are split only after the last ')'.
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(stat.substr(paren + 1));
  std::string field;
  // Fields after the command: state (3rd) ... start time (22nd).
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    // A zombie or dead state returns 0, like a missing process, so its entries are treated as
    // dead.
    if (i == 3 && (field == "Z" || field == "X" || field == "x")) return 0;
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

unsigned long long SelfStartTime() {
  static pid_t cachedPid = 0;
  static unsigned long long cached = 0;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  // Comparing against getpid makes a forked child compute its own start time instead of reusing
  // the parent's.
  if (cachedPid != ::getpid()) {
    cachedPid = ::getpid();
    cached = ProcessStartTime(cachedPid);
  }
  return cached;
}

std::string SocketPath(const std::string& runDir, pid_t pid, unsigned long long start) {
  return runDir + "/msg-" + std::to_string(pid) + "-" + std::to_string(start) + ".sock";
}

DWORD AllocateHandle(const std::string& runDir) {
  const std::string path = runDir + "/hwnd.next";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return 0;
    }
  }
  uint32_t next = 0;
  // A missing, short or out-of-range counter restarts at kFirstHandle. The flock held here
  // serializes allocation across processes.
  if (::pread(fd, &next, sizeof next, 0) != sizeof next || next < kFirstHandle || next > kLastHandle)
    next = kFirstHandle;
  const std::string dir = EntryDir(runDir);
  DWORD value = 0;
  // After a wrap, values still listed in the directory are skipped.
  for (int tries = 0; tries < 1024 && value == 0; ++tries) {
    const DWORD candidate = next;
    // At the top the counter wraps: from 0x7FFFFFF0, next + 2 exceeds kLastHandle, so next becomes
    // kFirstHandle.
    next = next + 2 > kLastHandle ? kFirstHandle : next + 2;
    struct stat st;
    // A value counts as free when no entry file of its name exists. If all 1024 tries find
    // entries, value stays 0 but the counter has still advanced.
    if (::stat((dir + "/" + EntryName(candidate)).c_str(), &st) != 0) value = candidate;
  }
  // If the counter cannot be stored, the value is discarded, so no value is handed out without the
  // counter moving past it.
  if (::pwrite(fd, &next, sizeof next, 0) != sizeof next) value = 0;
  ::close(fd);  // releases the lock
  return value;
}

void WriteEntry(const std::string& runDir, const DirectoryEntry& entry) {
  const std::string dir = EntryDir(runDir);
  const std::string path = dir + "/" + EntryName(entry.value);
  // The dot-prefixed temp name is longer than 8 characters, so ListLiveEntries skips it.
  const std::string temp = dir + "/." + EntryName(entry.value) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << entry.pid << ' ' << entry.start << ' ' << entry.tid << ' ' << (entry.topLevel ? 1 : 0) << '\n'
        << Escape(entry.className) << '\n'
        << Escape(entry.title) << '\n';
    // On a write failure the temp file stays behind and the old entry is kept.
    if (!out) return;
  }
  ::rename(temp.c_str(), path.c_str());  // readers see the old entry or the new one, never a part
}

void RemoveEntry(const std::string& runDir, DWORD value) {
  ::unlink((runDir + "/windows/" + EntryName(value)).c_str());
}

bool ReadLiveEntry(const std::string& runDir, DWORD value, DirectoryEntry* entry) {
  const std::string path = runDir + "/windows/" + EntryName(value);
  // Returns false for missing, malformed or dead entries, as well as for entries of this process.
  if (!ParseEntry(path, value, entry)) return false;
  if (entry->pid == ::getpid()) return false;  // this process's windows are in its own table
  return Alive(runDir, path, *entry);
}

std::vector<DirectoryEntry> ListLiveEntries(const std::string& runDir) {
  std::vector<DirectoryEntry> entries;
  const std::string dir = EntryDir(runDir);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return entries;
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    // This skips "." and "..", temp files and any other name that is not 8 characters long.
    if (std::strlen(e->d_name) != 8) continue;
    const unsigned long value = std::strtoul(e->d_name, &end, 16);
    // strtoul stops at a non-hex character, as in "0001001g", leaving *end non-null. Value 0 is
    // skipped because AllocateHandle uses 0 for failure.
    if (*end != '\0' || value == 0) continue;
    const std::string path = dir + "/" + e->d_name;
    DirectoryEntry entry;
    if (ParseEntry(path, static_cast<DWORD>(value), &entry) && Alive(runDir, path, entry))
      entries.push_back(std::move(entry));
  }
  ::closedir(d);
  return entries;
}
}  // namespace win32::detail
