// check: {"endpoint", "pubkey", "current", "ca_file"} -> {"outcome": "up_to_date"} or
// {"outcome": "downloaded", "version", "sha256"} or {"error": text}. Runs the real update
// checker and downloader once against the endpoint; ca_file (optional) is a PEM certificate
// trusted besides the system store, as a development build's pinned certificate is.
#include <openssl/evp.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

#include "subcommands.hpp"
#include "updater/update_service.hpp"

namespace corvel::inspect {
namespace {

// OpenSSL's SHA-256 uses the processor's SHA instructions: for a package of hundreds of MB the
// report should not cost more than the download and verification it reports on.
std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[32];
  EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr);
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::optional<std::string> string_member(const json& input, const char* key) {
  auto it = input.find(key);
  if (it == input.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

json check(const json& input) {
  if (!input.is_object()) return {{"error", "expected an object"}};
  const auto endpoint = string_member(input, "endpoint");
  const auto pubkey = string_member(input, "pubkey");
  const auto current = string_member(input, "current");
  if (!endpoint || !pubkey || !current)
    return {{"error", "expected string members endpoint, pubkey and current"}};

  updater::HttpOptions http;
  if (auto ca_file = string_member(input, "ca_file"); ca_file && !ca_file->empty()) {
    std::ifstream in(*ca_file, std::ios::binary);
    if (!in) return {{"error", "cannot read " + *ca_file}};
    std::ostringstream pem;
    pem << in.rdbuf();
    http.extra_ca_pem = pem.str();
  }
  platform::UpdaterSettings settings{{*endpoint}, *pubkey, "passive", *current};
  // Installing is not part of a check; the installer is never called here.
  updater::HttpUpdateService service(settings, updater::linux_target(), std::move(http),
                                     [](std::span<const std::uint8_t>) -> platform::Status {
                                       return platform::fail("check does not install");
                                     });
  auto checker = service.create_checker();
  if (!checker) return {{"error", checker.error()}};
  auto found = (*checker)->check();
  if (!found) return {{"error", found.error()}};
  if (!found->has_value()) return {{"outcome", "up_to_date"}};
  auto package = (*checker)->download(**found);
  if (!package) return {{"error", package.error()}};
  return {
      {"outcome", "downloaded"}, {"version", (*found)->version}, {"sha256", sha256_hex(*package)}};
}

}  // namespace corvel::inspect
