// The producer: adding reserves the log's place in the store and queues it; the flusher thread persists logs
// and packs them into groups; the sender thread obtains credentials and uploads the groups in order,
// retrying with back-off. Destroying drains: the last group is packed and every group gets one attempt.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>

#include "internal.h"
#include "native/native.h"
#include "native/unix_time.h"

using logproducer::Group;
using logproducer::Log;

namespace {
constexpr std::chrono::milliseconds kFirstBackoff{100};
constexpr std::chrono::milliseconds kLastBackoff{5000};
// How long destroy tries to send what is pending.
constexpr std::chrono::milliseconds kDrainTime{2000};

using Time = std::chrono::steady_clock::time_point;

// Waits, with the producer's lock held, until ready() holds or the stand-in's clock reaches deadline; true
// when ready() holds. A move of the clock wakes the wait to look at the time again.
template <typename Ready>
bool WaitUntil(log_producer* producer, std::unique_lock<std::mutex>& lock, Time deadline, Ready ready) {
  while (!ready()) {
    const Time now = native::SteadyNow();
    if (now >= deadline) return false;
    const uint64_t moves = producer->clockMoves;
    producer->wake.wait_until(lock, std::chrono::steady_clock::now() + (deadline - now),
                              [&] { return ready() || producer->clockMoves != moves; });
  }
  return true;
}

std::once_flag g_initOnce;
int g_initResult = 0;
std::once_flag g_destroyOnce;

// Called with the producer's lock held.
void CloseOpenGroup(log_producer* producer) {
  if (producer->open.logs.empty()) return;
  producer->ready.push_back(std::move(producer->open));
  producer->open = Group();
  producer->wake.notify_all();
}

void AddToOpenGroup(log_producer* producer, Log log) {
  // The packet time-out runs from the moment the group's first log was added.
  if (producer->open.logs.empty()) producer->openSince = log.added;
  producer->open.bytes += log.Bytes();
  producer->open.logs.push_back(std::move(log));
  if (producer->open.logs.size() >= producer->packetCount || producer->open.bytes >= producer->packetBytes)
    CloseOpenGroup(producer);
}

void FlushLoop(log_producer* producer) {
  std::unique_lock<std::mutex> lock(producer->mutex);
  for (;;) {
    while (!producer->incoming.empty()) {
      Log log = std::move(producer->incoming.front());
      producer->incoming.pop_front();
      if (producer->store) {
        lock.unlock();
        {
          std::lock_guard<std::mutex> storeLock(producer->storeMutex);
          producer->store->Append(log);
        }
        lock.lock();
      }
      AddToOpenGroup(producer, std::move(log));
    }
    if (producer->draining) {
      // Destroy has begun: every log is in a group now, and no more come.
      CloseOpenGroup(producer);
      producer->packed = true;
      producer->wake.notify_all();
      break;
    }
    if (!producer->open.logs.empty() && native::SteadyNow() - producer->openSince >= producer->packetTimeout)
      CloseOpenGroup(producer);
    const auto woken = [producer] { return producer->draining || !producer->incoming.empty(); };
    if (producer->open.logs.empty())
      producer->wake.wait(lock, woken);
    else
      WaitUntil(producer, lock, producer->openSince + producer->packetTimeout, woken);
  }
}

logproducer::Credentials ReadCredentials(const log_producer_config& config) {
  std::lock_guard<std::mutex> lock(config.mutex);
  return {config.access_key_id, config.access_key_secret, config.security_token};
}

// Ends the sender (with the producer's lock held).
void SenderDone(log_producer* producer) {
  producer->senderDone = true;
  producer->wake.notify_all();
}

void SendLoop(log_producer* producer) {
  log_producer_config* config = producer->config.get();
  const std::function<bool()> abort = [producer] { return producer->stopping.load(); };
  std::chrono::milliseconds backoff{0};
  std::unique_lock<std::mutex> lock(producer->mutex);
  for (;;) {
    producer->wake.wait(
        lock, [producer] { return producer->stopping || !producer->ready.empty() || producer->packed; });
    // While draining, the sender ends once every group is sent.
    if (producer->stopping || producer->ready.empty()) break;
    // Only this thread removes groups, and the deque keeps references to its elements valid on push_back.
    const Group& group = producer->ready.front();
    lock.unlock();

    logproducer::Credentials credentials = ReadCredentials(*config);
    if (credentials.securityToken.empty() && producer->credential != nullptr) {
      producer->credential(config, producer->user_param);
      credentials = ReadCredentials(*config);
    }
    logproducer::UploadResult result;
    if (credentials.securityToken.empty()) {
      result.result = logproducer::kNoCredentials;
      result.error = "no security token";
    } else {
      result = logproducer::Upload(*config, credentials, group, abort);
    }
    // A group the service took is committed even while stopping, or the next run would send it again.
    const bool delivered = result.result == logproducer::kOk || result.result == logproducer::kRejected;
    if (producer->stopping && !delivered) {
      lock.lock();
      break;
    }
    if (producer->send_done != nullptr && !producer->stopping) {
      const std::string logstore = log_producer_config_get_logstore(config);
      producer->send_done(logstore.c_str(), result.result, group.bytes, result.compressedBytes,
                          result.requestId.c_str(), result.error.c_str());
    }
    if (result.result == logproducer::kUnauthorized && producer->credential != nullptr)
      producer->credential(config, producer->user_param);

    lock.lock();
    if (delivered) {
      const uint64_t lastId = group.logs.empty() ? 0 : group.logs.back().id;
      producer->bufferedBytes -= static_cast<int64_t>(group.bytes);
      producer->pendingLogs -= static_cast<int64_t>(group.logs.size());
      producer->ready.pop_front();
      backoff = std::chrono::milliseconds(0);
      if (producer->store) {
        lock.unlock();
        {
          std::lock_guard<std::mutex> storeLock(producer->storeMutex);
          producer->store->Commit(lastId);
        }
        lock.lock();
      }
    } else if (producer->draining) {
      // One attempt while draining: what failed stays in the store for the next run.
      break;
    } else {
      backoff = backoff.count() == 0 ? kFirstBackoff : std::min(backoff * 2, kLastBackoff);
      WaitUntil(producer, lock, native::SteadyNow() + backoff,
                [producer] { return producer->stopping || producer->draining; });
    }
  }
  SenderDone(producer);
}
}  // namespace

int log_producer_env_init() {
  std::call_once(g_initOnce,
                 [] { g_initResult = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? 0 : 1; });
  return g_initResult;
}

void log_producer_env_destroy() {
  // libcurl stays initialised: other parts of the process transfer with it until the process ends.
  std::call_once(g_destroyOnce, [] {});
}

log_producer* create_log_producer(log_producer_config* config, log_producer_send_done_function send_done,
                                  log_producer_credential_function credential, void* user_param) {
  if (config == nullptr) return nullptr;
  std::unique_ptr<log_producer_config> owned(config);
  std::string path;
  bool persistent = false;
  auto producer = std::make_unique<log_producer>();
  {
    std::lock_guard<std::mutex> lock(config->mutex);
    if (config->logstore.empty() || config->endpoint.empty() || config->project.empty()) return nullptr;
    producer->packetBytes = static_cast<size_t>(std::max<int32_t>(config->packet_log_bytes, 1));
    producer->packetCount = static_cast<size_t>(std::max<int32_t>(config->packet_log_count, 1));
    producer->packetTimeout = std::chrono::milliseconds(std::max<int32_t>(config->packet_timeout, 0));
    producer->bufferLimit = config->max_buffer_limit;
    persistent = config->persistent != 0 && !config->persistent_file_path.empty();
    producer->maxLogs = persistent ? config->persistent_max_log_count : 0;
    path = config->persistent_file_path;
    if (persistent) {
      const std::filesystem::path host = native::FilePath(native::Utf8ToWide(path));
      if (host.empty()) return nullptr;
      logproducer::Store::Limits limits;
      limits.maxFiles = std::max<int32_t>(config->persistent_max_file_count, 1);
      limits.maxFileSize = std::max<int32_t>(config->persistent_max_file_size, 1);
      limits.forceFlush = config->persistent_force_flush != 0;
      producer->store = std::make_unique<logproducer::Store>(host, limits);
    }
  }
  if (producer->store) {
    std::vector<Log> pending;
    if (!producer->store->Open(pending)) return nullptr;
    producer->nextId = producer->store->LastId() + 1;
    for (auto& log : pending) {
      log.added = native::SteadyNow();
      producer->bufferedBytes += static_cast<int64_t>(log.Bytes());
      ++producer->pendingLogs;
      AddToOpenGroup(producer.get(), std::move(log));
    }
    CloseOpenGroup(producer.get());
  }
  producer->config = std::move(owned);
  producer->send_done = send_done;
  producer->credential = credential;
  producer->user_param = user_param;
  producer->client.producer = producer.get();
  log_producer* raw = producer.release();
  raw->clockListener = native::AddClockListener([raw] {
    {
      std::lock_guard<std::mutex> lock(raw->mutex);
      ++raw->clockMoves;
    }
    raw->wake.notify_all();
  });
  raw->flusher = std::thread(FlushLoop, raw);
  raw->sender = std::thread(SendLoop, raw);
  return raw;
}

log_producer_client* get_log_producer_client(log_producer* producer, const char* /*name*/) {
  return producer != nullptr ? &producer->client : nullptr;
}

int log_producer_client_add_log_with_array(log_producer_client* client, int32_t count,
                                           const char* const* texts) {
  if (client == nullptr || client->producer == nullptr || count < 0 || count % 2 != 0 ||
      (count > 0 && texts == nullptr))
    return logproducer::kInvalid;
  Log log;
  // The record's field lasts until 2106.
  log.time = static_cast<uint32_t>(native::UnixSeconds());
  for (int32_t i = 0; i < count; i += 2)
    log.contents.emplace_back(texts[i] != nullptr ? texts[i] : "",
                              texts[i + 1] != nullptr ? texts[i + 1] : "");
  const int64_t bytes = static_cast<int64_t>(log.Bytes());
  log_producer* producer = client->producer;
  std::lock_guard<std::mutex> lock(producer->mutex);
  if (producer->draining) return logproducer::kInvalid;
  if (producer->bufferedBytes + bytes > producer->bufferLimit) return logproducer::kBufferFull;
  if (producer->maxLogs > 0 && producer->pendingLogs >= producer->maxLogs) return logproducer::kStoreFull;
  log.id = producer->nextId;
  log.added = native::SteadyNow();
  if (producer->store) {
    // Only the place is reserved here; the flusher writes the file.
    std::lock_guard<std::mutex> storeLock(producer->storeMutex);
    if (!producer->store->Reserve(log.id, log.Bytes())) return logproducer::kStoreFull;
  }
  ++producer->nextId;
  producer->bufferedBytes += bytes;
  ++producer->pendingLogs;
  producer->incoming.push_back(std::move(log));
  producer->wake.notify_all();
  return logproducer::kOk;
}

int log_producer_client_add_log(log_producer_client* client, int32_t count, ...) {
  if (count < 0) return logproducer::kInvalid;
  std::vector<const char*> texts(static_cast<size_t>(count));
  va_list args;
  va_start(args, count);
  for (auto& text : texts) text = va_arg(args, const char*);
  va_end(args);
  return log_producer_client_add_log_with_array(client, count, texts.data());
}

void destroy_log_producer(log_producer* producer) {
  if (producer == nullptr) return;
  if (native::ProcessEnding()) {
    // The flusher and the sender are gone with the process's other threads: the producer is left as it is.
    native::AbandonThread(producer->flusher);
    native::AbandonThread(producer->sender);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(producer->mutex);
    producer->draining = true;
    producer->drainDeadline = native::SteadyNow() + kDrainTime;
  }
  producer->wake.notify_all();
  if (producer->flusher.joinable()) producer->flusher.join();
  {
    // The sender makes one attempt at every group until the deadline; then a transfer under way is ended.
    std::unique_lock<std::mutex> lock(producer->mutex);
    WaitUntil(producer, lock, producer->drainDeadline, [producer] { return producer->senderDone; });
    producer->stopping = true;
  }
  producer->wake.notify_all();
  if (producer->sender.joinable()) producer->sender.join();
  native::RemoveClockListener(producer->clockListener);
  delete producer;
}
