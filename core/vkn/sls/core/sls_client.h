// vkn::sls::SLSClient: one log producer of the log service. Events become key/value logs in the producer's
// queue; the producer asks for credentials through the credential requester before its first upload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "logproducer/log_producer.h"
#include "vkn/sls/core/data_spec.h"
#include "vkn/sls/core/sls_client_auth.h"
#include "vkn/sls/core/sls_conf.h"
#include "vkn/sls/core/sls_records.h"

namespace vkn {
namespace sls {
// Client kinds.
constexpr int32_t kClientError = 1;
constexpr int32_t kClientSdk = 2;
constexpr int32_t kClientExtra = 3;

class SLSClient : public std::enable_shared_from_this<SLSClient> {
 public:
  ~SLSClient();

  // Initialises the producer library once per process; false when it fails.
  static bool load();

  void setDataSpec(std::shared_ptr<DataSpec> spec);
  void setConf(std::shared_ptr<SLSConf> conf);
  void setLogstore(std::string logstore);
  void setPersistentFilePath(std::string path);

  // Installs the log and event handlers (the client must be owned by a shared pointer).
  void InitHandler();
  // Builds the producer configuration and starts the producer; once.
  void InitClient();
  // Hands one event to the producer; always true. An event the producer refuses (its buffer or its
  // persistent store is full, or it is stopping) is logged "add log error %d" with the producer's result; an
  // event it accepted is never dropped.
  bool ev(const std::string& name, const std::string& json);
  // Empties the handlers and destroys the producer; harmless when repeated.
  void destroy();

  static int32_t addLog(const std::weak_ptr<SLSClient>& client, SLSLogVO log);
  static int32_t addEvent(const std::weak_ptr<SLSClient>& client, SLSEventVO event);
  static void onSendDone(const char* logstore, int result, size_t log_bytes, size_t compressed_bytes,
                         const char* request_id, const char* error_message);
  // Asked while the producer still holds a token, it was refused: the requester then sends a new request.
  static void onCredentialNeeded(log_producer_config* config, void* user_param);
  static void onAuthResult(bool ok, SLSAuthRes answer, log_producer_config* config, int32_t kind);

  std::weak_ptr<DataSpec> data_spec_;
  std::weak_ptr<SLSConf> conf_;
  std::optional<std::string> logstore_;
  std::optional<int32_t> kind_;  // written by the reporter
  std::optional<std::string> persistent_file_path_ = std::string();
  log_producer* producer_ = nullptr;
  log_producer_client* producer_client_ = nullptr;
  std::function<int32_t(SLSLogVO)> log_handler_;
  std::function<int32_t(SLSEventVO)> event_handler_;

 private:
  // Adds the pairs to the producer client.
  int32_t add(const KeyValues& pairs);
};
}  // namespace sls
}  // namespace vkn
