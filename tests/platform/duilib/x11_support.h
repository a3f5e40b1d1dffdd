// An X server of the test program's own (Xvfb, started on a display number it picks itself, with the
// test channel on for the whole program), and X clients (xdotool, xclip) run while the calling thread
// keeps serving its windows and the display. Tests skip without Xvfb.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace xtest {
// Started by the first repetition's set-up and ended with the process (the toolkit keeps its display open).
class Xvfb : public ::testing::Environment {
 public:
  static bool Ready() { return display_ >= 0; }
  // The test channel's folder: on for the whole process, since the channel starts with the first window.
  static const std::string& ChannelFolder() { return channel_; }

  void SetUp() override;
  ~Xvfb() override;

 private:
  int pid_ = -1;
  static int display_;
  static std::string channel_;
};

// Pumps the thread's messages and the display until the predicate holds.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs a program found on PATH with input on its standard input, its standard output kept in *output when
// given (else dropped); pumps meanwhile. The exit code; -1 when it did not run or end in time.
int RunClient(const std::vector<std::string>& argv, const std::string& input = std::string(),
              std::string* output = nullptr, int timeoutMs = 10000);
// xdotool with the arguments: real input through the X server.
int Xdotool(const std::vector<std::string>& args);
// True when the program is on PATH.
bool HaveProgram(const std::string& name);
}  // namespace xtest
