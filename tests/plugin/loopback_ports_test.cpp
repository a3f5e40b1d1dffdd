// The test-only loopback tables take their ports from the environment; the production library has no such
// setting. Nor does it name the CA file that test builds take from the environment.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "plugin/LoopbackPorts.h"
#include "restclient/test_ca_file.h"

namespace {
TEST(LoopbackPorts, ASlotTakesItsOwnPortOrNone) {
  const struct Case {
    const char* setting;
    const char* slot;
    int port;
  } cases[] = {
      {"sdk.prod.quenmoor.0=41234", "sdk.prod.quenmoor.0", 41234},
      {"static.cn.0=1,static.cn.1=2,static.cn.2=3", "static.cn.1", 2},
      {"static.cn.0=1,static.cn.1=2,static.cn.2=3", "static.cn.2", 3},
      {"country.cn=65535", "country.cn", 65535},
      // another slot, a slot whose name only begins or ends alike
      {"static.cn.0=5000", "static.cn.1", 0},
      {"static.cn.10=5000", "static.cn.1", 0},
      {"xstatic.cn.1=5000", "static.cn.1", 0},
      {"static.cn.1", "static.cn.1", 0},
      // no setting, an empty one, ports that are none
      {nullptr, "doh.0", 0},
      {"", "doh.0", 0},
      {"doh.0=", "doh.0", 0},
      {"doh.0=65536", "doh.0", 0},
      {"doh.0=-1", "doh.0", 0},
      {"doh.0=12x", "doh.0", 0},
      {"doh.0=123456", "doh.0", 0},
      {",,doh.0=7,", "doh.0", 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LoopbackPort(c.setting, c.slot), c.port) << (c.setting ? c.setting : "(null)") << " " << c.slot;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LoopbackPorts, OnlyTheLoopbackLibraryReadsTheSetting) {
#ifdef ZVX_LOOPBACK_SERVERS
  GTEST_SKIP() << "the whole build is on loopback tables";
#endif
  const std::string production = ReadFile(ZVX_PLUGIN_PATH);
  const std::string loopback = ReadFile(ZVX_LOOPBACK_PLUGIN_PATH);
  ASSERT_FALSE(production.empty());
  ASSERT_FALSE(loopback.empty());
  EXPECT_EQ(production.find(kLoopbackPortsVariable), std::string::npos);
  // As the loopback tables write their addresses (a static transfer library holds "127.0.0.1" of its own).
  EXPECT_EQ(production.find("://127.0.0.1:"), std::string::npos);
  EXPECT_NE(loopback.find("://127.0.0.1:"), std::string::npos);
  EXPECT_NE(loopback.find(kLoopbackPortsVariable), std::string::npos);
}

TEST(LoopbackPorts, OnlyTheTestBuildNamesTheCaFileSetting) {
  const std::string production = ReadFile(ZVX_PLUGIN_PATH);
  const std::string loopback = ReadFile(ZVX_LOOPBACK_PLUGIN_PATH);
  ASSERT_FALSE(production.empty());
  ASSERT_FALSE(loopback.empty());
  EXPECT_EQ(production.find(restclient::kCaFileVariable), std::string::npos);
  EXPECT_NE(loopback.find(restclient::kCaFileVariable), std::string::npos);
}
}  // namespace
