// The persistent files of a producer: log records in numbered files and a checkpoint of what was uploaded.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "internal.h"

namespace logproducer {
namespace fs = std::filesystem;

namespace {
// Appends the raw bytes of the value in the machine's own byte order. GetU32 reads values back in
// that same order.
void PutU32(std::string& out, uint32_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Checks the room left by subtraction, which stays valid because callers only advance at after a
// check succeeds, keeping it at or below in.size().
bool GetU32(const std::string& in, size_t& at, uint32_t& value) {
  if (in.size() - at < sizeof value) return false;
  std::memcpy(&value, in.data() + at, sizeof value);
  at += sizeof value;
  return true;
}

// Reads a text prefixed by its length. It fails, without reading past the end, when fewer bytes
// remain than the length states.
bool GetText(const std::string& in, size_t& at, std::string& text) {
  uint32_t length = 0;
  if (!GetU32(in, at, length) || in.size() - at < length) return false;
  text.assign(in, at, length);
  at += length;
  return true;
}
}  // namespace

// Counts 8 bytes for the time and count fields, plus 8 for each pair's two length prefixes. This
// equals EncodeLog's output size. For example, one pair "a", "bc" gives 8 + 1 + 2 + 8 = 19.
size_t Log::Bytes() const {
  size_t bytes = 8;
  for (const auto& pair : contents) bytes += pair.first.size() + pair.second.size() + 8;
  return bytes;
}

// The id is not part of the record; Append writes it before the record.
std::string EncodeLog(const Log& log) {
  std::string out;
  PutU32(out, log.time);
  PutU32(out, static_cast<uint32_t>(log.contents.size()));
  for (const auto& pair : log.contents) {
    PutU32(out, static_cast<uint32_t>(pair.first.size()));
    out += pair.first;
    PutU32(out, static_cast<uint32_t>(pair.second.size()));
    out += pair.second;
  }
  return out;
}

bool DecodeLog(const std::string& data, Log& log) {
  size_t at = 0;
  uint32_t count = 0;
  if (!GetU32(data, at, log.time) || !GetU32(data, at, count)) return false;
  log.contents.clear();
  for (uint32_t i = 0; i < count; ++i) {
    std::pair<std::string, std::string> pair;
    if (!GetText(data, at, pair.first) || !GetText(data, at, pair.second)) return false;
    log.contents.push_back(std::move(pair));
  }
  // A record with trailing bytes is refused, so only an exact parse counts as valid.
  return at == data.size();
}

Store::~Store() {
  if (current_.is_open()) current_.close();
}

// For a path "logs" and number 3, this gives "logs.3".
fs::path Store::FileName(int number) const {
  fs::path name = path_;
  name += "." + std::to_string(number);
  return name;
}

bool Store::Open(std::vector<Log>& pending) {
  std::error_code error;
  const fs::path base(path_);
  fs::create_directories(base.parent_path(), error);
  if (error) return false;
  {
    std::ifstream checkpoint(path_);
    unsigned long long value = 0;
    // A missing or unreadable checkpoint leaves 0, so every record read is pending.
    if (checkpoint >> value) checkpoint_ = value;
  }
  lastId_ = checkpoint_;
  std::vector<int> numbers;
  const std::string prefix = base.filename().string() + ".";
  for (const auto& entry : fs::directory_iterator(base.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    // Names with more than nine digits are skipped, so std::stoi cannot overflow an int.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.size() > prefix.size() + 9)
      continue;
    const std::string digits = name.substr(prefix.size());
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      numbers.push_back(std::stoi(digits));
  }
  std::sort(numbers.begin(), numbers.end());
  for (int number : numbers) {
    std::ifstream in(FileName(number), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    File file{number, 0, 0, static_cast<int64_t>(data.size())};
    size_t at = 0;
    uint32_t length = 0;
    // A record cut short by a crash ends the file.
    while (GetU32(data, at, length) && data.size() - at >= sizeof(uint64_t) + length) {
      Log log;
      std::memcpy(&log.id, data.data() + at, sizeof log.id);
      at += sizeof log.id;
      const bool ok = DecodeLog(data.substr(at, length), log);
      at += length;
      if (!ok) break;
      // A minId of 0 means no log has been seen yet. Ids start at 1, because nextId is LastId() +
      // 1.
      file.minId = file.minId == 0 ? log.id : std::min(file.minId, log.id);
      file.maxId = std::max(file.maxId, log.id);
      lastId_ = std::max(lastId_, log.id);
      if (log.id > checkpoint_) pending.push_back(std::move(log));
    }
    // A file with no readable record keeps maxId 0 and is removed, as is any file whose logs are
    // all at or below the checkpoint.
    if (file.maxId <= checkpoint_)
      fs::remove(FileName(number), error);
    else
      files_.push_back(file);
  }
  // Numbering continues after the highest number found, including files just removed.
  nextNumber_ = numbers.empty() ? 1 : numbers.back() + 1;
  std::sort(pending.begin(), pending.end(), [](const Log& a, const Log& b) { return a.id < b.id; });
  return true;
}

bool Store::Reserve(uint64_t id, size_t logBytes) {
  // Length, id, record: EncodeLog writes as many bytes as Log::Bytes counts.
  const int64_t record = static_cast<int64_t>(sizeof(uint32_t) + sizeof(uint64_t) + logBytes);
  // A new run never appends to the files of an earlier one.
  if (!reserving_ || files_.empty() || files_.back().size >= limits_.maxFileSize) {
    // Files kept from an earlier run count toward the limit.
    if (static_cast<int32_t>(files_.size()) >= limits_.maxFiles) return false;
    files_.push_back(File{nextNumber_++, id, id, 0});
    reserving_ = true;
  }
  File& file = files_.back();
  // A file may exceed maxFileSize by one record. For example, with a limit of 100 and a size of
  // 90, a 20-byte record makes the size 110, and the next reservation then opens a new file.
  file.size += record;
  file.maxId = id;
  lastId_ = std::max(lastId_, id);
  return true;
}

bool Store::Append(const Log& log) {
  // Finds the file whose id range holds this log, so Reserve must already have placed the id.
  const auto file = std::find_if(files_.begin(), files_.end(),
                                 [&log](const File& f) { return f.minId <= log.id && log.id <= f.maxId; });
  if (file == files_.end()) return false;
  if (!current_.is_open() || currentNumber_ != file->number) {
    if (current_.is_open()) current_.close();
    current_.clear();
    current_.open(FileName(file->number), std::ios::binary | std::ios::app);
    currentNumber_ = file->number;
    if (!current_.is_open()) return false;
  }
  const std::string record = EncodeLog(log);
  std::string bytes;
  PutU32(bytes, static_cast<uint32_t>(record.size()));
  bytes.append(reinterpret_cast<const char*>(&log.id), sizeof log.id);
  bytes += record;
  if (!current_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  // Without forceFlush, written records may stay in the stream's buffer until it is flushed or
  // closed.
  if (limits_.forceFlush) current_.flush();
  return true;
}

void Store::Commit(uint64_t lastId) {
  if (lastId <= checkpoint_) return;
  checkpoint_ = lastId;
  fs::path temporary = path_;
  temporary += ".tmp";
  {
    // The checkpoint is written to a ".tmp" file and then renamed over the checkpoint file, so a
    // reader finds either the old value or the new one whole.
    std::ofstream out(temporary, std::ios::trunc);
    out << checkpoint_ << "\n";
  }
  std::error_code error;
  fs::rename(temporary, path_, error);
  // Files are kept in id order, so removal stops at the first file that still holds a log above
  // the checkpoint.
  while (!files_.empty() && files_.front().maxId <= checkpoint_) {
    if (current_.is_open() && files_.front().number == currentNumber_) {
      current_.close();
    }
    fs::remove(FileName(files_.front().number), error);
    files_.pop_front();
  }
  // With no files left, the next Reserve opens a new file.
  if (files_.empty()) reserving_ = false;
}
}  // namespace logproducer
