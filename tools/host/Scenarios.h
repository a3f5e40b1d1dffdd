// Installer scripts written in C++: each plays one way an installer drives the plug-in.
#pragma once

#include <string>
#include <vector>

#include "Host.h"

namespace zvxhost {
struct Scenario {
  const char* name;
  const char* usage;    // the arguments after the name
  const char* summary;  // one line for --help
  // Runs with the plug-in loaded; the result is the process's exit code.
  int (*run)(Host& host, const std::vector<std::string>& args);
};

const std::vector<Scenario>& Scenarios();
const Scenario* FindScenario(const std::string& name);
}  // namespace zvxhost
