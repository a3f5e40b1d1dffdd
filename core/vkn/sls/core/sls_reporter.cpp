/*
 * Reports events to a log service through up to three SLSClient objects (error, SDK and a per-game
 * extra client), all sharing one DataSpec and one SLSConf. Init must run first: it loads the
 * client library, creates the two shared records and fills the device tags. Config then copies the
 * shared Conf into them, merges an optional JSON patch, runs the caller's hook, hands both records
 * to the SLSClientAuth singleton and prepares each client with its logstore and persistence file.
 * report sends events through the SDK client only, after refreshing gm_openid from Conf.
 */
#include "vkn/sls/core/sls_reporter.h"

#include <windows.h>

#include <utility>

#include "filelog/timber.h"
#include "json/njson.h"
#include "vkn/common/conf/conf.h"
#include "vkn/common/utils/device.h"

namespace vkn {
namespace sls {
namespace {
constexpr const char* kErrorStore = "client_sdk_error";
constexpr const char* kSdkStore = "client-sdk";

// Builds the persistence file for a logstore: root "C:\logs" and store "client-sdk" give
// "C:\logs\client-sdk_log.dat".
std::string StoreFile(const std::string& root, const std::string& store) {
  if (root.empty()) return std::string();  // no store: logs are kept in memory only
  return root + "\\" + store + "_log.dat";
}
}  // namespace

bool SLSReporter::Init() {
  // On failure data_spec_ and conf_ stay null, so a later Config returns at its first check
  // without starting any client.
  if (!SLSClient::load()) {
    LOGE("sls client load failed.");
    return false;
  }
  data_spec_ = std::make_shared<DataSpec>();
  conf_ = std::make_shared<SLSConf>();
  InitDeviceInfo();
  return true;
}

void SLSReporter::InitDeviceInfo() {
  if (!data_spec_) return;
  auto& tags = data_spec_->tags;
  tags.os_name = GetOsName();
  tags.os_type = "win";
  tags.os_version = GetOsVersion();
  tags.device_model = "win";
  tags.device_type = "win";
  tags.mac_address = GetMacAddress();
  tags.device_name = "win";
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  // dwNumberOfProcessors is the count of logical processors, stored as decimal text.
  tags.cpu_core_number = std::to_string(system.dwNumberOfProcessors);
  // InitConf overwrites this with the configured density_dpi whenever an SDK host is set.
  tags.density_dpi = GetScreenSize();
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof(memory);
  // ullTotalPhys is in bytes and ">> 10" turns it into KiB: 17179869184 bytes give "16777216KB".
  // If the query fails, the value is "0KB".
  tags.device_memory =
      (GlobalMemoryStatusEx(&memory) ? std::to_string(memory.ullTotalPhys >> 10) : std::string("0")) + "KB";
  tags.device_abi = "x86";
}

void SLSReporter::InitConf() {
  const auto conf = Conf::getInstance();
  // Without an SDK host, conf_ keeps its defaults and the tags hold only the device fields.
  if (conf->sdk_host.empty() || !conf_ || !data_spec_) return;
  // is_prod is true only when sdk_env is exactly "prod".
  conf_->is_prod = conf->sdk_env == "prod";
  conf_->user_agent = conf->user_agent;
  conf_->host = conf->sdk_host;
  conf_->token_path = kSdkSlsTokenPath;
  conf_->key = conf->active_key;
  auto& tags = data_spec_->tags;
  tags.app_version = conf->app_version;
  tags.language = conf->lang;
  tags.channel_id = conf->channel_id;
  tags.package_name = conf->logic_package_name;
  tags.real_package_name = conf->package_name;
  tags.idfa = conf->idfa;
  tags.real_idfa = conf->idfa;
  tags.game_id = conf->game_id;
  tags.log_session_id = conf->log_session_id;
  tags.density_dpi = conf->density_dpi;
  tags.logger_sdk_version = conf->sdk_version;
  auto& common = data_spec_->common;
  common.app_id = conf->app_id;
  common.sdk_version = conf->sdk_version;
  common.os = conf->os_type;
  common.gm_openid = conf->gm_openid;
  common.env_id = conf->tolm_env_id;
}

bool SLSReporter::Config(Customise customise, const std::string& dataSpecJson) {
  if (!data_spec_ || !conf_) return true;  // Init did not complete: nothing to configure
  InitConf();
  nlohmann::json patch;
  // A patch that fails to parse is dropped without a log. merge_patch merges objects member by
  // member and removes members set to null. Fields absent from the patch keep the values that
  // InitConf wrote.
  if (!dataSpecJson.empty() && json_from_str(dataSpecJson, patch)) {
    nlohmann::json merged;
    model_to_json(merged, *data_spec_);
    merged.merge_patch(patch);
    LOGW("data_spec_json: %s", merged.dump().c_str());
    from_json(merged, *data_spec_);
  }
  // This runs after the patch, so a patched package_name also becomes real_package_name. The hook
  // on the next line can still change both.
  data_spec_->tags.real_package_name = data_spec_->tags.package_name;
  if (customise) customise(data_spec_, conf_);

  const auto auth = SLSClientAuth::getInstance();
  // lock() yields null once the HttpManager is gone. The singleton then receives an empty pointer.
  auth->http_manager_ = http_manager_.lock();
  auth->data_spec_ = data_spec_;
  auth->conf_ = conf_;

  // A client is created, given its handler and tagged with its kind only once. Later Config calls
  // reuse it and only rebind the shared records.
  auto prepare = [this](std::shared_ptr<SLSClient>& client, int32_t kind) {
    if (!client) {
      client = std::make_shared<SLSClient>();
      client->InitHandler();
      client->kind_ = kind;
    }
    client->setDataSpec(data_spec_);
    client->setConf(conf_);
  };
  prepare(error_client_, kClientError);
  error_client_->setLogstore(kErrorStore);
  error_client_->setPersistentFilePath(StoreFile(persistentRootPath, kErrorStore));
  // The error client is always started. The SDK and extra clients start only when JSON text was
  // given.
  error_client_->InitClient();

  prepare(sdk_client_, kClientSdk);
  sdk_client_->setLogstore(kSdkStore);
  sdk_client_->setPersistentFilePath(StoreFile(persistentRootPath, kSdkStore));
  if (!dataSpecJson.empty()) sdk_client_->InitClient();

  const std::string gameId = data_spec_->tags.game_id;
  if (!gameId.empty()) {
    prepare(extra_client_, kClientExtra);
    if (!dataSpecJson.empty()) {
      // game_id "123" gives logstore "client-123" and file "client-123_log.dat" under the root.
      const std::string store = "client-" + gameId;
      extra_client_->setLogstore(store);
      extra_client_->setPersistentFilePath(StoreFile(persistentRootPath, store));
      extra_client_->InitClient();
    }
  }

  std::string text;
  model_to_jsonstr(text, *data_spec_);
  LOGV("conf_jsonstr: %s", text.c_str());
  return true;
}

bool SLSReporter::report(const std::string& name, const std::string& json) {
  // sdk_client_ stays null until the first Config that gets past its guard.
  if (!sdk_client_) return false;
  const auto conf = Conf::getInstance();
  // The producer threads read the data spec: write only a value that changed.
  if (!conf->sdk_host.empty() && data_spec_ && data_spec_->common.gm_openid != conf->gm_openid)
    data_spec_->common.gm_openid = conf->gm_openid;
  // The result is whatever the SDK client's ev returns.
  return sdk_client_->ev(name, json);
}
}  // namespace sls
}  // namespace vkn
