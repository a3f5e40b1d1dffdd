// One usage event and one log line on their way into the log producer, and the key/value pairs in which
// they are handed over.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vkn/sls/core/data_spec.h"

namespace vkn {
namespace sls {
struct SLSEventVO {
  std::string seq_id;
  std::string event_time;
  std::string event_name;
  std::string custom_content;
};

struct SLSLogVO {
  std::string log_level;
  std::string seq_id;
  std::string event_time;
  std::string event_name;
  std::string custom_content;
};

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// A new GUID as text (third group in lower case), or "" when none can be made.
std::string NewSeqId();
// The text with every backslash-n and backslash-t escape, line feed and tab replaced by a blank. Read left
// to right, an escaped backslash (two backslashes) is kept whole, so a JSON text stays valid JSON with the
// same value; a text without one comes out as by the four plain replacements in turn.
std::string CleanText(const std::string& text);
// An event from a name and its JSON content: new seq_id, the UTC time, both texts cleaned.
SLSEventVO MakeEvent(const std::string& name, const std::string& content);
// The 10 pairs of an event and the 12 pairs of a log line, in hand-over order.
KeyValues EventPairs(const SLSEventVO& event, const CommonVO& common);
KeyValues LogPairs(const SLSLogVO& log, const CommonVO& common);
}  // namespace sls
}  // namespace vkn
