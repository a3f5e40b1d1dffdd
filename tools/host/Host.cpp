/*
 * Hosts an NSIS plug-in inside this process: it opens the shared library with dlopen, looks up
 * exports by name with dlsym and calls each one with the host's variables, string stack and
 * extra-parameters record. The constructor points the module's global stack pointer and string
 * size at this host, so the push and pop helpers work on m_stack. Because of this only one Host
 * may exist at a time. The static callbacks reach the host through g_host: ExecuteCodeSegment runs
 * the functions added by AddScriptFunction, and RegisterPluginCallback records the unload
 * callbacks that EndInstaller calls.
 */
#include "Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "win32/codec.h"

namespace zvxhost {
namespace {
// The one host of this process: the extra-parameters callbacks are plain functions.
Host* g_host = nullptr;

// Characters a Windows file name may not hold.
bool IsInvalidFileNameChar(char16_t c) {
  // A backslash is kept, so a Windows path keeps its separators, while '/' and control characters
  // are dropped.
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'/' || c == u'|' ||
         c == u'?' || c == u'*';
}
}  // namespace

// A size of 1 or less, including zero and negative values, falls back to the default. The check
// for a second host throws before g_host is changed.
Host::Host(int stringSize) : m_stringSize(stringSize > 1 ? stringSize : kDefaultStringSize) {
  if (g_host != nullptr) throw std::logic_error("one host per process");
  g_host = this;
  // NSIS keeps 25 variables of one string each.
  m_variables.assign(static_cast<size_t>(m_stringSize) * 25, u'\0');
  m_extra.exec_flags = m_execFlags.data();
  m_extra.ExecuteCodeSegment = &Host::ExecuteCodeSegment;
  m_extra.validate_filename = &Host::ValidateFilename;
  m_extra.RegisterPluginCallback = &Host::RegisterPluginCallback;
  // The stack operations of this module work on the host's own stack.
  g_stacktop = &m_stack;
  g_stringsize = m_stringSize;
}

Host::~Host() {
  // Leftover entries are popped while g_stacktop still points at m_stack, because popstring works
  // through that pointer.
  PopAll();
  g_stacktop = nullptr;
  g_host = nullptr;
}

bool Host::Load(const std::string& path, std::string& error) {
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than in a
  // later call.
  m_module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_module == nullptr) {
    const char* text = ::dlerror();
    // dlerror may answer null, and then the message names the path instead.
    error = text != nullptr ? text : "cannot load " + path;
    return false;
  }
  return true;
}

bool Host::Call(const std::string& exportName) {
  if (m_module == nullptr) return false;
  // Only exports that are found get cached, so a missing name is looked up again on every call.
  auto it = m_exports.find(exportName);
  if (it == m_exports.end()) {
    auto* function = reinterpret_cast<PluginFunction>(::dlsym(m_module, exportName.c_str()));
    if (function == nullptr) return false;
    it = m_exports.emplace(exportName, function).first;
  }
  std::fflush(stdout);  // an export may end the process
  // The parent window argument is always null.
  it->second(nullptr, m_stringSize, m_variables.data(), &m_stack, &m_extra);
  return true;
}

// The text goes from UTF-8 to wide and then to the UTF-16 units the stack holds.
void Host::Push(const std::string& text) { pushstring(win32::WideToUtf16(win32::Utf8ToWide(text)).c_str()); }

bool Host::Pop(std::string& text) {
  // The buffer holds one string of the host's size, the most popstring copies; a nonzero answer
  // means the stack is empty.
  std::vector<char16_t> buffer(static_cast<size_t>(m_stringSize), u'\0');
  if (popstring(buffer.data()) != 0) return false;
  text = win32::WideToUtf8(win32::Utf16ToWide(buffer.data()));
  return true;
}

std::vector<std::string> Host::PopAll() {
  std::vector<std::string> entries;
  std::string text;
  while (Pop(text)) entries.push_back(text);
  return entries;
}

int Host::AddScriptFunction(std::function<int()> function) {
  m_functions.push_back(std::move(function));
  // The number returned is the new count, so the first function gets 1 while ExecuteCodeSegment
  // finds it at index 0.
  return static_cast<int>(m_functions.size());
}

void Host::EndInstaller() {
  // The list is moved out first, so a callback that registers again during unload lands in the
  // fresh list and is not called in this pass.
  auto callbacks = std::move(m_callbacks);
  m_callbacks.clear();
  for (const auto& entry : callbacks) entry.second(kPluginUnload);
}

int NSISCALL Host::ExecuteCodeSegment(int index, HWND /*parent*/) {
  // With no host or an index outside the list, the error goes to stderr and 1 is returned.
  if (g_host == nullptr || index < 0 || static_cast<size_t>(index) >= g_host->m_functions.size()) {
    std::fprintf(stderr, "zvx-host: no script function %d\n", index);
    return 1;
  }
  // Copied: the function may add others while it runs.
  std::function<int()> function = g_host->m_functions[static_cast<size_t>(index)];
  return function();
}

void NSISCALL Host::ValidateFilename(char16_t* text) {
  if (text == nullptr) return;
  // Kept characters are compacted in place over the dropped ones and then terminated, so "a:b?c"
  // becomes "abc".
  char16_t* out = text;
  for (const char16_t* in = text; *in != u'\0'; ++in)
    if (!IsInvalidFileNameChar(*in)) *out++ = *in;
  *out = u'\0';
}

int NSISCALL Host::RegisterPluginCallback(HMODULE module, PluginCallback callback) {
  if (g_host == nullptr || callback == nullptr) return -1;
  auto& callbacks = g_host->m_callbacks;
  // A module and callback pair is stored only once. A repeat answers 1, a new pair 0, and a null
  // callback or no host -1.
  const bool known = std::any_of(callbacks.begin(), callbacks.end(), [&](const auto& entry) {
    return entry.first == module && entry.second == callback;
  });
  if (known) return 1;
  callbacks.emplace_back(module, callback);
  return 0;
}
}  // namespace zvxhost
