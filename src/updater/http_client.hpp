// HTTPS GET for the manifest and the package, on libcurl. HTTPS only, also after redirects;
// the system's certificate store plus an optional extra certificate (the development build's
// CORVEL_DEV_CERT, or a test CA); every request bounded in time and size.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::updater {

struct HttpOptions {
  // Time allowed for name lookup, TCP connect and TLS handshake.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A transfer slower than 1 byte/s for this long is abandoned.
  std::chrono::seconds stall_timeout{60};
  // Size caps: a manifest is a few hundred bytes; a package is an installer or an executable,
  // tens of MiB, so 512 MiB leaves room for growth while bounding what is held in memory.
  std::size_t manifest_limit = std::size_t{1} << 20;
  std::size_t package_limit = std::size_t{512} << 20;
  // PEM certificates trusted in addition to the system store (never instead of it).
  std::string extra_ca_pem;
  std::string user_agent = "Corvel";
};

enum class BodyKind {
  Manifest,  // Accept: application/json, manifest_limit
  Package,   // Accept: application/octet-stream, package_limit
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options);

  // A response with a 2xx status and its complete body, or a failure: transport or TLS error,
  // a non-2xx status, a body over the cap, or a body shorter than its Content-Length.
  // on_piece sees each piece of the body as it arrives (after it is appended).
  platform::Result<HttpResponse> get(
      const std::string& url, BodyKind kind,
      const std::function<void(std::span<const std::uint8_t>)>& on_piece = {}) const;

 private:
  HttpOptions options_;
  std::string ca_bundle_;  // the system bundle followed by the extra certificates
};

}  // namespace corvel::updater
