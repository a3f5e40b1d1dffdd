// Inner parts of the log producer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "logproducer/log_producer.h"

struct log_producer_config {
  mutable std::mutex mutex;
  std::string logstore;
  std::string endpoint;
  std::string project;
  std::string topic;
  std::string source;
  std::string persistent_file_path;
  std::string access_key_id;
  std::string access_key_secret;
  std::string security_token;
  std::vector<std::pair<std::string, std::string>> tags;
  int32_t using_http = 0;
  int32_t packet_log_bytes = 1024 * 1024;
  int32_t packet_log_count = 1024;
  int32_t packet_timeout = 3000;
  int32_t send_thread_count = 1;
  int32_t persistent = 0;
  int32_t persistent_force_flush = 0;
  int32_t persistent_max_file_count = 10;
  int32_t persistent_max_file_size = 1024 * 1024;
  int32_t persistent_max_log_count = 65536;
  int64_t max_buffer_limit = 64LL * 1024 * 1024;
};

namespace logproducer {
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Log {
  uint64_t id = 0;
  uint32_t time = 0;                            // seconds since the epoch
  std::chrono::steady_clock::time_point added;  // by the stand-in's clock; starts the packet time-out
  Pairs contents;
  size_t Bytes() const;
};

// Record form of a log in the persistent files.
std::string EncodeLog(const Log& log);
bool DecodeLog(const std::string& data, Log& log);

// The persistent files: "<path>" holds the id of the last uploaded log, "<path>.<n>" hold log records
// (length, id, record) in id order. Only logs with a higher id than the checkpoint are pending.
// Room for a log is reserved when it is added (in memory, in id order) and written later by Append, so a
// log that was accepted always has its place: the store is full when the reservation fails.
class Store {
 public:
  struct Limits {
    int32_t maxFiles = 10;
    int64_t maxFileSize = 1024 * 1024;
    bool forceFlush = false;
  };
  Store(std::filesystem::path hostPath, Limits limits) : path_(std::move(hostPath)), limits_(limits) {}
  ~Store();
  // Reads the pending logs of an earlier run; false when the folder cannot be made.
  bool Open(std::vector<Log>& pending);
  // Reserves the place of the log with this id and size (Log::Bytes); false when the file count limit
  // leaves no room. Ids must rise from call to call.
  bool Reserve(uint64_t id, size_t logBytes);
  // Writes a reserved log into its file; false when the write failed.
  bool Append(const Log& log);
  // Every log up to this id is uploaded: records the checkpoint and removes files that hold nothing else.
  void Commit(uint64_t lastId);
  uint64_t LastId() const { return lastId_; }

 private:
  struct File {
    int number = 0;
    uint64_t minId = 0;  // ids of the logs placed in the file
    uint64_t maxId = 0;
    int64_t size = 0;  // bytes placed, written or reserved
  };
  std::filesystem::path FileName(int number) const;

  std::filesystem::path path_;
  Limits limits_;
  uint64_t checkpoint_ = 0;
  uint64_t lastId_ = 0;  // highest id ever written or read
  std::deque<File> files_;
  int nextNumber_ = 1;
  bool reserving_ = false;  // the last file takes reservations (never a file of an earlier run)
  int currentNumber_ = 0;   // the file open for writing
  std::ofstream current_;
};

struct Group {
  std::vector<Log> logs;
  size_t bytes = 0;
};

struct Credentials {
  std::string accessKeyId;
  std::string accessKeySecret;
  std::string securityToken;
};

struct UploadResult {
  int result = kOk;
  std::string requestId;
  std::string error;
  size_t compressedBytes = 0;
};

// "https://" + host of the endpoint; a plain-HTTP endpoint is taken over HTTPS; "" for an empty endpoint.
std::string BaseUrl(std::string endpoint);
// The group with the configuration's topic, source and tags as JSON text.
std::string GroupJson(const log_producer_config& config, const Group& group);

// One upload attempt of a group; abort() is polled during the transfer and ends it early when true.
UploadResult Upload(const log_producer_config& config, const Credentials& credentials, const Group& group,
                    const std::function<bool()>& abort);
}  // namespace logproducer

struct log_producer_client {
  log_producer* producer = nullptr;
};

struct log_producer {
  std::unique_ptr<log_producer_config> config;
  log_producer_send_done_function send_done = nullptr;
  log_producer_credential_function credential = nullptr;
  void* user_param = nullptr;
  log_producer_client client;
  std::unique_ptr<logproducer::Store> store;

  // Settings read once at creation.
  size_t packetBytes = 0;
  size_t packetCount = 0;
  std::chrono::milliseconds packetTimeout{0};
  int64_t bufferLimit = 0;
  int64_t maxLogs = 0;  // persistent store's log limit; 0: none

  std::mutex storeMutex;  // the store is written by the flusher and committed by the sender
  std::mutex mutex;
  std::condition_variable wake;  // new logs, new groups, stop, the clock moved
  uint64_t clockMoves = 0;       // counts the moves of the stand-in's clock (tests move it)
  int clockListener = 0;
  std::atomic<bool> stopping{false};  // uploads end now
  bool draining = false;              // destroy has begun: no new logs; the open group is packed
  bool packed = false;                // the flusher has packed every log and ended
  bool senderDone = false;            // the sender has ended
  std::chrono::steady_clock::time_point drainDeadline;
  uint64_t nextId = 1;
  int64_t bufferedBytes = 0;  // logs added and not yet uploaded or dropped
  int64_t pendingLogs = 0;
  std::deque<logproducer::Log> incoming;
  logproducer::Group open;
  std::chrono::steady_clock::time_point openSince;
  std::deque<logproducer::Group> ready;

  std::thread flusher;
  std::thread sender;
};
