// vkn::sls::SLSConf: where and how the log-service credentials are requested.
#pragma once

#include <string>

namespace vkn {
namespace sls {
struct SLSConf {
  std::string host;        // base URL of the SDK server
  std::string token_path;  // "/api/sdk/sls/token"
  std::string key;         // the active request-signing key: never logged
  bool is_prod = false;
  std::string user_agent;
};
}  // namespace sls
}  // namespace vkn
