/*
 * Wraps one log producer for one kind of client. The setters store the data spec and conf as weak
 * pointers, plus the logstore and persistent path. InitHandler installs handlers that route events
 * through addEvent and logs through addLog into add. InitClient builds the producer config from a
 * placeholder endpoint, an empty token and the spec's topic, source and tags, then starts the
 * producer with onSendDone and onCredentialNeeded. onCredentialNeeded asks the credential
 * requester, and onAuthResult writes the answer's logstore, endpoint, project and token into that
 * config. InitHandler and InitClient need the client to be owned by a shared pointer.
 */
#include "vkn/sls/core/sls_client.h"

#include <iostream>
#include <vector>

#include "filelog/timber.h"
#include "json/njson.h"

namespace vkn {
namespace sls {
namespace {
// The producer starts with these until the first credential answer; the host never resolves.
constexpr const char* kPlaceholderEndpoint = "http://sls-endpoint.invalid";
constexpr const char* kPlaceholderProject = "sls-project";
}  // namespace

// Clears both handlers and tears the producer down, the same as an explicit destroy().
SLSClient::~SLSClient() { destroy(); }

bool SLSClient::load() {
  const int result = log_producer_env_init();
  if (result != 0) {
    LOGV("alilog init error %d", result);
    return false;
  }
  return true;
}

void SLSClient::setDataSpec(std::shared_ptr<DataSpec> spec) { data_spec_ = spec; }
void SLSClient::setConf(std::shared_ptr<SLSConf> conf) { conf_ = conf; }
void SLSClient::setLogstore(std::string logstore) { logstore_ = std::move(logstore); }
void SLSClient::setPersistentFilePath(std::string path) { persistent_file_path_ = std::move(path); }

// Without a shared owner, shared_from_this throws std::bad_weak_ptr: the handlers stay empty, and
// ev then accepts events and drops them.
void SLSClient::InitHandler() {
  std::weak_ptr<SLSClient> self;
  try {
    self = shared_from_this();
  } catch (const std::exception& e) {
    std::cerr << "Exception: " << e.what() << std::endl;
    return;
  }
  if (self.expired()) return;
  // The handlers are members of the client, so they capture a weak self: a shared capture would
  // keep the client alive through its own members.
  log_handler_ = [self](SLSLogVO log) { return addLog(self, std::move(log)); };
  event_handler_ = [self](SLSEventVO event) { return addEvent(self, std::move(event)); };
}

void SLSClient::InitClient() {
  // Runs only until a producer client exists; a failed creation leaves both pointers null, so a
  // later call tries again.
  if (producer_client_ != nullptr) return;
  log_producer_config* config = create_log_producer_config();
  // Empty when no logstore was set; onAuthResult replaces it for the error and SDK kinds when the
  // answer names one.
  const std::string logstore = logstore_.value_or(std::string());
  log_producer_config_set_logstore(config, logstore.c_str());
  log_producer_config_set_endpoint(config, kPlaceholderEndpoint);
  log_producer_config_set_project(config, kPlaceholderProject);
  // No credentials yet, so the producer has to ask onCredentialNeeded before it can upload.
  log_producer_config_reset_security_token(config, "", "", "");
  log_producer_config_set_using_http(config, 1);
  LOGV("log_config_pre: logstore=%s", logstore.c_str());

  // With the spec gone, the config keeps no topic, source or tags.
  if (const auto spec = data_spec_.lock()) {
    nlohmann::json j;
    model_to_json(j, *spec);
    if (j.is_object()) {
      // Yields "" for a missing key or a non-string value, so a spec that has no topic still sets
      // an empty topic.
      const auto text = [&j](const char* key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      log_producer_config_set_topic(config, text("topic").c_str());
      log_producer_config_set_source(config, text("source").c_str());
      const auto tags = j.find("tags");
      if (tags != j.end() && tags->is_object()) {
        // Each member of the tags block becomes one producer tag under its JSON key; a value that
        // is not a string is sent as "".
        for (const auto& item : tags->items()) {
          const std::string value =
              item.value().is_string() ? item.value().get<std::string>() : std::string();
          log_producer_config_add_tag(config, item.key().c_str(), value.c_str());
        }
      }
    }
  }

  // Packets hold at most 1048576 bytes (1 MiB) or 1024 logs, and the buffer limit 67108864 is 64 ×
  // 1048576.
  log_producer_config_set_packet_log_bytes(config, 1048576);
  log_producer_config_set_packet_log_count(config, 1024);
  log_producer_config_set_packet_timeout(config, 3000);
  log_producer_config_set_max_buffer_limit(config, 67108864);
  log_producer_config_set_send_thread_count(config, 1);
  log_producer_config_set_persistent(config, 1);
  log_producer_config_set_persistent_file_path(config, persistent_file_path_.value_or(std::string()).c_str());
  log_producer_config_set_persistent_force_flush(config, 1);
  // The persistent store keeps at most 10 files of 1048576 bytes each and 65536 logs.
  log_producer_config_set_persistent_max_file_count(config, 10);
  log_producer_config_set_persistent_max_file_size(config, 1048576);
  log_producer_config_set_persistent_max_log_count(config, 65536);

  std::weak_ptr<SLSClient> self;
  try {
    self = shared_from_this();
  } catch (const std::exception& e) {
    std::cerr << "Exception: " << e.what() << std::endl;
    // No producer owns the config yet, so it is destroyed here.
    destroy_log_producer_config(config);
    return;
  }
  if (self.expired()) {
    destroy_log_producer_config(config);
    return;
  }
  // kind_ travels as the producer's user parameter and comes back in onCredentialNeeded. Unset
  // gives 0, which matches no client kind.
  const auto kind = static_cast<intptr_t>(kind_.value_or(0));
  log_producer* producer = create_log_producer(config, &SLSClient::onSendDone, &SLSClient::onCredentialNeeded,
                                               reinterpret_cast<void*>(kind));
  if (producer == nullptr) {
    LOGD("create log producer by config fail");
    return;
  }
  log_producer_client* client = get_log_producer_client(producer, nullptr);
  if (client == nullptr) {
    LOGD("create log producer client by config fail");
    // The producer is destroyed so that a retry starts clean.
    destroy_log_producer(producer);
    return;
  }
  producer_ = producer;
  producer_client_ = client;
}

bool SLSClient::ev(const std::string& name, const std::string& json) {
  // The reporter installs the handlers first; without them the event has nowhere to go.
  if (!event_handler_) return true;
  // The event passes through MakeEvent and then addEvent, which adds the common fields.
  const int32_t result = event_handler_(MakeEvent(name, json));
  if (result != 0) LOGD("add log error %d", result);
  return true;
}

void SLSClient::destroy() {
  log_handler_ = nullptr;
  event_handler_ = nullptr;
  // The pointers are nulled so that a second call skips the teardown.
  if (producer_ != nullptr) {
    destroy_log_producer(producer_);
    log_producer_env_destroy();
    producer_ = nullptr;
    producer_client_ = nullptr;
  }
}

int32_t SLSClient::add(const KeyValues& pairs) {
  // The array alternates key and value, so 10 event pairs give 20 entries. The pointers point into
  // pairs, which must live until the call returns.
  std::vector<const char*> texts;
  texts.reserve(pairs.size() * 2);
  for (const auto& pair : pairs) {
    texts.push_back(pair.first.c_str());
    texts.push_back(pair.second.c_str());
  }
  return log_producer_client_add_log_with_array(producer_client_, static_cast<int32_t>(texts.size()),
                                                texts.data());
}

int32_t SLSClient::addLog(const std::weak_ptr<SLSClient>& client, SLSLogVO log) {
  const auto self = client.lock();
  // The client is gone, so kInvalid is returned and nothing is added.
  if (!self) return logproducer::kInvalid;
  CommonVO common;
  // If the spec has expired, the record goes out with empty common fields.
  if (const auto spec = self->data_spec_.lock()) common = spec->common;
  return self->add(LogPairs(log, common));
}

int32_t SLSClient::addEvent(const std::weak_ptr<SLSClient>& client, SLSEventVO event) {
  const auto self = client.lock();
  if (!self) return logproducer::kInvalid;
  CommonVO common;
  if (const auto spec = self->data_spec_.lock()) common = spec->common;
  return self->add(EventPairs(event, common));
}

// Only logs the outcome; the byte counts are narrowed to int to match %d.
void SLSClient::onSendDone(const char* logstore, int result, size_t log_bytes, size_t compressed_bytes,
                           const char* request_id, const char* error_message) {
  if (result == 0) {
    LOGD("send success, config : %s, result : %d, log bytes : %d, compressed bytes : %d, request id : %s",
         logstore, result, static_cast<int>(log_bytes), static_cast<int>(compressed_bytes), request_id);
  } else {
    LOGD(
        "send fail, config : %s, result : %d, log bytes : %d, compressed bytes : %d, request id : %s, error "
        "message "
        ": %s",
        logstore, result, static_cast<int>(log_bytes), static_cast<int>(compressed_bytes), request_id,
        error_message);
  }
}

void SLSClient::onCredentialNeeded(log_producer_config* config, void* user_param) {
  const auto kind = static_cast<int32_t>(reinterpret_cast<intptr_t>(user_param));
  // The producer asks while it holds a token only after the service refused that token: the requester
  // must not hand it back from its cache.
  std::optional<std::string> refusedKeyId;
  if (log_producer_config_has_security_token(config))
    refusedKeyId = log_producer_config_get_access_key_id(config);
  // Each request captures the raw config pointer and the kind, and onAuthResult writes into that
  // config.
  SLSClientAuth::getInstance()->auth(
      [config, kind](bool ok, SLSAuthRes answer) { onAuthResult(ok, std::move(answer), config, kind); },
      refusedKeyId);
}

// A refused run leaves the config as it was, so the producer keeps its previous token, or none.
void SLSClient::onAuthResult(bool ok, SLSAuthRes answer, log_producer_config* config, int32_t kind) {
  if (!ok) {
    LOGV("SLSClientAuth auth not ok");
    return;
  }
  std::string logstore;
  // Error clients take sdk_error_logstore and SDK clients take logstore. Extra clients, or an
  // empty name in the answer, keep the logstore already configured.
  if (kind == kClientError)
    logstore = answer.sdk_error_logstore;
  else if (kind == kClientSdk)
    logstore = answer.logstore;
  if (!logstore.empty()) log_producer_config_set_logstore(config, logstore.c_str());
  log_producer_config_set_endpoint(config, answer.endpoint.c_str());
  const bool known = kind == kClientError || kind == kClientSdk || kind == kClientExtra;
  // A kind outside the three known kinds, such as an unset 0, gets an empty project.
  log_producer_config_set_project(config, known ? answer.project.c_str() : "");
  log_producer_config_reset_security_token(config, answer.access_key_id.c_str(),
                                           answer.access_key_secret.c_str(), answer.security_token.c_str());
}
}  // namespace sls
}  // namespace vkn
