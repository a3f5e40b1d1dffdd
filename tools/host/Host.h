// The installer side of the NSIS plug-in interface: loads the plug-in, owns the string stack, the variables
// and the extra-parameters record, calls exports by name and runs script functions by number.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nsis/plugin.h"

namespace zvxhost {
class Host {
 public:
  static constexpr int kDefaultStringSize = 1024;

  explicit Host(int stringSize = kDefaultStringSize);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // dlopen of the plug-in; it is never closed (the plug-in keeps threads and registers a callback).
  bool Load(const std::string& path, std::string& error);
  // Calls an export with this host's stack; false (and nothing called) when the plug-in has no such export.
  bool Call(const std::string& exportName);

  // Stack access in UTF-8; the stack holds UTF-16 cut to the string size.
  void Push(const std::string& text);
  bool Pop(std::string& text);
  // Pops every entry, top first.
  std::vector<std::string> PopAll();

  // Adds a script function; returns its address as a script passes it to NsRegisterEvent (index + 1).
  int AddScriptFunction(std::function<int()> function);
  // The installer ends: every registered plug-in callback gets the unload message.
  void EndInstaller();

  int StringSize() const { return m_stringSize; }

 private:
  static int NSISCALL ExecuteCodeSegment(int index, HWND parent);
  static void NSISCALL ValidateFilename(char16_t* text);
  static int NSISCALL RegisterPluginCallback(HMODULE module, PluginCallback callback);

  int m_stringSize;
  StackNode* m_stack = nullptr;
  std::vector<char16_t> m_variables;
  std::array<ExecFlags, 32> m_execFlags{};
  ExtraParameters m_extra{};
  void* m_module = nullptr;
  std::map<std::string, PluginFunction> m_exports;
  std::vector<std::function<int()>> m_functions;
  std::vector<std::pair<HMODULE, PluginCallback>> m_callbacks;
};
}  // namespace zvxhost
