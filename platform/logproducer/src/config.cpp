// The producer configuration: a record of texts and numbers guarded by its own lock, since the credential
// callback rewrites it on the sender thread.
#include <mutex>

#include "internal.h"

namespace {
// Converts a C string to a std::string; a null pointer gives an empty string, so a setter given
// null clears its field instead of failing.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Stores one field of any type, reached through a pointer to member, under the config's own lock.
// A null config is ignored. Every single-field setter below goes through this.
template <typename Field, typename Value>
void Set(log_producer_config* config, Field log_producer_config::*field, Value value) {
  if (config == nullptr) return;
  std::lock_guard<std::mutex> lock(config->mutex);
  config->*field = value;
}

// Returns a copy taken under the lock, so the caller's string stays whole even if the credential
// callback rewrites the field on the sender thread afterwards. A null config gives an empty
// string.
std::string Get(const log_producer_config* config, std::string log_producer_config::*field) {
  if (config == nullptr) return std::string();
  std::lock_guard<std::mutex> lock(config->mutex);
  return config->*field;
}
}  // namespace

// The caller owns the result until it passes it to create_log_producer. That function takes
// ownership and deletes the config on its failure paths too, so the config must not be destroyed
// after it has been passed.
log_producer_config* create_log_producer_config() { return new log_producer_config(); }
// Deleting a null pointer does nothing, so a null config is accepted here.
void destroy_log_producer_config(log_producer_config* config) { delete config; }

void log_producer_config_set_logstore(log_producer_config* config, const char* logstore) {
  Set(config, &log_producer_config::logstore, Text(logstore));
}
void log_producer_config_set_endpoint(log_producer_config* config, const char* endpoint) {
  Set(config, &log_producer_config::endpoint, Text(endpoint));
}
void log_producer_config_set_project(log_producer_config* config, const char* project) {
  Set(config, &log_producer_config::project, Text(project));
}
void log_producer_config_set_topic(log_producer_config* config, const char* topic) {
  Set(config, &log_producer_config::topic, Text(topic));
}
void log_producer_config_set_source(log_producer_config* config, const char* source) {
  Set(config, &log_producer_config::source, Text(source));
}
void log_producer_config_set_persistent_file_path(log_producer_config* config, const char* path) {
  Set(config, &log_producer_config::persistent_file_path, Text(path));
}

// Replaces all three credential texts under one lock, so the sender's ReadCredentials never sees
// old and new values mixed. A null argument empties its field. An empty token makes the sender
// call the credential callback before an upload.
void log_producer_config_reset_security_token(log_producer_config* config, const char* access_key_id,
                                              const char* access_key_secret, const char* security_token) {
  if (config == nullptr) return;
  std::lock_guard<std::mutex> lock(config->mutex);
  config->access_key_id = Text(access_key_id);
  config->access_key_secret = Text(access_key_secret);
  config->security_token = Text(security_token);
}

// Tags are appended in call order. Duplicate keys are kept, and no call removes a tag.
void log_producer_config_add_tag(log_producer_config* config, const char* key, const char* value) {
  if (config == nullptr) return;
  std::lock_guard<std::mutex> lock(config->mutex);
  config->tags.emplace_back(Text(key), Text(value));
}

void log_producer_config_set_using_http(log_producer_config* config, int32_t value) {
  Set(config, &log_producer_config::using_http, value);
}
// create_log_producer reads these numbers only once, when the producer is made. It raises packet
// bytes and packet count to at least 1, and the timeout to at least 0. A change made after
// creation has no effect on the producer.
void log_producer_config_set_packet_log_bytes(log_producer_config* config, int32_t bytes) {
  Set(config, &log_producer_config::packet_log_bytes, bytes);
}
void log_producer_config_set_packet_log_count(log_producer_config* config, int32_t count) {
  Set(config, &log_producer_config::packet_log_count, count);
}
void log_producer_config_set_packet_timeout(log_producer_config* config, int32_t milliseconds) {
  Set(config, &log_producer_config::packet_timeout, milliseconds);
}
void log_producer_config_set_send_thread_count(log_producer_config* config, int32_t count) {
  Set(config, &log_producer_config::send_thread_count, count);
}
void log_producer_config_set_persistent(log_producer_config* config, int32_t on) {
  Set(config, &log_producer_config::persistent, on);
}
void log_producer_config_set_persistent_force_flush(log_producer_config* config, int32_t on) {
  Set(config, &log_producer_config::persistent_force_flush, on);
}
void log_producer_config_set_persistent_max_file_count(log_producer_config* config, int32_t count) {
  Set(config, &log_producer_config::persistent_max_file_count, count);
}
void log_producer_config_set_persistent_max_file_size(log_producer_config* config, int32_t bytes) {
  Set(config, &log_producer_config::persistent_max_file_size, bytes);
}
void log_producer_config_set_persistent_max_log_count(log_producer_config* config, int32_t count) {
  Set(config, &log_producer_config::persistent_max_log_count, count);
}
// Read once at creation as the producer's buffer limit. A log is refused when the buffered bytes
// plus its own size would exceed this limit.
void log_producer_config_set_max_buffer_limit(log_producer_config* config, int64_t bytes) {
  Set(config, &log_producer_config::max_buffer_limit, bytes);
}

std::string log_producer_config_get_logstore(const log_producer_config* config) {
  return Get(config, &log_producer_config::logstore);
}
std::string log_producer_config_get_endpoint(const log_producer_config* config) {
  return Get(config, &log_producer_config::endpoint);
}
std::string log_producer_config_get_project(const log_producer_config* config) {
  return Get(config, &log_producer_config::project);
}
std::string log_producer_config_get_access_key_id(const log_producer_config* config) {
  return Get(config, &log_producer_config::access_key_id);
}
// True when the token is non-empty. The sender uses the same empty test to decide whether to ask
// the callback for credentials.
bool log_producer_config_has_security_token(const log_producer_config* config) {
  return !Get(config, &log_producer_config::security_token).empty();
}
