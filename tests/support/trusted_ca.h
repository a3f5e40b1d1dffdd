// The transfers' trust in the test CA, for the test builds, whose transfers read ZVX_CA_FILE
// (restclient/transfer_policy.h). Header only: the test links the test servers itself.
#pragma once

#include <string>

#include "http_server.h"
#include "restclient/test_ca_file.h"
#include "temp_root.h"

namespace zvxtest {
// Makes the transfers of this process trust the test CA: ZVX_CA_FILE names its file, written into dir. Under
// wine the variable is removed instead: its schannel checks no chain, so it passes any certificate without a
// CA file and none with one (kWineTls).
inline void TrustTestCa(const std::string& dir) {
  SetEnv(restclient::kCaFileVariable, UnderWine() ? nullptr : TestCa::Get().WriteCaFile(dir).c_str());
}

// Leaves the transfers with the system's store alone.
inline void ForgetTestCa() { SetEnv(restclient::kCaFileVariable, nullptr); }
}  // namespace zvxtest
