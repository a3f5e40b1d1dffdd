/*
 * Implements timber's front end. log and wlog format a printf-style message and stamp it into a
 * Leaf with the time and the process and thread ids. They then hand it to every planted Tree while
 * holding the Forest's lock. Forest is created once and never destroyed, so it stays usable during
 * static teardown. Each tree formats its own line. flushAtExit takes the same lock, so no dispatch
 * writes while the loggers close.
 */
#include "filelog/timber.h"

#include <windows.h>

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <vector>

#include "filelog/logger_helper.h"

namespace timber {
namespace {
const std::string& ProcessIdText() {
  // thread_local means each thread computes this once, and later calls make no system call.
  thread_local const std::string text = std::to_string(GetCurrentProcessId());
  return text;
}

const std::string& ThreadIdText() {
  thread_local const std::string text = std::to_string(GetCurrentThreadId());
  return text;
}

std::string Now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d.%03d", local.wYear, local.wMonth, local.wDay,
                local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
  return text;
}

size_t Length(const char* text) { return std::strlen(text); }
size_t Length(const wchar_t* text) { return std::wcslen(text); }
// With _TRUNCATE, output that does not fit is cut and still terminated, and the result is -1.
int BoundedFormat(char* buffer, size_t size, const char* format, va_list args) {
  return _vsnprintf_s(buffer, size, _TRUNCATE, format, args);
}
int BoundedFormat(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
  return _vsnwprintf_s(buffer, size, _TRUNCATE, format, args);
}

// Formats into a small buffer first and into the largest one only when the message needs it.
template <typename Char>
std::basic_string<Char> FormatMessage(const Char* format, va_list args) {
  constexpr size_t kSmall = 1024;
  Char small[kSmall];
  va_list copy;
  // The copy is read first so that args stays unread for the second attempt.
  va_copy(copy, args);
  const int written = BoundedFormat(small, kSmall, format, copy);
  va_end(copy);
  // A result of 0 or more means the message fit. A -1 with text shorter than the last slot is an
  // error other than truncation, and that text is returned as is.
  if (written >= 0 || Length(small) < kSmall - 1) return small;
  // kMaxMessage caps the second attempt, so longer messages are cut to it.
  std::vector<Char> large(kMaxMessage);
  BoundedFormat(large.data(), large.size(), format, args);
  return large.data();
}

// Skips an operator name ("operator()", "operator<<") starting at i; returns the position after it.
size_t SkipOperator(std::string_view s, size_t i) {
  static constexpr std::string_view kOperator = "operator";
  if (s.compare(i, kOperator.size(), kOperator) != 0) return i;
  // The name only counts at a word start, so "myoperator" is not treated as an operator.
  if (i > 0 && (std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_')) return i;
  size_t j = i + kOperator.size();
  // For example, "operator()(int)" skips to "(int)", which then becomes the parameter list.
  if (s.compare(j, 2, "()") == 0) return j + 2;
  while (j < s.size() && std::strchr("<>=!+-*/%^&|~[],", s[j]) != nullptr && s[j] != '\0') ++j;
  return j;
}

// Calls visit(i) for each character outside template brackets and operator names, until it returns false.
template <typename Visit>
void ScanTopLevel(std::string_view s, Visit visit) {
  int angle = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t after = SkipOperator(s, i);
    if (after != i) {
      // One less, because the loop's ++i follows.
      i = after - 1;
      continue;
    }
    const char c = s[i];
    if (c == '<') {
      ++angle;
    } else if (c == '>' && angle > 0) {
      --angle;
    } else if (angle == 0 && !visit(i)) {
      return;
    }
  }
}
}  // namespace

Forest& Forest::Instance() {
  static Forest* const forest = new Forest();
  return *forest;
}

void Forest::plant(std::shared_ptr<Tree> tree, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second tree planted under the same name replaces the first.
  trees_[name] = std::move(tree);
}

void Forest::uprootAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each tree is destroyed before the map is emptied, under the same lock that dispatch uses.
  for (auto& entry : trees_)
    if (entry.second) entry.second->destroy();
  trees_.clear();
}

template <typename LineOf>
void Forest::dispatchEach(Leaf& leaf, LineOf lineOf) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : trees_) {
    Tree* tree = entry.second.get();
    if (tree == nullptr) continue;
    // The caller's tag is overwritten before isLoggable and format run, so every tree sees
    // "timber".
    leaf.tag_ = "timber";
    if (tree->isLoggable(leaf.priority_, leaf.tag_)) tree->log(leaf.priority_, leaf.tag_, lineOf(*tree));
  }
}

void Forest::dispatch(Leaf& leaf, const std::string& message) {
  dispatchEach(leaf, [&](Tree& tree) { return tree.format(message, leaf); });
}

void Forest::dispatch(Leaf& leaf, const std::wstring& message) {
  dispatchEach(leaf, [&](Tree& tree) { return tree.formatWide(message, leaf); });
}

void plant(std::shared_ptr<Tree> tree, const std::string& name) {
  Forest::Instance().plant(std::move(tree), name);
}

std::shared_ptr<Leaf> makeLeaf(int priority, const std::string& tag, const std::string& file,
                               const std::string& function, const std::string& line) {
  auto leaf = std::make_shared<Leaf>();
  leaf->priority_ = priority;
  leaf->tag_ = tag;
  leaf->timestamp_ = Now();
  leaf->file_ = file;
  leaf->function_ = function;
  leaf->line_ = line;
  leaf->process_id_ = ProcessIdText();
  leaf->thread_id_ = ThreadIdText();
  return leaf;
}

std::string fileBaseName(std::string_view path) {
  // Both separators count, so "C:\src\a/b.cpp" gives "b.cpp"; a path with neither separator is
  // returned whole.
  const size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string functionName(std::string_view signature) {
  // The parameter list starts at the first '(' outside template brackets that is not part of an operator
  // name.
  size_t open = signature.size();
  ScanTopLevel(signature, [&](size_t i) {
    if (signature[i] != '(') return true;
    open = i;
    return false;
  });
  const std::string_view head = signature.substr(0, open);
  // The return type ends at the last blank outside template brackets.
  size_t start = 0;
  // For example, "void ns::A<int>::f(int)" has head "void ns::A<int>::f" and gives
  // "ns::A<int>::f". For "std::map<int, int> g()", the blank inside the brackets is ignored,
  // giving "g".
  ScanTopLevel(head, [&](size_t i) {
    if (head[i] == ' ') start = i + 1;
    return true;
  });
  return std::string(head.substr(start));
}

void log(Forest& forest, const std::shared_ptr<Leaf>& leaf, const char* format, ...) {
  // Below the forest's minimum priority, or with an empty format, nothing is formatted or
  // dispatched.
  if (!leaf || leaf->priority_ < forest.minPriority()) return;
  if (format == nullptr || *format == '\0') return;
  va_list args;
  va_start(args, format);
  const std::string message = FormatMessage(format, args);
  va_end(args);
  forest.dispatch(*leaf, message);
}

void wlog(Forest& forest, const std::shared_ptr<Leaf>& leaf, const wchar_t* format, ...) {
  if (!leaf || leaf->priority_ < forest.minPriority()) return;
  if (format == nullptr || *format == L'\0') return;
  va_list args;
  va_start(args, format);
  const std::wstring message = FormatMessage(format, args);
  va_end(args);
  forest.dispatch(*leaf, message);
}

// These values 0 to 5 are what LoggerHelper::create casts to the logging library's levels, trace
// to critical. Unknown names fall back to 2, the same as "info".
int levelFromName(const std::string& name) {
  if (name == "verbose") return 0;
  if (name == "debug") return 1;
  if (name == "info") return 2;
  if (name == "warn") return 3;
  if (name == "error") return 4;
  if (name == "fatal" || name == "assert") return 5;
  return 2;
}

ScopeTracer::ScopeTracer(const char* /*source_path*/, std::string function, int line)
    : function_(std::move(function)), line_(std::to_string(line)) {
  // The line number is kept as text, because Leaf stores it that way.
  wlog(Forest::Instance(), makeLeaf(kVerbose, "", "", function_, line_), L"Enter Function");
}

ScopeTracer::~ScopeTracer() {
  wlog(Forest::Instance(), makeLeaf(kVerbose, "", "", function_, line_), L"Exit Function");
}

void flushAtExit() {
  // Holding the forest lock keeps any dispatch from writing while closeAllLoggers shuts the
  // loggers down.
  std::lock_guard<std::mutex> lock(Forest::Instance().mutex());
  n11::closeAllLoggers();
}
}  // namespace timber
