// Shared pieces of the downloader tests: a private root, a test server, log capture and waiting.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "downloader/downloader.h"
#include "http_server.h"
#include "native/native.h"
#include "temp_root.h"

namespace dltest {
// Collects the lines of a log sink from any thread.
class Lines {
 public:
  DOWNLOADER::OutputCallback Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Lines that contain text.
  std::vector<std::string> With(const std::string& text) const {
    std::vector<std::string> found;
    for (const std::string& line : All())
      if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
  }
  bool Has(const std::string& text) const { return !With(text).empty(); }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline DOWNLOADER::Result Wait(const std::shared_future<DOWNLOADER::Result>& future, int seconds = 60) {
  if (future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    ADD_FAILURE() << "download did not end in " << seconds << " s";
    future.wait();
  }
  return future.get();
}

// Host path of a Windows path of the test's root (a path on its drive C, see zvxtest::OnC).
inline std::string Host(const std::string& windowsPath) {
  return native::FilePath(native::Utf8ToWide(zvxtest::OnC(windowsPath))).u8string();
}

inline std::string ReadFile(const std::string& windowsPath) {
  return zvxtest::ReadHostFile(Host(windowsPath));
}
inline bool Exists(const std::string& windowsPath) { return zvxtest::HostExists(Host(windowsPath)); }

// Bytes on disk that the resume index of a target counts (no index, or an unreadable one: -1).
inline int64_t IndexedBytes(const std::string& target) {
  const std::string text = ReadFile(target + ".efdindex");
  if (text.size() <= 34) return -1;
  try {
    const nlohmann::json index = nlohmann::json::parse(text.substr(34));
    int64_t sum = 0;
    for (const auto& slice : index.at("slices")) sum += slice.at("capacity").get<int64_t>();
    return sum;
  } catch (const std::exception&) {
    return -1;
  }
}

class DownloadTest : public zvxtest::RootTest {
 protected:
  // A failed test shows the downloader's failure lines.
  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : errors_.All()) std::fprintf(stderr, "downloader: %s\n", line.c_str());
  }
  // A downloader with its sinks connected to errors_ and verbose_.
  void Connect(DOWNLOADER::Downloader& downloader) {
    downloader.setErrorOutput(errors_.Sink());
    downloader.setVerboseOutput(verbose_.Sink());
  }
  Lines errors_;
  Lines verbose_;
};
}  // namespace dltest
