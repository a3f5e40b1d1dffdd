// Test builds only (the object library zvx_restclient_test_ca): the CA file the tests name in the
// environment, in place of the production definition (src/system_trust.cpp).
#include "restclient/test_ca_file.h"

#include <cstdlib>

#include "restclient/transfer_policy.h"

namespace restclient {
std::string TestCaFile() {
  const char* file = std::getenv(kCaFileVariable);
  return file != nullptr ? std::string(file) : std::string();
}
}  // namespace restclient
