/*
 * Builds records for the log producer: NewSeqId makes a GUID through COM, CleanText removes line
 * breaks and tabs, MakeEvent stamps a new event, and EventPairs or LogPairs flatten a record
 * together with the common fields into ordered key/value pairs.
 */
#include "vkn/sls/core/sls_records.h"

#include <windows.h>

#include "vkn/common/utils/text.h"

namespace vkn {
namespace sls {
std::string NewSeqId() {
  GUID guid{};
  // A failed GUID creation gives an empty seq_id rather than an error.
  if (FAILED(CoCreateGuid(&guid))) return std::string();
  return FormatGuid(guid);
}

std::string CleanText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Examples: the four characters a\nb become "a b". Three characters, two backslashes then n,
    // stay as they are. A lone trailing backslash is kept.
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'n' || next == 't') {
        out += ' ';
        ++i;
        continue;
      }
      // An escaped backslash stays whole: the character after it starts no escape.
      if (next == '\\') {
        out += "\\\\";
        ++i;
        continue;
      }
    }
    // Actual line feeds and tabs are replaced as well.
    out += c == '\n' || c == '\t' ? ' ' : c;
  }
  return out;
}

SLSEventVO MakeEvent(const std::string& name, const std::string& content) {
  SLSEventVO event;
  event.seq_id = NewSeqId();
  event.event_time = FormatUtcTime();
  event.event_name = CleanText(name);
  event.custom_content = CleanText(content);
  return event;
}

KeyValues EventPairs(const SLSEventVO& event, const CommonVO& common) {
  // Unlike LogPairs, an event carries no env_id and no log_level.
  return {{"seq_id", event.seq_id},
          {"app_id", common.app_id},
          {"open_id", common.open_id},
          {"role_id", common.role_id},
          {"server_id", common.server_id},
          {"gm_openid", common.gm_openid},
          {"event_time", event.event_time},
          {"event_name", event.event_name},
          {"custom_content", event.custom_content},
          {"sdk_version", common.sdk_version}};
}

KeyValues LogPairs(const SLSLogVO& log, const CommonVO& common) {
  return {{"seq_id", log.seq_id},
          {"app_id", common.app_id},
          {"open_id", common.open_id},
          {"role_id", common.role_id},
          {"server_id", common.server_id},
          {"gm_openid", common.gm_openid},
          {"env_id", common.env_id},
          {"sdk_version", common.sdk_version},
          {"event_time", log.event_time},
          {"event_name", log.event_name},
          {"custom_content", log.custom_content},
          {"log_level", log.log_level}};
}
}  // namespace sls
}  // namespace vkn
