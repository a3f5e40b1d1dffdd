/*
 * Tests for vkn::Conf::Apply, which chooses the active signing key from the environment fields and
 * turns the language into a table position. The first Apply also fills the device fields and a
 * session id and logs the JSON form of the record. zvxtest::SetMachine sets the machine record
 * that the device queries read, and a test is skipped when it cannot be set. RootTest is the
 * fixture for each case. The JSON form and every log record are checked to contain neither signing
 * key.
 */
#include "vkn/common/conf/conf.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>

#include "log_capture.h"
#include "temp_root.h"

namespace {
using VknConfTest = zvxtest::RootTest;

// The cases show that sdk_env must equal "prod" exactly, case included, to choose the production
// key. A tolm_env_id of "prod-x" or "production" also chooses it, but "preprod" does not.
TEST_F(VknConfTest, ApplyChoosesTheSigningKeyByEnvironment) {
  struct Case {
    const char* tolm_env_id;
    const char* sdk_env;
    bool prod;
  } cases[] = {
      {"", "prod", true},      {"", "Prod", false},      {"", "production", false}, {"", "", false},
      {"prod-x", "dev", true}, {"production", "", true}, {"preprod", "uat", false}, {"preprod", "prod", true},
  };
  vkn::Conf conf;
  // Both keys are 32 bytes and differ from each other, and active_key stays empty until the first
  // Apply.
  ASSERT_EQ(conf.dev_sign_key.size(), 32u);
  ASSERT_EQ(conf.prod_sign_key.size(), 32u);
  ASSERT_NE(conf.dev_sign_key, conf.prod_sign_key);
  EXPECT_TRUE(conf.active_key.empty());
  for (const auto& c : cases) {
    conf.tolm_env_id = c.tolm_env_id;
    conf.sdk_env = c.sdk_env;
    conf.Apply();
    EXPECT_EQ(conf.active_key, c.prod ? conf.prod_sign_key : conf.dev_sign_key)
        << c.tolm_env_id << "/" << c.sdk_env;
  }
}

// lang_type is the language's position in the 20-entry table, matched without regard to case. For
// example, "PT_br" gives 14. An unknown or empty language gives 2.
TEST_F(VknConfTest, LanguageNumberIsThePositionInTheTableCaseInsensitive) {
  struct Case {
    const char* lang;
    int number;
  } cases[] = {{"ja", 10}, {"JA", 10}, {"zh_cn", 0}, {"PT_br", 14},
               {"EN", 4},  {"tl", 19}, {"xx", 2},    {"", 2}};
  EXPECT_EQ(vkn::GetLangTable().size(), 20u);
  vkn::Conf conf;
  for (const auto& c : cases) {
    conf.lang = c.lang;
    conf.Apply();
    EXPECT_EQ(conf.lang_type, c.number) << c.lang;
  }
  // A failed GetLangType lookup leaves its output untouched, so it keeps 99.
  int untouched = 99;
  EXPECT_FALSE(vkn::GetLangType("xx", untouched));
  EXPECT_EQ(untouched, 99);
}

TEST_F(VknConfTest, DeviceInformationAndSessionIdAreMadeOnceByTheFirstApply) {
  if (!zvxtest::SetMachine(R"({"adapters": [{"name": "eth", "mac": "0a-1b-2c-3d-4e-5f"}]})"))
    GTEST_SKIP() << zvxtest::kNoMachineRecord;
  // getInstance hands back the same shared record on every call.
  const auto shared = vkn::Conf::getInstance();
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared, vkn::Conf::getInstance());
  // The process-wide record may have been applied by an earlier case: the rule is shown on a fresh record.
  const auto conf = std::make_shared<vkn::Conf>();
  EXPECT_EQ(conf->os_version, "0");
  EXPECT_TRUE(conf->log_session_id.empty());

  conf->sdk_env = "prod";
  conf->lang = "ja";
  conf->Apply();
  EXPECT_EQ(conf->active_key, conf->prod_sign_key);
  EXPECT_EQ(conf->lang_type, 10);
  EXPECT_EQ(conf->os_version, "10");
  EXPECT_EQ(conf->device_model, "win");
  EXPECT_EQ(conf->cpu_abi, "x86");
  EXPECT_EQ(conf->os_type, "win");
  // The adapter address comes back in upper case.
  EXPECT_EQ(conf->mac_address, "0A-1B-2C-3D-4E-5F");
  EXPECT_TRUE(std::regex_match(conf->log_session_id, std::regex("[0-9a-f]{32}")));

  // A second Apply after the machine record changes updates the key and the language. It keeps the
  // session id and the address, which only the first Apply sets.
  const std::string session = conf->log_session_id;
  if (!zvxtest::SetMachine(R"({"adapters": [{"name": "eth", "mac": "00-11-22-33-44-55"}]})"))
    GTEST_SKIP() << zvxtest::kNoMachineRecord;
  conf->sdk_env = "uat";
  conf->lang = "de";
  conf->Apply();
  EXPECT_EQ(conf->active_key, conf->dev_sign_key);
  EXPECT_EQ(conf->lang_type, 3);
  EXPECT_EQ(conf->log_session_id, session);
  EXPECT_EQ(conf->mac_address, "0A-1B-2C-3D-4E-5F");

  std::string other;
  // MakeLogSessionId creates a new id on each call, so it differs from the one kept in the record.
  ASSERT_TRUE(vkn::MakeLogSessionId(other));
  EXPECT_NE(other, session);
}

// The JSON form has 17 members, and lang_type is an integer. No member name contains sign_key.
// Apply logs "common conf = " followed by the form indented by four spaces. "ru" gives lang_type
// 15. The UTF-8 version string appears unescaped.
TEST_F(VknConfTest, ApplyLogsTheJsonFormWithoutTheKeys) {
  zvxtest::LogCapture capture;
  vkn::Conf conf;
  nlohmann::json fresh = conf;
  EXPECT_EQ(fresh.size(), 17u);
  EXPECT_EQ(fresh["lang_type"], 0);
  EXPECT_EQ(fresh["use_alilog_bizlog"], 1);
  EXPECT_EQ(fresh["use_quenmoor_domain"], 0);
  EXPECT_TRUE(fresh["lang_type"].is_number_integer());
  EXPECT_EQ(fresh["channel_id"], "self-corvane-1");
  EXPECT_EQ(fresh.dump().find("sign_key"), std::string::npos);

  conf.app_id = "12345";
  conf.lang = "ru";
  conf.app_version = "1.2.\xC3\xA9";
  conf.Apply();
  const auto records = capture.Records();
  const auto logged = std::find_if(records.begin(), records.end(), [](const auto& r) {
    return r.first == 1 && r.second.rfind("common conf = {\n    \"app_id\": \"12345\",\n", 0) == 0;
  });
  ASSERT_NE(logged, records.end());
  EXPECT_NE(logged->second.find("\"app_version\": \"1.2.\xC3\xA9\""), std::string::npos);
  EXPECT_NE(logged->second.find("\"lang_type\": 15,"), std::string::npos);
  // No record of any kind may contain either signing key.
  for (const auto& record : records) {
    EXPECT_EQ(record.second.find(conf.dev_sign_key), std::string::npos);
    EXPECT_EQ(record.second.find(conf.prod_sign_key), std::string::npos);
  }
}
}  // namespace
