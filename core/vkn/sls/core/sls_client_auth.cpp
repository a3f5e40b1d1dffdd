/*
 * Fetches temporary log-service credentials. An SLSAuthReq is filled from the data spec, the conf
 * and the global Conf, signed with a random nonce and an uppercase MD5 of its encoded parameter
 * text, and posted as JSON. onResponse unwraps the reply envelope into a DataWrapper, and auth
 * parses its data into an SLSAuthRes. auth holds a one-permit gate for the whole run, reuses the
 * cached answer inside the reuse window unless its key was refused, and calls the callback only
 * after releasing the gate.
 */
#include "vkn/sls/core/sls_client_auth.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <random>
#include <utility>

#include "filelog/timber.h"
#include "httpmanager/core/http_manager.h"
#include "json/njson.h"
#include "json/njson_member.h"
#include "json/njson_parse.h"
#include "vkn/common/conf/conf.h"
#include "vkn/common/utils/redact.h"
#include "vkn/common/utils/text.h"

namespace vkn {
namespace sls {
// Example: app_id 7, channel "self-corvane-1", lang "en", os_type "pc" and version "2" give
// "app_id=7&channel_id=self-corvane-1&lang=en&nonce_str=…&os_type=pc&version=2&key=…". The sign
// field is not part of it, and key comes last.
std::string SLSAuthReq::signText() const {
  return "app_id=" + std::to_string(app_id) + "&channel_id=" + channel_id + "&lang=" + lang +
         "&nonce_str=" + nonce_str + "&os_type=" + os_type + "&version=" + version + "&key=" + key;
}

bool SLSAuthReq::signRequest() {
  if (app_id == 0) return false;
  std::random_device source;
  std::mt19937 generator(source());
  std::string nonce;
  for (int i = 0; i < 16; ++i) {
    // Each draw is reduced mod 36. Values 0–9 give digits and 10–35 give 'A'–'Z', so r = 12 gives
    // 'C'.
    const uint32_t r = static_cast<uint32_t>(generator()) % 36;
    nonce.push_back(r < 10 ? static_cast<char>('0' + r) : static_cast<char>('A' + (r - 10)));
  }
  nonce_str = nonce;
  std::string digest = Md5Hex(UrlEncode(signText(), ""));
  // The hex digest is uppercased before it is stored as sign.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  sign = digest;
  return true;
}

void to_json(nlohmann::json& j, const SLSAuthReq& request) {
  j = nlohmann::json::object();
  j["app_id"] = request.app_id;
  j["channel_id"] = request.channel_id;
  j["lang"] = request.lang;
  j["sign"] = request.sign;
  j["nonce_str"] = request.nonce_str;
  j["os_type"] = request.os_type;
  j["version"] = request.version;
  // The signing key goes into the body, which is why auth logs the body redacted.
  j["key"] = request.key;
}

void from_json(const nlohmann::json& j, AuthError& error) {
  njson::TakeIfPresent(j, "code", error.code);
  njson::TakeIfPresent(j, "message", error.message);
}

void from_json(const nlohmann::json& j, SLSAuthRes& record) {
  // Read whole or not at all: a refused value leaves no half-read answer, whose error code would be 0.
  SLSAuthRes answer = record;
  njson::TakeIfPresent(j, "access_key_id", answer.access_key_id);
  njson::TakeIfPresent(j, "access_key_secret", answer.access_key_secret);
  njson::TakeIfPresent(j, "jzq_log_store_name", answer.jzq_log_store_name);
  njson::TakeIfPresent(j, "jzq_project_name", answer.jzq_project_name);
  njson::TakeIfPresent(j, "endpoint", answer.endpoint);
  njson::TakeIfPresent(j, "expedite_endpoint", answer.expedite_endpoint);
  njson::TakeIfPresent(j, "expiration", answer.expiration);
  njson::TakeIfPresent(j, "expiration_seconds", answer.expiration_seconds);
  njson::TakeIfPresent(j, "expiration_utc", answer.expiration_utc);
  njson::TakeIfPresent(j, "logstore", answer.logstore);
  njson::TakeIfPresent(j, "logstore_game", answer.logstore_game);
  njson::TakeIfPresent(j, "project", answer.project);
  njson::TakeIfPresent(j, "project_game", answer.project_game);
  njson::TakeIfPresent(j, "sdk_error_logstore", answer.sdk_error_logstore);
  njson::TakeIfPresent(j, "security_token", answer.security_token);
  njson::TakeIfPresent(j, "error", answer.error);
  record = std::move(answer);
}

// strtol's long is cast to uint32_t, so "-1" gives 4294967295, while "abc" or "" gives 0, which
// signRequest rejects.
uint32_t ParseAppId(const std::string& text) {
  return static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::shared_ptr<SLSClientAuth> SLSClientAuth::getInstance() {
  static std::once_flag once;
  static std::shared_ptr<SLSClientAuth> instance;
  // call_once makes the first creation thread-safe; every later call returns the same instance.
  std::call_once(once, [] { instance = std::make_shared<SLSClientAuth>(); });
  return instance;
}

void SLSClientAuth::reset() {
  // Waits for any run that holds the gate, so a run in progress cannot refill the cache after the
  // reset.
  gate_.acquire();
  cache_ = SLSAuthRes();
  valid_ = false;
  gate_.release();
}

void SLSClientAuth::prepareRequest(const std::shared_ptr<SLSConf>& conf,
                                   std::shared_ptr<httpmgr::HttpRequest> request) {
  request->headers["User-Agent"] = conf->user_agent;
  request->headers["Content-Type"] = "application/json; charset=utf-8";
  if (request->method == httpmgr::kMethodPost)
    request->headers["Content-Length"] = std::to_string(request->body.size());
}

httpmgr::DataWrapper SLSClientAuth::onResponse(int /*status*/, const std::string& body) {
  httpmgr::DataWrapper result;
  nlohmann::json document = njson::Parse(body);
  // An object with "result" but no "error" takes code and msg from the result object when that
  // object has both. Where data is set, it is the whole document, so credentials are read from its
  // top level.
  if (document.is_object() && !document.contains("error") && document.contains("result")) {
    result.data = document;
    const nlohmann::json& inner = document["result"];
    if (inner.is_object() && inner.contains("msg") && inner.contains("code")) {
      result.msg = inner["msg"].get<std::string>();
      result.code = njson::Get<int>(inner["code"]);
      return result;
    }
  }
  // A null document becomes {"error": null}; any other non-object throws a type error here.
  const nlohmann::json error = document["error"];
  // Here document["error"] has inserted a null member, so data carries "error": null. Example:
  // {"result":"ok"} gives code 0 and msg "ok".
  if (error.is_null()) {
    result.code = 0;
    result.data = document;
    const auto it = document.find("result");
    if (it != document.end() && it->is_string()) result.msg = it->get<std::string>();
    return result;
  }
  if (error.is_object() && error.contains("code")) {
    if (error.contains("msg")) {
      // A nonzero code makes auth return without calling the callback.
      result.code = njson::Get<int>(error["code"]);
      result.msg = error["msg"].get<std::string>();
    } else if (error.contains("message")) {
      result.code = njson::Get<int>(error["code"]);
      result.msg = error["message"].get<std::string>();
    } else {
      // A code without a text: the run reads the code from the document and refuses it.
      result.data = document;
    }
  }
  return result;
}

void SLSClientAuth::auth(Callback callback, const std::optional<std::string>& refusedKeyId) {
  const auto http = http_manager_.lock();
  if (!http) return;
  gate_.acquire();
  // Refused only when the cached key id equals the id the log service just turned down.
  const bool refused = refusedKeyId && cache_.access_key_id == *refusedKeyId;
  // The gate is already held, so this measures from the previous run's release. A run that ended
  // 3000 ms ago is reused; one that ended 6000 ms ago is not.
  if (valid_ && !refused && gate_.msSinceRelease() < reuse_window_ms_) {
    SLSAuthRes copy = cache_;
    gate_.release();
    LOGV("reuse auth res");
    if (callback) callback(true, std::move(copy));
    return;
  }
  // Cleared before asking again, so a failed run leaves nothing reusable.
  valid_ = false;
  const auto spec = data_spec_.lock();
  const auto conf = conf_.lock();
  if (!spec || !conf) {
    gate_.release();
    // Ends without calling the callback.
    return;
  }
  SLSAuthReq request;
  request.app_id = ParseAppId(spec->common.app_id);
  request.channel_id = spec->tags.channel_id;
  request.lang = spec->tags.language;
  // os_type comes from the global Conf, not from tags.os_type.
  request.os_type = Conf::getInstance()->os_type;
  request.version = spec->tags.logger_sdk_version;
  request.key = conf->key;
  // An app_id that parses to 0 or an empty host fails the run, and the callback gets false with a
  // copy of the stale cache.
  if (!request.signRequest() || conf->host.empty()) {
    SLSAuthRes copy = cache_;
    gate_.release();
    LOGV("invalid auth res");
    if (callback) callback(false, std::move(copy));
    return;
  }
  std::string body;
  model_to_jsonstr(body, request);
  // The body carries the signing key: it is logged masked.
  LOGV("sls auth = %s", RedactJsonText(body).c_str());
  // The post completes on this thread; onResponse turns the reply into result before the code
  // check.
  const httpmgr::DataWrapper result = http->post(
      conf->host, conf->token_path, body,
      [conf](std::shared_ptr<httpmgr::HttpRequest> r) { prepareRequest(conf, std::move(r)); }, &onResponse);
  if (result.code != 0) {
    gate_.release();
    return;
  }
  // Invalid UTF-8 is replaced instead of throwing, and the text is then parsed into a fresh
  // record.
  const std::string text = result.data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  SLSAuthRes answer;
  model_from_jsonstr(text, answer);
  // The answer carries the access key secret and the security token: logged masked.
  LOGV("authVo = %s", RedactJsonText(text).c_str());
  // An answer counts only without an error code and with a security token: the producer never gets empty
  // credentials.
  if (answer.error.code == 0 && !answer.security_token.empty()) {
    cache_ = std::move(answer);
    valid_ = true;
    // The copy is taken under the gate, and the callback runs after the release, so a callback
    // that calls auth again does not block on the gate.
    SLSAuthRes copy = cache_;
    gate_.release();
    if (callback) callback(true, std::move(copy));
    return;
  }
  gate_.release();
  if (callback) callback(false, SLSAuthRes());
}
}  // namespace sls
}  // namespace vkn
