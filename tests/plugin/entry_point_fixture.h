// The entry points called in-process with a real string stack: the installer's side of the calls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data_file.h"
#include "native/native.h"
#include "plugin/LauncherApp.h"
#include "plugin/NsisExports.h"
#include "pulib/GameEnvConfigMgr.h"
#include "pulib/GidMgr.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"
#include "temp_root.h"

namespace plugintest {
constexpr int kStringSize = 1024;

// What the installer side saw of the plug-in's calls.
struct ScriptSide {
  std::vector<int> executed;            // ExecuteCodeSegment indexes, in order
  std::vector<HMODULE> registeredWith;  // RegisterPluginCallback modules
  PluginCallback callback = nullptr;
  std::function<void()> onExecute;
};
inline ScriptSide* g_script = nullptr;

inline int NSISCALL ExecuteCodeSegment(int index, HWND) {
  g_script->executed.push_back(index);
  if (g_script->onExecute) g_script->onExecute();
  return 0;
}
inline int NSISCALL RegisterPluginCallback(HMODULE module, PluginCallback callback) {
  g_script->registeredWith.push_back(module);
  g_script->callback = callback;
  return 0;
}

class EntryPointTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    g_script = &script_;
    extra_.exec_flags = flags_;
    extra_.ExecuteCodeSegment = &ExecuteCodeSegment;
    extra_.RegisterPluginCallback = &RegisterPluginCallback;
    variables_.assign(kStringSize * 25, u'\0');
  }
  void TearDown() override {
    Drain();
    g_script = nullptr;
  }
  // The stack operations of the test use the same stack head as the entry points.
  void Bind() {
    g_stacktop = &head_;
    g_stringsize = kStringSize;
  }
  void Push(const std::string& text) {
    Bind();
    pushstring(WideToUtf16(native::Utf8ToWide(text)).c_str());
  }
  std::vector<std::string> Drain() {
    Bind();
    std::vector<std::string> out;
    char16_t buffer[kStringSize];
    while (popstring(buffer) == 0) out.push_back(native::WideToUtf8(Utf16ToWide(buffer)));
    return out;
  }
  void Call(PluginFunction function) { function(nullptr, kStringSize, variables_.data(), &head_, &extra_); }
  // NsInit with the values pushed in reverse, so that the first is on top; returns what it left.
  std::vector<std::string> Init(const std::vector<std::string>& values) {
    for (auto it = values.rbegin(); it != values.rend(); ++it) Push(*it);
    Call(&NsInit);
    return Drain();
  }
  static uint32_t Handle(const tagOptions& o) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(o.hwnd));
  }

  ScriptSide script_;
  ExecFlags flags_[32] = {};
  ExtraParameters extra_{};
  std::vector<char16_t> variables_;
  StackNode* head_ = nullptr;
};
}  // namespace plugintest
