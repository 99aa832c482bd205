// A loopback HTTPS server (tests/support/https_server.py) behind a throw-away CA, and the
// signing helpers the update tests share.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.hpp"
#include "updater/minisign.hpp"

namespace corvel::updater::testing {

std::vector<std::uint8_t> bytes_of(std::string_view text);

using corvel::testing::TempFolder;

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::string read_text(const std::filesystem::path& path);

class HttpsServer {
 public:
  // Makes a CA and a certificate for localhost/127.0.0.1 with openssl, then starts the server.
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string url(std::string_view path) const;  // https://localhost:<port><path>
  // The test CA's certificate: what a development build would pin.
  const std::string& ca_pem() const { return ca_pem_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }

  void set_routes(const nlohmann::json& routes);
  void put_file(const std::string& name, std::span<const std::uint8_t> bytes);
  // Requests served so far: {"path", "accept"} each.
  std::vector<nlohmann::json> requests() const;

 private:
  TempFolder dir_;
  std::filesystem::path ca_file_;
  std::string ca_pem_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A release signing key in the forms the program and the manifest carry.
struct TestKey {
  KeyPair pair = generate_key_pair();
  std::string pubkey_base64() const;  // base64 of the two-line public-key file
  // base64 of the .minisig text for `message`.
  std::string sign_base64(std::span<const std::uint8_t> message, bool prehashed = true,
                          const std::string& trusted_comment = "timestamp:0\tfile:pkg") const;
};

}  // namespace corvel::updater::testing
