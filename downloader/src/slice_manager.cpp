/*
 * Plans a download as slices of one temporary file and keeps a resume index beside the target.
 * createSlices makes a fresh temporary file and cuts it by the context's slice policy. loadIndex
 * instead restores slices from an index whose tag, JSON fields, age, size, Content-MD5, temporary
 * file and redirect still pass its checks. During the run the engine takes idle slices through
 * nextIdleSlice and calls flush, which may sync the file and write the index on a second thread;
 * later saves, finish, discard and the destructor first wait for that save. finish writes the
 * caches, verifies and moves the temporary file onto the target, or saves the index for a later
 * run.
 */
#include "slice_manager.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>

#include "context.h"
#include "digests.h"
#include "file_utils.h"
#include "native/unix_time.h"
#include "slice.h"
#include "target_file.h"

namespace DOWNLOADER {
// Leads every index file, without its terminating zero; loadIndex rejects any file that does not
// start with exactly these bytes.
const char kIndexTag[] = "DOWNLOADER:EASY-FILE-DOWNLOAD(1.0)";
namespace {
constexpr size_t kTagLength = sizeof(kIndexTag) - 1;

// Reads a required integer field: a missing key throws from at(), a float or string throws here,
// and loadIndex turns either into INVALID_INDEX_FORMAT.
int64_t integerOf(const nlohmann::json& object, const char* key) {
  const nlohmann::json& value = object.at(key);
  if (!value.is_number_integer()) throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
  return value.get<int64_t>();
}

// A missing key or a value that is not a string throws, and loadIndex catches it like the integer
// case.
std::string stringOf(const nlohmann::json& object, const char* key) {
  return object.at(key).get<std::string>();
}

// A slice as the index stores it; end -1 marks an open end that runs to the file's last byte.
struct StoredSlice {
  int64_t begin, end, capacity;
};

// The slices must cover [0, size) in order, each holding no more than its own length.
bool tilesFile(const std::vector<StoredSlice>& slices, int64_t size) {
  // An empty list, or a file of no known or zero length, can never be tiled.
  if (slices.empty() || size <= 0) return false;
  int64_t next = 0;
  for (size_t i = 0; i < slices.size(); ++i) {
    const StoredSlice& s = slices[i];
    const bool isLast = i + 1 == slices.size();
    if (s.begin != next || s.begin >= size) return false;
    // Example: size 100 with {0, 49, 50} and {50, -1, 10} passes, the open end standing for 99. A
    // gap, an overlap, an open end before the last slice or a capacity above the slice's length
    // fails.
    const int64_t last = s.end == -1 ? size - 1 : s.end;
    if (s.end == -1 && !isLast) return false;
    if (last < s.begin || last > size - 1 || (isLast && last != size - 1)) return false;
    if (s.capacity < 0 || s.capacity > last - s.begin + 1) return false;
    next = last + 1;
  }
  return true;
}
}  // namespace

// The index sits in the target's directory under the target's name plus ".efdindex", and
// tmpFilePath adds ".tmp" to the full target path, so a target "a.zip" gets "a.zip.efdindex" and
// "a.zip.tmp".
SliceManager::SliceManager(DownloaderContext* context, const std::string& redirectUrl)
    : redirect_url_(redirectUrl), context_(context) {
  const std::string& target = context_->target_file_path_;
  index_file_path_ = joinPath(parentDirectory(target), fileNameOf(target) + ".efdindex");
}

SliceManager::~SliceManager() {
  // The pending save's task uses this object, so it must end before the members go away.
  if (pending_save_.valid()) pending_save_.wait();
}

std::string SliceManager::tmpFilePath() const { return context_->target_file_path_ + ".tmp"; }

void SliceManager::setSlices(std::vector<std::shared_ptr<Slice>> slices) {
  std::lock_guard<std::mutex> lock(slices_mutex_);
  // Swapping under the lock lets readers see either the old list or the new one whole; the
  // replaced list is released once the lock is dropped.
  slices_.swap(slices);
}

std::vector<std::shared_ptr<Slice>> SliceManager::slices() const {
  std::lock_guard<std::mutex> lock(slices_mutex_);
  // Returns a copy, so callers iterate without holding the lock while the run may replace the
  // list.
  return slices_;
}

Result SliceManager::createSlices(bool rangesSupported) {
  finishPendingSave();  // no save of the plan before may land after this one
  // The old plan is dropped first, so reporters never see slices of a file that is about to be
  // recreated.
  setSlices({});
  target_file_ = std::make_shared<TargetFile>(tmpFilePath());
  // A new file has nothing synced yet, so the next save must sync before its index counts any
  // bytes.
  synced_bytes_ = 0;
  // Cleared so that the code logged on failure comes from the create below.
  SetLastError(0);
  const int64_t size = origin_file_size_.load();
  // An unknown size (-1) creates an empty file, because TargetFile::create treats negative sizes
  // as zero.
  if (!target_file_->create(size)) {
    outputLog(context_->error_output_,
              "[downloader] create temp file failed,code=%d, path=%s, origin_file_size_=%lld",
              static_cast<int>(GetLastError()), tmpFilePath().c_str(), static_cast<long long>(size));
    return CREATE_TARGET_FILE_FAILED;
  }
  std::vector<std::shared_ptr<Slice>> planned;
  const std::shared_ptr<SliceManager> self = shared_from_this();
  // Without a known size or range support the whole body is one transfer: one slice from 0 with an
  // open end and nothing on disk.
  if (size < 0 || !rangesSupported) {
    planned.push_back(std::make_shared<Slice>(0, 0, -1, 0, self));
  } else {
    int64_t sliceSize = 0;
    int64_t count = 0;
    switch (context_->slice_policy_) {
      case AUTO_SLICE:
        // Example: a file of 20,000,000 bytes is larger than 15728640, so slices are 0xA00000 =
        // 10,485,760 bytes: [0, 10485759] and then [10485760, open end]. A file of up to 15728640
        // bytes stays in one slice.
        sliceSize = static_cast<float>(size) <= 15728640.0f ? size : 0xA00000;
        break;
      case FIXED_SLICE_SIZE:
        // A positive value below kMinSliceSize is raised to it; for example, 1000 becomes 65536.
        sliceSize =
            context_->slice_policy_value_ > 0 ? std::max(context_->slice_policy_value_, kMinSliceSize) : 0;
        break;
      case FIXED_SLICE_COUNT:
        // Slices below the floor would only multiply transfers and index entries: fewer, larger ones.
        count = std::min(context_->slice_policy_value_, std::max<int64_t>(size / kMinSliceSize, 1));
        // size / kMinSliceSize is raised to 1, so even a file below kMinSliceSize lets count be at
        // least 1 when the policy value is positive.
        sliceSize = count > 0 ? size / count : 0;
        break;
      default:
        break;
    }
    int64_t begin = 0;
    // Each slice but the last covers sliceSize bytes; the last is planned with an open end (-1)
    // instead of its computed end, so it runs to the end of the file.
    for (int number = 0; sliceSize > 0 && begin < size; ++number) {
      const int64_t end = std::min(begin + sliceSize - 1, size - 1);
      // Under FIXED_SLICE_COUNT the slice numbered count also takes everything left, with an open
      // end.
      if (end == size - 1 || (context_->slice_policy_ == FIXED_SLICE_COUNT && number == count)) {
        planned.push_back(std::make_shared<Slice>(number, begin, -1, 0, self));
        break;
      }
      planned.push_back(std::make_shared<Slice>(number, begin, end, 0, self));
      begin = end + 1;
    }
  }
  setSlices(std::move(planned));
  // No index is written here; only saveIndex, flush and a failing finish write one.
  dumpSlices();
  return SUCCESSED;
}

std::string SliceManager::indexText(int64_t& onDisk) {
  nlohmann::json list = nlohmann::json::array();
  // onDisk returns the sum of the slices' capacities, the bytes the index claims are in the
  // temporary file.
  onDisk = 0;
  for (const std::shared_ptr<Slice>& slice : slices()) {
    const int64_t capacity = slice->capacity();
    onDisk += capacity;
    list.push_back({{"begin", slice->begin()}, {"capacity", capacity}, {"end", slice->end()}});
  }
  nlohmann::json doc;
  doc["content_md5"] = content_md5_;
  doc["file_size"] = origin_file_size_.load();
  doc["redirect_url"] = redirect_url_;
  doc["slices"] = std::move(list);
  doc["target_tmp_file_path"] = target_file_ ? target_file_->path() : tmpFilePath();
  // loadIndex compares this time against tmp_file_expired_time_.
  doc["update_time"] = native::UnixSeconds();
  doc["url"] = context_->url_;
  // The compact JSON follows the tag directly; invalid UTF-8 in any string is replaced instead of
  // making dump throw.
  return std::string(kIndexTag, kTagLength) +
         doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool SliceManager::writeIndexText(const std::string& text) {
  // Written beside the index and moved over it, so that a reader never sees half an index.
  const std::string part = index_file_path_ + ".part";
  // "wb" truncates any older ".part" left by an earlier failed save.
  FILE* file = openFile(part, "wb");
  if (file == nullptr) return false;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || !moveFile(part, index_file_path_)) {
    // The part file is removed on every failure path, so no half-written copy lingers beside the
    // index.
    removeFile(part);
    return false;
  }
  return true;
}

bool SliceManager::finishPendingSave() {
  // Returns true when no save is pending; get() consumes the future, so the result of one save is
  // reported once.
  if (!pending_save_.valid()) return true;
  const bool saved = pending_save_.get();
  if (!saved) outputLog(context_->error_output_, "[downloader] Flush index file failed.");
  return saved;
}

bool SliceManager::saveIndex() {
  // Waits first, so an older save running on the other thread cannot write its index after this
  // newer one.
  finishPendingSave();
  if (index_file_path_.empty()) return false;
  int64_t onDisk = 0;
  const std::string text = indexText(onDisk);
  // The index never counts bytes that a crash could still take from the temporary file.
  if (onDisk > synced_bytes_.load()) {
    if (!target_file_ || !target_file_->sync()) {
      outputLog(context_->error_output_, "[downloader] Sync temp file failed.");
      return false;
    }
    // Later saves of the same bytes skip the sync; for example, after a sync covering 5,000,000
    // bytes, an index counting 5,000,000 or fewer is written straight away.
    synced_bytes_ = onDisk;
  }
  return writeIndexText(text);
}

// Restores the plan only when every check passes. Each failure leaves the current slices, target
// file and synced count as they were, except that format errors also clear the slices.
Result SliceManager::loadIndex(int64_t fileSize, const std::string& contentMd5) {
  finishPendingSave();
  FILE* file = openFile(index_file_path_, "rb");
  if (file == nullptr) return OPEN_INDEX_FILE_FAILED;
  std::string data;
  char buffer[4096];
  // Reads the whole file into memory; a read error ends the loop just like the end of the file.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) data.append(buffer, n);
  closeFile(file);
  // A file shorter than the tag or holding another tag is not an index of this format.
  if (data.size() < kTagLength || data.compare(0, kTagLength, kIndexTag) != 0) return INVALID_INDEX_FORMAT;

  std::string storedMd5, storedRedirect, storedTmpPath, storedUrl;
  int64_t storedSize = 0, updateTime = 0;
  std::vector<StoredSlice> stored;
  try {
    const std::string text(data.c_str() + kTagLength);  // up to the first zero byte
    const nlohmann::json doc = nlohmann::json::parse(text);
    storedMd5 = stringOf(doc, "content_md5");
    storedSize = integerOf(doc, "file_size");
    storedRedirect = stringOf(doc, "redirect_url");
    storedTmpPath = stringOf(doc, "target_tmp_file_path");
    updateTime = integerOf(doc, "update_time");
    storedUrl = stringOf(doc, "url");
    // A missing or non-array "slices" leaves the list empty, which the tiling check below rejects.
    const auto list = doc.find("slices");
    if (list != doc.end() && list->is_array())
      for (const nlohmann::json& item : *list)
        stored.push_back({integerOf(item, "begin"), integerOf(item, "end"), integerOf(item, "capacity")});
    // The index may only point at this target's own temporary file.
    if (storedTmpPath != tmpFilePath()) throw std::runtime_error("target_tmp_file_path is not the target's");
  } catch (const std::exception& e) {
    outputLog(context_->error_output_, "[downloader] Load exist slice exception: %s.", e.what());
    setSlices({});
    return INVALID_INDEX_FORMAT;
  }

  // A negative tmp_file_expired_time_ turns the age check off; with 3600, an index updated 4000
  // seconds ago is expired.
  if (context_->tmp_file_expired_time_ >= 0 &&
      native::UnixSeconds() - updateTime > context_->tmp_file_expired_time_)
    return TMP_FILE_EXPIRED;
  // The stored size must equal the one passed in, for both the temporary file's length check and
  // the tiling check below.
  if (storedSize != fileSize) {
    outputLog(context_->error_output_, "[downloader] File size has changed, tmp file expired: %lld -> %lld.",
              static_cast<long long>(storedSize), static_cast<long long>(fileSize));
    return TMP_FILE_EXPIRED;
  }
  if (context_->content_md5_enabled_ && contentMd5Hex(storedMd5) != contentMd5Hex(contentMd5)) {
    outputLog(context_->error_output_, "[downloader] Content md5 has changed, tmp file expired: %s -> %s.",
              storedMd5.c_str(), contentMd5.c_str());
    return TMP_FILE_EXPIRED;
  }
  if (!isFileReadWritable(storedTmpPath)) return TMP_FILE_CANNOT_RW;
  // Opened before the remaining checks: on any return below, the local pointer's destructor closes
  // it, and target_file_ is replaced only on success.
  auto tmp = std::make_shared<TargetFile>(storedTmpPath);
  if (!tmp->open()) return OPEN_TMP_FILE_FAILED;
  // The file on disk must still have the full length that createSlices gave it.
  if (tmp->size() != fileSize) return TMP_FILE_SIZE_ERROR;
  if (!tilesFile(stored, fileSize)) {
    outputLog(context_->error_output_, "[downloader] Load exist slice exception: %s.",
              "slices do not cover the file");
    setSlices({});
    return INVALID_INDEX_FORMAT;
  }
  if (context_->redirected_url_check_enabled_ && storedRedirect != redirect_url_)
    return REDIRECT_URL_DIFFERENT;
  // A context without a URL takes the one the index was saved for.
  if (context_->url_.empty()) context_->url_ = storedUrl;

  std::vector<std::shared_ptr<Slice>> restored;
  const std::shared_ptr<SliceManager> self = shared_from_this();
  // Restored slices are numbered from 1, while createSlices numbers from 0.
  int number = 1;
  for (const StoredSlice& s : stored)
    restored.push_back(std::make_shared<Slice>(number++, s.begin, s.end, s.capacity, self));
  setSlices(std::move(restored));
  target_file_ = tmp;
  synced_bytes_ = 0;
  // Every byte the index counted was synced before that index was written, so the sum of
  // capacities is known to be on disk.
  for (const StoredSlice& stored_slice : stored) synced_bytes_ += stored_slice.capacity;
  // The caller's values replace the stored ones, which the checks above found equal or did not
  // compare.
  content_md5_ = contentMd5;
  origin_file_size_ = fileSize;
  outputLog(context_->verbose_output_, "[downloader] Load exist slice success.");
  dumpSlices();
  return SUCCESSED;
}

// Returns the first idle, unfinished slice and marks it assigned. With reaping on and a multi
// handle, finished slices met before it are closed and the scan stops at the pick, so finished
// slices after it are closed on a later call.
std::shared_ptr<Slice> SliceManager::nextIdleSlice(bool reapFinished, CURLM* multi) {
  std::shared_ptr<Slice> found;
  for (const std::shared_ptr<Slice>& slice : slices()) {
    if (slice->isFinished()) {
      if (reapFinished && multi != nullptr) slice->close(multi);
      continue;
    }
    if (!found && slice->state() == SLICE_IDLE) {
      found = slice;
      found->markAssigned();
      if (reapFinished && multi != nullptr) break;
    }
  }
  return found;
}

std::shared_ptr<Slice> SliceManager::firstRunningSlice() {
  for (const std::shared_ptr<Slice>& slice : slices())
    if (slice->state() == SLICE_DOWNLOADING) return slice;
  return nullptr;
}

Result SliceManager::verify(bool checkHash, bool quiet) {
  const int64_t size = origin_file_size_.load();
  // With a known size, the byte count decides; more bytes than the size still pass.
  if (size >= 0) {
    const int64_t downloaded = downloadedSize();
    if (downloaded < size) {
      if (!quiet)
        outputLog(context_->error_output_,
                  "[downloader] Slice total size error.origin_file_size=%lld,totalDownloaded=%lld.",
                  static_cast<long long>(size), static_cast<long long>(downloaded));
      return SLICE_DOWNLOAD_FAILED;
    }
  } else {
    // Nothing tells the size: only transfers that ended complete prove the file whole.
    const auto all = slices();
    const bool complete = !all.empty() && std::all_of(all.begin(), all.end(),
                                                      [](const auto& slice) { return slice->isFinished(); });
    if (!complete) {
      if (!quiet)
        outputLog(context_->error_output_, "[downloader] Transfer of unknown size did not complete.");
      return SLICE_DOWNLOAD_FAILED;
    }
  }
  if (!checkHash) {
    outputLog(context_->verbose_output_, "[downloader] Do not need check hash.");
    return SUCCESSED;
  }
  // An expected hash in the context takes the place of the Content-MD5 check: this branch returns
  // in every case.
  if (!context_->hash_value_.empty()) {
    // Only ALWAYS_VERIFY, or VERIFY_IF_SIZE_UNKNOWN when no size is known, leads to hashing; any
    // other policy, or no temporary file, passes without it.
    const bool compare = context_->hash_verify_policy_ == ALWAYS_VERIFY ||
                         (context_->hash_verify_policy_ == VERIFY_IF_SIZE_UNKNOWN && size < 0);
    if (!compare || !target_file_) return SUCCESSED;
    outputLog(context_->verbose_output_, "[downloader] Start calculate temp file hash.");
    std::string digest;
    const Result hashed = target_file_->hash(context_, digest);
    if (hashed == CANCELED) return CANCELED;
    if (hashed != SUCCESSED) {
      outputLog(context_->error_output_, "[downloader] Calculate temp file hash failed.");
      return CALCULATE_HASH_FAILED;
    }
    // Both digests are lower-cased, so the hex case of the expected value does not matter.
    digest = toLower(digest);
    outputLog(context_->verbose_output_, "[downloader] Temp file hash: %s", digest.c_str());
    if (digest == toLower(context_->hash_value_)) return SUCCESSED;
    outputLog(context_->error_output_,
              "[downloader] hash verify not pass. temp file hash: %s, dst file hash: %s", digest.c_str(),
              context_->hash_value_.c_str());
    return HASH_VERIFY_NOT_PASS;
  }
  // Reached only without an expected hash; the file is checked when a Content-MD5 was stored and
  // its use is enabled, otherwise it passes.
  if (!content_md5_.empty() && context_->content_md5_enabled_ && target_file_) {
    outputLog(context_->verbose_output_, "[downloader] Start calculate temp file md5.");
    std::string digest;
    const Result hashed = target_file_->md5(context_, digest);
    if (hashed == CANCELED) return CANCELED;
    if (hashed != SUCCESSED) {
      outputLog(context_->error_output_, "[downloader] Calculate temp file md5 failed.");
      return CALCULATE_HASH_FAILED;
    }
    digest = toLower(digest);
    outputLog(context_->verbose_output_, "[downloader] Temp file md5: %s.", digest.c_str());
    if (digest == contentMd5Hex(content_md5_)) return SUCCESSED;
    outputLog(context_->error_output_,
              "[downloader] Content md5 verify not pass. temp file md5: %s, content md5: %s", digest.c_str(),
              content_md5_.c_str());
    return HASH_VERIFY_NOT_PASS;
  }
  return SUCCESSED;
}

bool SliceManager::flush() {
  outputLog(context_->verbose_output_, "[downloader] Start flushing cache to disk.");
  // The caches are written even when the index save below is skipped.
  for (const std::shared_ptr<Slice>& slice : slices()) slice->flush();
  // The save before is still waiting for the disk: this one is skipped, the transfers go on.
  if (pending_save_.valid() && pending_save_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return true;
  // A failed save from the round before makes this flush return false, and no new save is started.
  if (!finishPendingSave() || index_file_path_.empty()) return false;
  int64_t onDisk = 0;
  std::string text = indexText(onDisk);
  // With nothing new to sync, the index is written at once on this thread.
  if (onDisk <= synced_bytes_.load()) {
    const bool saved = writeIndexText(text);
    if (!saved) outputLog(context_->error_output_, "[downloader] Flush index file failed.");
    return saved;
  }
  // The sync of new bytes may take long on a slow disk: it runs apart from the transfers, through a second
  // descriptor of the open temporary file (a second open of it would be refused while the run holds it), and
  // the index that counts those bytes is written after it.
  const int descriptor = target_file_ ? target_file_->duplicateDescriptor() : -1;
  // text is moved into the task; synced_bytes_ rises only after the sync succeeds.
  pending_save_ = std::async(std::launch::async, [this, text = std::move(text), onDisk, descriptor] {
    if (!syncAndCloseDescriptor(descriptor)) {
      outputLog(context_->error_output_, "[downloader] Sync temp file failed.");
      return false;
    }
    synced_bytes_ = onDisk;
    return writeIndexText(text);
  });
  // True only means the save was started; its outcome is reported by the next finishPendingSave.
  return true;
}

Result SliceManager::finish(bool verifyHash) {
  // Waits so the pending save cannot rewrite the index after finish removes it or saves its own.
  finishPendingSave();
  outputLog(context_->verbose_output_, "[downloader] Start flushing cache to disk.");
  bool cachesWritten = true;
  // Every slice is flushed even after one fails, because flush() is evaluated before the &&.
  for (const std::shared_ptr<Slice>& slice : slices()) cachesWritten = slice->flush() && cachesWritten;
  // A finish that fails saves the index for a later run; a successful one removes it.
  auto fail = [this](Result result) {
    if (!saveIndex()) outputLog(context_->error_output_, "[downloader] Flush index file failed.");
    if (target_file_) target_file_->close();
    return result;
  };
  if (!cachesWritten || write_failed_) {
    // Stays set, so writeFailed() keeps reporting it after this finish.
    write_failed_ = true;
    outputLog(context_->error_output_, "[downloader] Write temp file failed, the file stays incomplete.");
    return fail(FLUSH_TMP_FILE_FAILED);
  }
  if (verifyHash) {
    const Result verified = verify(true, false);
    if (verified != SUCCESSED) return fail(verified);
  }
  if (!target_file_) return RENAME_TMP_FILE_FAILED;
  // Cleared so that the error code logged on failure comes from the rename.
  SetLastError(0);
  if (!target_file_->rename(context_, context_->target_file_path_)) {
    outputLog(context_->error_output_, "[downloader] Rename file failed, GLE: %u, %s => %s.",
              static_cast<unsigned>(GetLastError()), target_file_->path().c_str(),
              context_->target_file_path_.c_str());
    return RENAME_TMP_FILE_FAILED;
  }
  // A run that ended before its first save has no index: nothing failed.
  if (!removeFileIfPresent(index_file_path_))
    outputLog(context_->error_output_, "[downloader] Remove index file failed.");
  return SUCCESSED;
}

void SliceManager::discard() {
  // Waits first, so a pending save cannot write the index again after it is removed.
  finishPendingSave();
  if (target_file_) target_file_->close();
  removeFile(tmpFilePath());
  removeFile(index_file_path_);
}

void SliceManager::dumpSlices() {
  std::ostringstream table;
  int n = 0;
  for (const std::shared_ptr<Slice>& slice : slices()) {
    table << "<" << n++ << "> [" << slice->begin() << "~" << slice->end();
    // An open end is shown as (*) instead of a length.
    if (slice->end() == -1)
      table << "] (*), Disk: ";
    else
      table << "] (" << slice->end() - slice->begin() << "), Disk: ";
    table << slice->capacity() << ", Buffer: " << slice->cachedSize() << "\r\n";
  }
  outputLog(context_->verbose_output_, "%s", table.str().c_str());
}

bool SliceManager::closeAll(CURLM* multi) {
  bool written = true;
  // close() comes first in the expression, so every slice is closed even after one fails.
  for (const std::shared_ptr<Slice>& slice : slices()) written = slice->close(multi) && written;
  return written;
}

int SliceManager::unfinishedSliceCount() {
  int count = 0;
  for (const std::shared_ptr<Slice>& slice : slices())
    if (!slice->isFinished() && slice->state() == SLICE_IDLE) ++count;
  return count;
}

int64_t SliceManager::downloadedSize() {
  int64_t sum = 0;
  for (const std::shared_ptr<Slice>& slice : slices()) sum += slice->downloadedSize();
  return sum;
}

int64_t SliceManager::totalSize() {
  const int64_t size = origin_file_size_.load();
  // A size of 0 or an unknown size falls back to the slices' own transfer totals.
  if (size > 0) return size;
  int64_t sum = 0;
  for (const std::shared_ptr<Slice>& slice : slices()) sum += slice->transferTotal();
  return sum;
}

int64_t SliceManager::restoredSize() {
  int64_t sum = 0;
  for (const std::shared_ptr<Slice>& slice : slices()) sum += slice->restoredSize();
  return sum;
}

// Negative results from resumeIfDue are ignored; for example, maxWaitMs 100 with results 40 and -1
// returns 40.
int SliceManager::resumeHeldBack(int maxWaitMs) {
  const auto now = std::chrono::steady_clock::now();
  long wait = maxWaitMs;
  for (const std::shared_ptr<Slice>& slice : slices()) {
    const long due = slice->resumeIfDue(now);
    if (due >= 0) wait = std::min(wait, due);
  }
  return static_cast<int>(wait);
}

bool SliceManager::applyMaxSpeed(int bytesPerSecond) {
  const auto all = slices();
  if (all.empty()) return false;
  int running = 0;
  for (const std::shared_ptr<Slice>& slice : all)
    if (slice->active() && !slice->isFinished()) ++running;
  // At least 1, so no division by zero when nothing runs. For example, 1000 bytes/s over 3 running
  // slices gives 333 + 1 = 334, set on every slice, running or not.
  const int n = std::max(running, 1);
  const int share = bytesPerSecond / n + bytesPerSecond % n;
  for (const std::shared_ptr<Slice>& slice : all) slice->setMaxSpeed(share);
  return true;
}
}  // namespace DOWNLOADER
