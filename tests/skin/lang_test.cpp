// One test per language file of the skin: valid UTF-8 JSON, every key the windows, the layouts and the
// script use, the same formats as English, and translated.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "skin_archive.h"

namespace {
using skintest::Skin;

// The keys every language file carries: those the windows' code, the layouts and the script ask for.
const std::set<std::string> kKeys = {
    // window code
    "UNINSTALL_TITLE", "UNINSTALL_LAUNCHER_PROGRESS_RUNNING", "INSTALL_LAUNCHER_PROGRESS_RUNNING",
    "INSTALL_CHKRUN_OK", "INSTALL_PRIVACY_CHECKBOX_TIPS", "INSTALLED_CHKDIR_TIP", "INSTALL_MSGBOX_QUIT",
    "DISK_SPACE_NOT_EXIST", "DISK_SPACE_NOT_ENOUGH", "INSTALL_CUSTOM_DISK_REQUIRE",
    "INSTALL_CUSTOM_DISK_AVAIL", "SELECT_INSTALL_PATH", "INSTALL_UPGRADE", "INSTALL_RECOVER",
    "INSTALL_INSTALLING", "DOWNLOADING", "DOWNLOAD_FAILED_TIPS", "INSTALL_FAILED_TIPS", "RETRY", "REINSTALL",
    "EXIT_INSTALL",
    // layouts
    "INSTALL_INSTALL", "INSTALL_OPEN", "INSTALL_LIC_READ", "INSTALL_LIC_AND", "INSTALL_LIC_USER",
    "INSTALL_LIC_PRIVACY", "INSTALL_CUSTOM_INSTALL", "INSTALL_CUSTOM_SELECT", "INSTALL_CUSTOM_LOCALFILE",
    "AUTO_RUN_AT_STARTUP", "INSTALL_MSGBOX_HINT", "INSTALL_MSGBOX_CONFIRM", "INSTALL_MSGBOX_CANCEL",
    "UNINSTALL_DESCRIPTION", "UNINSTALL_DELETE_GAME", "UNINSTALL_DELETE_USERDATA", "UNINSTALL_UNINS",
    "UNINSTALL_CANCEL", "UNINSTALL_ING_TITLE", "UNINSTALL_ING_INFO", "UNINSTALL_ED_TITLE",
    "UNINSTALL_ED_INFO", "UNINSTALL_BYE",
    // for the script
    "INSTALL_CHKDIR_TIP", "INSTALL_INSTALL_COMPLETE", "INSTALL_UPGRADING", "INSTALL_UPGRADE_COMPLETE",
    "UNINSTALL_INFO", "UNINSTALL_CHKRUN_OK", "CLOSE", "HIGHER_VERSION_INSTALLED", "INSTALL_CUSTOM_LOCALPATH",
    "INSTALL_OPEN_LAUNCHER", "INSTALL_ING_TITLE", "INSTALL_DESCRIPTION", "LAUNCHER_APP_NAME",
    "QNM_LAUNCHER_APP_NAME", "QXJ Skarnwyn ", "QXJ Skarnwyn  Pioneer", "QXJ Skarnwyn Beta",
    "QXJ Skarnwyn Beta Server"};

// Texts that keep their English form in some languages: product names.
const std::set<std::string> kNames = {"LAUNCHER_APP_NAME", "QNM_LAUNCHER_APP_NAME", "QXJ Skarnwyn ",
                                      "QXJ Skarnwyn Beta"};

// The English texts the windows show as given.
const std::map<std::string, std::string> kEnglish = {
    {"UNINSTALL_TITLE", "Are you sure you want to uninstall %s?"},
    {"INSTALL_CHKRUN_OK",
     "The installer has detected that the software to be installed is running! Please exit the program "
     "before "
     "installing."},
    {"INSTALL_PRIVACY_CHECKBOX_TIPS", "Please read and confirm that you agree."},
    {"INSTALLED_CHKDIR_TIP", "A launcher already exists in this path. Please choose a different path."},
    {"INSTALL_MSGBOX_QUIT", "Quit installation?"},
    {"DISK_SPACE_NOT_EXIST", "Disk does not exist. Please select the correct disk."},
    {"DISK_SPACE_NOT_ENOUGH",
     "There is not enough space on your local disk! Please free up disk space and try again."},
    {"INSTALL_CUSTOM_DISK_REQUIRE", "Required space\xEF\xBC\x9A%s"},
    {"INSTALL_CUSTOM_DISK_AVAIL", "Remaining space\xEF\xBC\x9A%s"},
    {"SELECT_INSTALL_PATH", "Select an installation path"},
    {"INSTALL_UPGRADE", "Update"},
    {"INSTALL_RECOVER", "Re-Install"},
    {"INSTALL_INSTALLING", "Installing..."},
    {"DOWNLOADING", "Downloading and installing..."},
    {"DOWNLOAD_FAILED_TIPS", "Download failed. Please check your network settings and try again."},
    {"INSTALL_FAILED_TIPS",
     "Installation failed. Your antivirus software may have blocked the process. Please disable it "
     "temporarily "
     "and try again."},
    {"RETRY", " Retry "},
    {"REINSTALL", "Reinstall"},
    {"EXIT_INSTALL", "Quit"},
    {"INSTALL_INSTALL", "Install"},
    {"INSTALL_OPEN", "Open"},
    {"INSTALL_LIC_READ", "I have read and agree"},
    {"INSTALL_LIC_AND", "and"},
    {"INSTALL_LIC_USER", "Terms of Service"},
    {"INSTALL_LIC_PRIVACY", "Privacy Policy"},
    {"INSTALL_CUSTOM_INSTALL", "Customize"},
    {"INSTALL_CUSTOM_SELECT", "Choose"},
    {"INSTALL_CUSTOM_LOCALFILE", "Select Directory"},
    {"AUTO_RUN_AT_STARTUP", "Auto-run at startup"},
    {"INSTALL_MSGBOX_HINT", "Notification"},
    {"INSTALL_MSGBOX_CONFIRM", "Confirm"},
    {"INSTALL_MSGBOX_CANCEL", "Cancel"},
    {"UNINSTALL_DESCRIPTION", "Retain for fast game access and exclusive platform perks."},
    {"UNINSTALL_DELETE_GAME", "Delete Game Resources"},
    {"UNINSTALL_DELETE_USERDATA", "Delete User Data"},
    {"UNINSTALL_UNINS", "UNINSTALL"},
    {"UNINSTALL_CANCEL", "Later"},
    {"UNINSTALL_ING_TITLE", "Uninstalling..."},
    {"UNINSTALL_ING_INFO", "Thanks for the time we shared... "},
    {"UNINSTALL_ED_TITLE", "Uninstall Complete"},
    {"UNINSTALL_ED_INFO", "See you next time!"},
    {"UNINSTALL_BYE", "BYE!"},
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
  // Walks the text one sequence at a time: the lead byte gives the count of continuation bytes and
  // the top bits of the code point.
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // A lead byte of 110xxxxx starts a two-byte sequence and keeps five payload bits; the next two
    // branches handle three and four bytes.
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      // A stray continuation byte (10xxxxxx) or a byte from 0xF8 up is no valid lead byte.
      return false;
    }
    // The last byte of the sequence sits at i + extra, so that index must be below size; a
    // truncated sequence at the end fails here.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: for 0xC3 0xA9, cp goes from 0x03 to 0x03 << 6 | 0x29
      // = 0xE9.
      cp = cp << 6 | (cc & 0x3F);
    }
    // Indexed by extra, each entry is the smallest code point that needs that many bytes. 0xC0
    // 0x80 decodes to 0, which is below 0x80, so this overlong form is rejected. Entry 0 is never
    // reached, because ASCII continues earlier.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Counts non-overlapping matches by resuming each search after the previous match: Count("%s or
// %s", "%s") is 2.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The members of a flat JSON object in file order, duplicates included; false when it is no such object.
bool Members(const std::string& text, std::vector<std::pair<std::string, nlohmann::json>>& members) {
  // The parser callback sees every key and value as they are read. Duplicate keys therefore each
  // reach members, although the parsed object would hold such a key only once. Depth 1 limits this
  // to members of the top-level object.
  try {
    int depth = 0;
    std::string key;
    const nlohmann::json parsed =
        nlohmann::json::parse(text, [&](int d, nlohmann::json::parse_event_t event, nlohmann::json& value) {
          depth = d;
          if (event == nlohmann::json::parse_event_t::key && depth == 1) key = value.get<std::string>();
          if (event == nlohmann::json::parse_event_t::value && depth == 1) members.emplace_back(key, value);
          return true;
        });
    // Only a top-level object gives true; a top-level array or string gives false. A syntax error
    // throws and is caught below, also giving false.
    return parsed.is_object();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// The language keys in the layouts' texts and tooltips.
std::set<std::string> LayoutKeys() {
  std::set<std::string> keys;
  // Matches upper-case words with at least one underscore: "INSTALL_OPEN" matches, while "OK" or
  // "Install" does not, so literal texts in the layouts are not taken as keys.
  const std::regex key("[A-Z][A-Z0-9]*(_[A-Z0-9]+)+");
  for (const char* layout : skintest::kLayouts) {
    pugi::xml_document doc;
    // at throws when a layout is absent from the archive. A load failure is not checked; it leaves
    // an empty document, which yields no keys.
    doc.load_string(Skin().at(layout).c_str());
    // Selects every element carrying either attribute. Both attributes are then read, and a
    // missing one reads as "", which fails the regex.
    for (const auto& node : doc.select_nodes("//*[@text or @tooltip]")) {
      for (const char* name : {"text", "tooltip"}) {
        const std::string value = node.node().attribute(name).value();
        if (std::regex_match(value, key)) keys.insert(value);
      }
    }
  }
  return keys;
}

// Maps each key of one language file to its text. Non-string values are left out, and for a
// duplicated key the later text wins because assignment overwrites. The map is empty when the file
// is not one flat object.
std::map<std::string, std::string> Texts(const std::string& code) {
  std::map<std::string, std::string> texts;
  std::vector<std::pair<std::string, nlohmann::json>> members;
  if (Members(Skin().at("lang/" + code + ".js"), members))
    for (const auto& [key, value] : members)
      if (value.is_string()) texts[key] = value.get<std::string>();
  return texts;
}

class LanguageFile : public ::testing::TestWithParam<const char*> {};

// Checks run in order: the file exists, is strict UTF-8, has no BOM, and is one flat object. Then
// every value is a non-empty string, the key set is exact, and the formats and translations match
// English.
TEST_P(LanguageFile, IsValidUtf8JsonWithEveryKeyTranslated) {
  const std::string code = GetParam();
  const auto it = Skin().find("lang/" + code + ".js");
  ASSERT_NE(it, Skin().end());
  const std::string& text = it->second;
  ASSERT_TRUE(IsUtf8(text));
  // The first three bytes must not be the UTF-8 byte-order mark; a text shorter than three bytes
  // compares what it has and still differs.
  ASSERT_NE(text.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no byte-order mark";

  std::vector<std::pair<std::string, nlohmann::json>> members;
  ASSERT_TRUE(Members(text, members)) << "one flat JSON object";
  std::set<std::string> keys;
  for (const auto& [key, value] : members) {
    // insert reports false on a repeat, so each later occurrence of a key is reported, and each
    // occurrence must still be a non-empty string.
    EXPECT_TRUE(keys.insert(key).second) << "key twice: " << key;
    EXPECT_TRUE(value.is_string() && !value.get<std::string>().empty()) << key;
  }
  // Set equality fails on a key missing from the file and on an extra one.
  EXPECT_EQ(keys, kKeys);
  // The layouts are read from the archive, so a key added to a layout but not to kKeys shows up
  // here.
  for (const auto& key : LayoutKeys()) EXPECT_EQ(keys.count(key), 1u) << "layout key " << key;

  const auto texts = Texts(code);
  // english.at throws when this language has a key that English lacks; gtest then fails the test.
  const auto english = Texts("en");
  for (const auto& [key, value] : texts) {
    // Formats take the same values; no other conversion can reach a printf.
    EXPECT_EQ(Count(value, "%s"), Count(english.at(key), "%s")) << key;
    // Any '%' outside "%s" fails: "50%" counts one '%' against zero "%s".
    EXPECT_EQ(Count(value, "%"), Count(value, "%s")) << key;
    // English texts listed in kEnglish must match exactly; script keys without an entry face only
    // the format checks.
    if (code == "en") {
      const auto given = kEnglish.find(key);
      if (given != kEnglish.end()) {
        EXPECT_EQ(value, given->second) << key;
      }
    } else if (kNames.count(key) == 0) {
      // Every other language must differ from English except the product names in kNames; a text
      // copied unchanged from English fails.
      EXPECT_NE(value, english.at(key)) << key << " left in English";
    }
  }
}

// Each instance is named by its language code, e.g. pt_BR; the codes use only letters and
// underscores, which gtest names accept.
INSTANTIATE_TEST_SUITE_P(Skin, LanguageFile, ::testing::ValuesIn(skintest::kLanguages),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });
}  // namespace
