/*
 * Finds the port of a slot in the SLOT=PORT text; LoopbackUrl looks the variable up again on each
 * call.
 */
#include "plugin/LoopbackPorts.h"

#include <cstdlib>

int LoopbackPort(const char* setting, const std::string& slot) {
  const std::string text = setting ? setting : "";
  for (size_t begin = 0; begin <= text.size();) {
    size_t end = text.find(',', begin);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(begin, end - begin);
    begin = end + 1;
    const size_t equals = pair.find('=');
    // The slot must match whole, so "doh.1" misses "doh.10=8". The first matching pair decides,
    // and bad digits there give 0 without looking further.
    if (equals == std::string::npos || pair.compare(0, equals, slot) != 0 || equals != slot.size()) continue;
    const std::string digits = pair.substr(equals + 1);
    // Five digits at most keep atoi in range, and 99999 then fails the 65535 check.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return 0;
    const int port = std::atoi(digits.c_str());
    return port <= 65535 ? port : 0;
  }
  return 0;
}

std::string LoopbackUrl(const char* scheme, const std::string& slot, const char* path) {
  const int port = LoopbackPort(std::getenv(kLoopbackPortsVariable), slot);
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
}
