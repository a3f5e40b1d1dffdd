// The log service and the credential service of the installer flows under wine, run on this machine: the
// telemetry tests' own fakes (log_service.h) on one HTTPS server on 127.0.0.1. The credential service answers
// POST /api/sdk/sls/token with the key id, secret and token given; the log service takes what is signed with
// that secret for project "proj", log store "sdk-store".
//
//   zvx-telemetry-service KEY_ID SECRET TOKEN
//
// Prints the server's port as the first line, then serves until its standard input ends (or a line arrives:
// each line asks for what was taken so far). What was taken is printed as one JSON object a line per upload
// ({"path", "access_key_id", "security_token", "signature_ok", "status", "group"}), then a line "end".
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "http_server.h"
#include "log_service.h"

namespace {
void PrintUploads(const zvxtest::FakeLogService& service) {
  for (const auto& upload : service.Uploads()) {
    const nlohmann::json line = {{"path", upload.path},
                                 {"access_key_id", upload.accessKeyId},
                                 {"security_token", upload.securityToken},
                                 {"signature_ok", upload.signatureOk},
                                 {"status", upload.status},
                                 {"group", upload.group}};
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  std::cout << "end" << std::endl;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: zvx-telemetry-service KEY_ID SECRET TOKEN\n";
    return 2;
  }
  zvxtest::HttpServer server(zvxtest::HttpServer::Scheme::kHttps);
  zvxtest::FakeLogService service(server, "proj", "sdk-store", argv[2]);
  service.SetToken(argv[3]);
  zvxtest::ServeCredentials(server, "/api/sdk/sls/token", argv[1], argv[2], argv[3]);
  std::cout << server.port() << std::endl;
  for (std::string line; std::getline(std::cin, line);) PrintUploads(service);
  PrintUploads(service);
  return 0;
}
