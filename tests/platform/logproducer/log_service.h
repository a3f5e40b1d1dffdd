// A fake log service on a test HTTPS server: checks each upload's signature with the secret it was given,
// unpacks the lz4 body and keeps the groups; answers with a status that a test may change.
#pragma once

#include <lz4.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"

namespace zvxtest {
class FakeLogService {
 public:
  struct Upload {
    std::string path;
    std::string accessKeyId;
    std::string securityToken;
    bool signatureOk = false;
    nlohmann::json group;  // null when the body could not be unpacked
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
                    const std::string text = "POST\n" + request.path + "\n" + request.Header("x-log-date") +
                                             "\n" + Hex(Digest(request.body));
                    std::lock_guard<std::mutex> lock(mutex_);
                    upload.signatureOk = request.Header("x-log-signature") == Hex(Hmac(secret_, text));
                    const int raw = std::atoi(request.Header("x-log-bodyrawsize").c_str());
                    std::string unpacked(static_cast<size_t>(raw), '\0');
                    if (request.Header("x-log-compresstype") == "lz4" &&
                        LZ4_decompress_safe(request.body.data(), unpacked.data(),
                                            static_cast<int>(request.body.size()), raw) == raw)
                      upload.group = nlohmann::json::parse(unpacked, nullptr, false);
                    uploads_.push_back(upload);
                    response.status = status_;
                    response.SetHeader("x-log-requestid", "req-" + std::to_string(uploads_.size()));
                  });
  }

  void SetStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
  }
  void SetSecret(const std::string& secret) {
    std::lock_guard<std::mutex> lock(mutex_);
    secret_ = secret;
  }
  std::vector<Upload> Uploads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uploads_;
  }
  // Every log of the accepted uploads, as its "contents" arrays.
  size_t LogCount() const {
    size_t n = 0;
    for (const auto& upload : Uploads())
      if (upload.group.is_object()) n += upload.group["logs"].size();
    return n;
  }

 private:
  static std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
    return out;
  }
  static std::string Digest(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), size);
  }
  static std::string Hmac(const std::string& key, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &size);
    return std::string(reinterpret_cast<char*>(digest), size);
  }

  mutable std::mutex mutex_;
  std::string secret_;
  int status_ = 200;
  std::vector<Upload> uploads_;
};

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
