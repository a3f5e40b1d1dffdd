// Test builds only: the environment variable whose PEM file (a host path) the transfers trust in place of
// the system's store (restclient::TestCaFile, restclient/transfer_policy.h). Included by the test builds'
// own source and by the tests; production code never names it.
#pragma once

namespace restclient {
inline constexpr char kCaFileVariable[] = "ZVX_CA_FILE";
}  // namespace restclient
