// The environment for a program started with the window toolkit's test channel on.
#pragma once

#include <string>
#include <vector>

#include "duilib/test_channel.h"

extern char** environ;

namespace zvxtest {
// This process's environment with the channel variable set to CHANNELFOLDER (any earlier value dropped),
// then the EXTRA values ("NAME=value").
inline std::vector<std::string> ChannelEnvironment(const std::string& channelFolder,
                                                   const std::vector<std::string>& extra = {}) {
  const std::string variable = std::string(DuiLib::testchannel::kEnvironmentVariable) + "=";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(variable, 0) != 0) env.emplace_back(*e);
  env.push_back(variable + channelFolder);
  env.insert(env.end(), extra.begin(), extra.end());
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
