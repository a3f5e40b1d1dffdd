// A fake log service on a test HTTPS server: checks each upload's signature with the secret it was given,
// unpacks the lz4 body and keeps the groups; answers with a status that a test may change, 401 to a
// security token other than the one it was told to take, and after a delay when one is set.
#pragma once

#include <lz4.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "native/digest.h"
#include "temp_root.h"

namespace zvxtest {
class FakeLogService {
 public:
  struct Upload {
    std::string path;
    std::string accessKeyId;
    std::string securityToken;
    bool signatureOk = false;
    nlohmann::json group;  // null when the body could not be unpacked
    int status = 0;        // the answer
  };

  // Takes the uploads for a project's logstore.
  FakeLogService(HttpServer& server, const std::string& project, const std::string& logstore,
                 std::string secret)
      : secret_(std::move(secret)) {
    server.Handle("POST", "/projects/" + project + "/logstores/" + logstore + "/groups",
                  [this](const HttpRequest& request, HttpResponse& response) {
                    Upload upload;
                    upload.path = request.path;
                    upload.accessKeyId = request.Header("x-log-accesskeyid");
                    upload.securityToken = request.Header("x-log-securitytoken");
                    const std::string text =
                        "POST\n" + request.path + "\n" + request.Header("x-log-date") + "\n" +
                        native::HexOf(native::DigestOf(native::DigestAlgorithm::Sha256, request.body));
                    std::unique_lock<std::mutex> lock(mutex_);
                    upload.signatureOk =
                        request.Header("x-log-signature") ==
                        native::HexOf(native::HmacOf(native::DigestAlgorithm::Sha256, secret_, text));
                    const int raw = std::atoi(request.Header("x-log-bodyrawsize").c_str());
                    std::string unpacked(static_cast<size_t>(raw), '\0');
                    if (request.Header("x-log-compresstype") == "lz4" &&
                        LZ4_decompress_safe(request.body.data(), unpacked.data(),
                                            static_cast<int>(request.body.size()), raw) == raw)
                      upload.group = nlohmann::json::parse(unpacked, nullptr, false);
                    upload.status = !token_.empty() && upload.securityToken != token_ ? 401 : status_;
                    if (delay_.count() > 0) {
                      const auto delay = delay_;
                      ++delayed_;
                      lock.unlock();
                      std::this_thread::sleep_for(delay);
                      lock.lock();
                      --delayed_;
                      idle_.notify_all();
                    }
                    uploads_.push_back(upload);
                    response.status = upload.status;
                    response.SetHeader("x-log-requestid", "req-" + std::to_string(uploads_.size()));
                  });
  }

  // Waits for the answers still being delayed: their handlers use this object.
  ~FakeLogService() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return delayed_ == 0; });
  }
  FakeLogService(const FakeLogService&) = delete;
  FakeLogService& operator=(const FakeLogService&) = delete;

  void SetStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
  }
  void SetSecret(const std::string& secret) {
    std::lock_guard<std::mutex> lock(mutex_);
    secret_ = secret;
  }
  // Only uploads with this security token are taken; "" takes any.
  void SetToken(const std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    token_ = token;
  }
  void SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ = delay;
  }
  std::vector<Upload> Uploads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uploads_;
  }
  // Every log of the uploads that arrived, answered as they were.
  size_t LogCount() const {
    size_t n = 0;
    for (const auto& upload : Uploads())
      if (upload.group.is_object()) n += upload.group["logs"].size();
    return n;
  }
  // The value of one key of every log the service took (answered 200), in arrival order.
  std::vector<std::string> Delivered(const std::string& key) const {
    std::vector<std::string> values;
    for (const auto& upload : Uploads()) {
      if (upload.status != 200 || !upload.group.is_object()) continue;
      for (const auto& log : upload.group["logs"])
        for (const auto& pair : log["contents"])
          if (pair[0] == key) values.push_back(pair[1]);
    }
    return values;
  }

 private:
  mutable std::mutex mutex_;
  std::string secret_;
  int status_ = 200;
  std::string token_;
  std::chrono::milliseconds delay_{0};
  int delayed_ = 0;
  std::condition_variable idle_;
  std::vector<Upload> uploads_;
};

// Answers every POST to the credential path with temporary credentials for the log service at the same
// server (project "proj", log store "sdk-store").
inline void ServeCredentials(HttpServer& server, const std::string& path, const std::string& id,
                             const std::string& secret, const std::string& token) {
  const nlohmann::json answer = {{"access_key_id", id},     {"access_key_secret", secret},
                                 {"security_token", token}, {"endpoint", server.Url("")},
                                 {"project", "proj"},       {"logstore", "sdk-store"},
                                 {"sdk_error_logstore", ""}};
  server.Handle("POST", path,
                [answer](const HttpRequest&, HttpResponse& response) { response.body = answer.dump(); });
}

// The telemetry clients' packet time-out (3 s): letting it pass closes the producers' open groups, so that
// what was added is sent now (at once on the stand-in's clock; Windows' own clock is waited for).
inline void PassPacketTimeout(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
  PassTime(timeout);
}

// Polls the condition every 10 ms for up to the limit.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
}  // namespace zvxtest
