// The environment for a program started with the window toolkit's test channel on.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "duilib/test_channel.h"

extern char** environ;

namespace zvxtest {
// This process's environment with the channel variable set to CHANNELFOLDER, then the EXTRA values
// ("NAME=value"); each replaces any earlier value of its name.
inline std::vector<std::string> ChannelEnvironment(const std::string& channelFolder,
                                                   const std::vector<std::string>& extra = {}) {
  const std::string variable = std::string(DuiLib::testchannel::kEnvironmentVariable) + "=";
  std::vector<std::string> replaced{variable};
  for (const std::string& value : extra) replaced.push_back(value.substr(0, value.find('=') + 1));
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool keep = true;
    for (const std::string& name : replaced) keep = keep && entry.rfind(name, 0) != 0;
    if (keep) env.push_back(entry);
  }
  env.push_back(variable + channelFolder);
  for (const std::string& value : extra) {
    const std::string name = value.substr(0, value.find('=') + 1);
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&name](const std::string& entry) { return entry.rfind(name, 0) == 0; }),
              env.end());
    env.push_back(value);
  }
  return env;
}

// The pointers posix_spawn takes for STRINGS, null-terminated; valid while STRINGS is.
inline std::vector<char*> SpawnPointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}
}  // namespace zvxtest
