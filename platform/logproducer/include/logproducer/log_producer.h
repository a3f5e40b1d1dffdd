// The log producer: queues logs as key/value pairs, packs them into groups, keeps them in persistent files
// until they are uploaded, and uploads each group lz4-compressed over verified HTTPS with temporary
// credentials. A producer runs a flusher thread (packing, persistence) and a sender thread (credentials,
// upload); adding a log only queues it. Credentials live in memory only; the persistent files hold logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace logproducer {
// Results of adding a log and of an upload attempt.
enum Result : int {
  kOk = 0,
  kInvalid = 1,        // null producer client or a malformed call
  kBufferFull = 2,     // the memory buffer limit would be passed
  kStoreFull = 3,      // the persistent store is full: its log count, or its file count at the file size
  kNetworkError = 4,   // no answer (connection, TLS, time-out)
  kUnauthorized = 5,   // the service refused the credentials (401, 403)
  kServerError = 6,    // 5xx or 429: tried again later
  kRejected = 7,       // any other refusal: the group is dropped
  kNoCredentials = 8,  // no security token after asking for one
};
}  // namespace logproducer

struct log_producer_config;
struct log_producer;
struct log_producer_client;

// After every upload attempt of a group: the logstore, the result, raw and compressed bytes, the service's
// request id ("" when none) and an error message ("" on success).
typedef void (*log_producer_send_done_function)(const char* logstore, int result, size_t log_bytes,
                                                size_t compressed_bytes, const char* request_id,
                                                const char* error_message);
// On the sender thread, before a send while the security token is empty and after an unauthorised answer;
// the configuration's credentials are read again when it returns.
typedef void (*log_producer_credential_function)(log_producer_config* config, void* user_param);

// Once per process; later calls return the first result.
int log_producer_env_init();
// Undoes the initialisation; later calls do nothing.
void log_producer_env_destroy();

log_producer_config* create_log_producer_config();
// Frees a configuration that was not handed to create_log_producer.
void destroy_log_producer_config(log_producer_config* config);

// The configuration copies every text.
void log_producer_config_set_logstore(log_producer_config* config, const char* logstore);
// "https://host[:port]" or "host[:port]"; uploads always go over verified HTTPS.
void log_producer_config_set_endpoint(log_producer_config* config, const char* endpoint);
void log_producer_config_set_project(log_producer_config* config, const char* project);
void log_producer_config_set_topic(log_producer_config* config, const char* topic);
void log_producer_config_set_source(log_producer_config* config, const char* source);
// A Windows-form path; the persistent files are this file and "<path>.<n>" beside it.
void log_producer_config_set_persistent_file_path(log_producer_config* config, const char* path);
// Used from the next send on.
void log_producer_config_reset_security_token(log_producer_config* config, const char* access_key_id,
                                              const char* access_key_secret, const char* security_token);
// A tag of every log group, in the order added.
void log_producer_config_add_tag(log_producer_config* config, const char* key, const char* value);

// Stored. Uploads never use plain HTTP whatever using_http says, and one sender thread serves a producer
// whatever the thread count says.
void log_producer_config_set_using_http(log_producer_config* config, int32_t value);
void log_producer_config_set_packet_log_bytes(log_producer_config* config, int32_t bytes);
void log_producer_config_set_packet_log_count(log_producer_config* config, int32_t count);
void log_producer_config_set_packet_timeout(log_producer_config* config, int32_t milliseconds);
void log_producer_config_set_send_thread_count(log_producer_config* config, int32_t count);
void log_producer_config_set_persistent(log_producer_config* config, int32_t on);
void log_producer_config_set_persistent_force_flush(log_producer_config* config, int32_t on);
void log_producer_config_set_persistent_max_file_count(log_producer_config* config, int32_t count);
void log_producer_config_set_persistent_max_file_size(log_producer_config* config, int32_t bytes);
void log_producer_config_set_persistent_max_log_count(log_producer_config* config, int32_t count);
void log_producer_config_set_max_buffer_limit(log_producer_config* config, int64_t bytes);

// Readers (copies; never the secret or the token).
std::string log_producer_config_get_logstore(const log_producer_config* config);
std::string log_producer_config_get_endpoint(const log_producer_config* config);
std::string log_producer_config_get_project(const log_producer_config* config);
std::string log_producer_config_get_access_key_id(const log_producer_config* config);
bool log_producer_config_has_security_token(const log_producer_config* config);

// A started producer that owns the configuration, or null (the configuration is then freed) when the
// configuration lacks a logstore, an endpoint or a project, or its persistent store cannot be opened.
log_producer* create_log_producer(log_producer_config* config, log_producer_send_done_function send_done,
                                  log_producer_credential_function credential, void* user_param);
// The producer's client (the name is not used), or null for a null producer.
log_producer_client* get_log_producer_client(log_producer* producer, const char* name);
// Queues one log: count texts (twice the number of pairs), keys and values alternately. kOk or a Result.
// A log is accepted only when it fits the buffer and the persistent store (its place in the files is
// reserved at once); a full store refuses the log (kStoreFull) and never drops one it accepted.
int log_producer_client_add_log(log_producer_client* client, int32_t count, ...);
int log_producer_client_add_log_with_array(log_producer_client* client, int32_t count,
                                           const char* const* texts);
// Refuses new logs, closes the open group and makes one attempt to send every pending group (credentials
// permitting) within about 2 s in total; then stops the threads (an upload still under way is ended; logs
// not uploaded stay in the persistent files) and frees the producer.
void destroy_log_producer(log_producer* producer);
