// The production side of TestCaFile: no CA file, so the transfers trust the system's store or what the code
// sets. Alone in its file: a build for tests links its own definition and never pulls this one in.
#include "restclient/transfer_policy.h"

namespace restclient {
std::string TestCaFile() { return std::string(); }
}  // namespace restclient
