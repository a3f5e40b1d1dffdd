// Zip archives made in memory from (entry name, content) pairs, stored without compression or deflated.
#pragma once

#include <map>
#include <string>

namespace zvxtest {
// The archive's bytes; empty when libzip refuses an entry.
std::string MakeZip(const std::map<std::string, std::string>& entries);
}  // namespace zvxtest
