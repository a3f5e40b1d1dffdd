/*
 * Sets up the tracking manager over the process-wide configuration and the log-service reporter.
 * MakeTrackManager applies the configuration before it builds the reporter. initReporter and
 * release both hold mutex_, and report takes the same lock, so no report runs while release
 * destroys the clients. After release, or after a failed set-up, report returns false until
 * initReporter succeeds.
 */
#include "TrackLib/TrackManager.h"

#include <exception>
#include <utility>

#include "TrackLib/EventReportDelegate.h"
#include "filelog/timber.h"
#include "httpmanager/core/http_client_curl.h"
#include "httpmanager/core/http_manager.h"
#include "vkn/common/conf/conf.h"
#include "vkn/common/utils/kv_pool.h"
#include "vkn/sls/core/sls_reporter.h"

namespace VKS_TRACK_DELEGATE {
namespace {
// This is the worker pool's entry in the shared key-value pool; initReporter reads it and release
// erases it.
constexpr const char* kPoolKey = "ThreadPool";
}  // namespace

TrackManager::TrackManager(std::string root) : persistentRootPath(std::move(root)) {}

TrackManager::~TrackManager() = default;

void TrackManager::initConf(const CommonEventExtraHeader& header) {
  const auto conf = vkn::Conf::getInstance();
  conf->sdk_env = header.sdk_env;
  conf->lang = header.lang;
  conf->gid = header.gid;
  conf->idfa = header.idfa;
  // An unrecognised region such as "eu" leaves region empty, so sdk_region is cleared and
  // brand_flag becomes 0.
  std::string region;
  if (header.sdk_region == "cn")
    region = "corvane_official";
  else if (header.sdk_region == "global")
    region = "corvane_global";
  else if (header.sdk_region == "quenmoor")
    region = "quenmoor";
  conf->sdk_region = region;
  conf->brand_flag = region == "quenmoor" ? 1 : 0;
  conf->app_version = header.app_version;
  // For example, app_version "2.3" gives "ZVX/v2.3". The header's own user_agent and channel_id
  // are not read here.
  conf->user_agent = "ZVX/v" + header.app_version;
  conf->channel_id = "self-corvane-1";
  conf->sdk_hosts = header.sdk_hosts;
  // An explicit host wins, then the first listed host. With neither, sdk_host keeps whatever the
  // configuration already held.
  if (!header.sdk_host.empty())
    conf->sdk_host = header.sdk_host;
  else if (!header.sdk_hosts.empty())
    conf->sdk_host = header.sdk_hosts.front();
  conf->app_id = kTrackAppId;
  conf->Apply();
}

void TrackManager::initReporter() {
  // Checked before the lock, so a call after a successful set-up returns at once.
  if (inited_.load()) return;
  std::lock_guard<std::mutex> guard(mutex_);
  std::shared_ptr<vkn::utils::ThreadPool> pool;
  try {
    if (const auto kv = n11::nston::Object<n11::KVPool>::instance()) {
      // An existing pool entry is reused; only when it is missing or null is kv->get asked for
      // one.
      if (!kv->lookup(kPoolKey, pool) || !pool) pool = kv->get(kPoolKey);
    }
    http_ = std::make_shared<httpmgr::HttpManager>();
    http_->threadPool = pool;
    if (http_->clientType != 0) http_->client = std::make_shared<httpmgr::HttpClientCurl>();

    // The old reporter is dropped first, so after a failed Init there is no reporter and report
    // returns false.
    reporter_.reset();
    auto reporter = std::make_shared<vkn::sls::SLSReporter>();
    if (!reporter->Init()) {
      inited_.exchange(false);
      return;
    }
    reporter_ = reporter;
    reporter_->http_manager_ = http_;
    reporter_->persistentRootPath = persistentRootPath;
    reporter_->Config(nullptr, "{}");
    inited_.exchange(true);
  } catch (const std::exception& error) {
    LOGE("sls reporter init failed:%s", error.what());
    inited_.exchange(false);
  }
}

bool TrackManager::report(std::string eventName, std::string json) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!reporter_) return false;
  return reporter_->report(eventName, json);
}

// Returns at once when not inited, so release after a failed set-up does nothing.
void TrackManager::release() {
  if (!inited_.load()) return;
  std::lock_guard<std::mutex> guard(mutex_);
  try {
    if (const auto kv = n11::nston::Object<n11::KVPool>::instance()) {
      std::shared_ptr<vkn::utils::ThreadPool> pool;
      if (kv->lookup(kPoolKey, pool)) kv->erase(kPoolKey);
    }
    if (reporter_) {
      // Each of the three clients present is destroyed before the reporter itself is dropped.
      for (const auto& client : {reporter_->error_client_, reporter_->extra_client_, reporter_->sdk_client_})
        if (client) client->destroy();
      reporter_.reset();
    }
    http_.reset();
  } catch (const std::exception& error) {
    LOGE("sls reporter release failed:%s", error.what());
  }
  // This is cleared even when teardown threw, so a later initReporter builds everything afresh.
  inited_.exchange(false);
}

std::string TrackManager::getLogSessionId() { return vkn::Conf::getInstance()->log_session_id; }

// The manager is returned even when its reporter failed to start; report then returns false, and
// inited() tells the caller.
std::shared_ptr<ITrackManager> MakeTrackManager(const CommonEventExtraHeader& header) {
  auto manager = std::make_shared<TrackManager>(header.persistentRootPath);
  TrackManager::initConf(header);
  manager->initReporter();
  return manager;
}
}  // namespace VKS_TRACK_DELEGATE
