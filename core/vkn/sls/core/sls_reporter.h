// vkn::sls::SLSReporter: the log-service reporter. Owns the data spec record (DataSpec), the credential
// configuration and the error, SDK and (per game) extra clients; every event goes through the SDK client.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vkn/sls/core/data_spec.h"
#include "vkn/sls/core/sls_client.h"
#include "vkn/sls/core/sls_conf.h"

namespace httpmgr {
class HttpManager;
}

namespace vkn {
namespace sls {
class SLSReporter {
 public:
  using Customise = std::function<void(std::shared_ptr<DataSpec>, std::shared_ptr<SLSConf>)>;

  // Loads the producer library and makes the data spec and configuration; false when the load fails.
  bool Init();
  // Device fields of the tags block.
  void InitDeviceInfo();
  // Copies the shared configuration into the credential configuration and the data spec (nothing without
  // an SDK host).
  void InitConf();
  // Merges the JSON text into the data spec, wires the credential requester and starts the clients.
  bool Config(Customise customise, const std::string& dataSpecJson);
  // The event through the SDK client; false without one.
  bool report(const std::string& name, const std::string& json);

  std::shared_ptr<SLSClient> error_client_;
  std::shared_ptr<SLSClient> extra_client_;
  std::shared_ptr<SLSClient> sdk_client_;
  std::weak_ptr<httpmgr::HttpManager> http_manager_;
  std::shared_ptr<DataSpec> data_spec_;
  std::shared_ptr<SLSConf> conf_;
  std::string persistentRootPath;
};
}  // namespace sls
}  // namespace vkn
