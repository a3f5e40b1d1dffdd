// vkn::sls::SLSClientAuth: obtains temporary log-service credentials from the SDK server with one signed
// JSON POST, keeps the last accepted answer and hands the result to a callback. Runs are serialised by a
// one-permit gate; an accepted answer is reused while the gate was released less than 5000 ms ago.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "httpmanager/core/http_types.h"
#include "vkn/common/utils/semaphore.h"
#include "vkn/sls/core/data_spec.h"
#include "vkn/sls/core/sls_conf.h"

namespace httpmgr {
class HttpManager;
}

namespace vkn {
namespace sls {
struct SLSAuthReq {
  uint32_t app_id = 0;
  std::string channel_id;
  std::string lang;
  std::string sign;
  std::string nonce_str;
  std::string os_type;
  std::string version;
  std::string key;

  // Draws a fresh nonce and computes the signature into sign; false (record unchanged) when app_id is 0.
  bool signRequest();
  // The parameter text that the signature covers, before percent-encoding.
  std::string signText() const;
};

struct AuthError {
  int32_t code = 0;
  std::string message;
};

struct SLSAuthRes {
  std::string access_key_id;
  std::string access_key_secret;
  std::string jzq_log_store_name;
  std::string jzq_project_name;
  std::string endpoint;
  std::string expedite_endpoint;
  std::string expiration;
  int32_t expiration_seconds = 0;
  int64_t expiration_utc = 0;
  std::string logstore;
  std::string logstore_game;
  std::string project;
  std::string project_game;
  std::string sdk_error_logstore;
  std::string security_token;
  AuthError error;
};

void to_json(nlohmann::json& j, const SLSAuthReq& request);
void from_json(const nlohmann::json& j, AuthError& error);
// Keys present and not null replace the field. A value of another type, or a number that does not fit its
// field, throws nlohmann::json::type_error and leaves the whole record as it was.
void from_json(const nlohmann::json& j, SLSAuthRes& answer);

// The decimal text as an application id: leading blanks and a sign allowed, stops at the first non-digit;
// 0 for an empty text.
uint32_t ParseAppId(const std::string& text);

class SLSClientAuth : public std::enable_shared_from_this<SLSClientAuth> {
 public:
  using Callback = std::function<void(bool ok, SLSAuthRes answer)>;

  // The process-wide requester, created on the first call.
  static std::shared_ptr<SLSClientAuth> getInstance();

  // One credential run on the calling thread; calls the callback at most once, after the gate is released.
  // An answer is accepted only with error code 0 and a security token; any other answer is handed on as
  // (false, empty record) and nothing is cached. refusedKeyId names the access key id of credentials the
  // log service has just refused: cached credentials with that id are not reused, a new request is sent.
  void auth(Callback callback, const std::optional<std::string>& refusedKeyId = std::nullopt);

  // Request headers: User-Agent, Content-Type and (POST only) Content-Length.
  static void prepareRequest(const std::shared_ptr<SLSConf>& conf,
                             std::shared_ptr<httpmgr::HttpRequest> request);
  // Reads the answer envelope; throws on a body that is not JSON (or nests deeper than njson::kMaxDepth) or
  // is neither an object nor null, and on a "code" it reads that does not fit an int. An "error" object with
  // a code but neither "msg" nor "message" passes with the whole document as data, so that the run sees its
  // code and refuses the answer.
  static httpmgr::DataWrapper onResponse(int status, const std::string& body);

  // Forgets the cached answer, so that the next run asks the SDK server: for a new start in the same
  // process (the tests' fixtures). Waits for a run under way.
  void reset();

  // Set by the reporter before any producer starts.
  std::weak_ptr<httpmgr::HttpManager> http_manager_;
  std::weak_ptr<DataSpec> data_spec_;
  std::weak_ptr<SLSConf> conf_;
  // How long an accepted answer is reused after the gate's last release.
  int64_t reuse_window_ms_ = 5000;

 private:
  SLSAuthRes cache_;
  bool valid_ = false;
  utils::Semaphore gate_;
};
}  // namespace sls
}  // namespace vkn
