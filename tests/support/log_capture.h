// Collects the records that timber dispatches, for tests that check what was logged. Header only: the test
// links the timber library itself.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "filelog/timber.h"
#include "native/native.h"

namespace zvxtest {
class LogCapture {
 public:
  LogCapture() : tree_(std::make_shared<Tree>()) { timber::plant(tree_, "test-capture"); }
  ~LogCapture() { timber::Forest::Instance().uprootAll(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Records so far: priority and message.
  std::vector<std::pair<int, std::string>> Records() const {
    std::lock_guard<std::mutex> lock(tree_->mutex);
    return tree_->records;
  }
  // True when a record of that priority holds the text.
  bool Has(int priority, const std::string& text) const {
    for (const auto& record : Records())
      if (record.first == priority && record.second.find(text) != std::string::npos) return true;
    return false;
  }
  size_t Count(int priority) const {
    size_t n = 0;
    for (const auto& record : Records()) n += record.first == priority ? 1 : 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(tree_->mutex);
    tree_->records.clear();
  }

 private:
  struct Tree : timber::Tree {
    bool isLoggable(int, const std::string&) override { return true; }
    bool log(int priority, const std::string&, const std::wstring& text) override {
      return log(priority, std::string(), native::WideToUtf8(text));
    }
    bool log(int priority, const std::string&, const std::string& text) override {
      std::lock_guard<std::mutex> lock(mutex);
      records.emplace_back(priority, text);
      return true;
    }
    void destroy() override {}
    std::wstring formatWide(const std::wstring& message, const timber::Leaf&) override { return message; }
    std::string format(const std::string& message, const timber::Leaf&) override { return message; }

    mutable std::mutex mutex;
    std::vector<std::pair<int, std::string>> records;
  };
  std::shared_ptr<Tree> tree_;
};
}  // namespace zvxtest
