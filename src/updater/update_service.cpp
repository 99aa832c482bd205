/*
 * Connects minisign verification to the update service. HttpUpdateService checks its settings when
 * it makes a checker. The checker asks each endpoint in turn for a manifest, and it downloads a
 * package while hashing it through StreamVerifier. install verifies the package again against the
 * configured key, through verify_package, before the PackageInstaller writes it. Checker and
 * service share one HttpClient through a shared pointer, so a checker does not depend on the
 * service that made it staying alive.
 */
#include "updater/update_service.hpp"

#include "updater/install_linux.hpp"
#include "updater/minisign.hpp"

namespace corvel::updater {
namespace {

using platform::fail;
using platform::Result;
using platform::Status;
using platform::UpdateDescriptor;

class HttpUpdateChecker : public platform::UpdateChecker {
 public:
  HttpUpdateChecker(std::vector<std::string> endpoints, PublicKey key, base::SemVer running,
                    PlatformTarget target, std::shared_ptr<const HttpClient> http)
      : endpoints_(std::move(endpoints)),
        key_(key),
        running_(std::move(running)),
        target_(std::move(target)),
        http_(std::move(http)) {}

  // The endpoints in order; the first that answers with a readable manifest decides.
  Result<std::optional<UpdateDescriptor>> check() override {
    // Failures are joined with "; ": a transport error keeps the client's text, and a rejected
    // manifest is prefixed with its endpoint. For endpoints A (no answer) and B (unreadable
    // manifest) the text is A's error, then "; B: " and B's reason. A successful evaluation ends
    // the loop even when it finds no update.
    std::string failures;
    for (const auto& endpoint : endpoints_) {
      auto response = http_->get(endpoint, BodyKind::Manifest);
      if (!response) {
        failures += (failures.empty() ? "" : "; ") + response.error();
        continue;
      }
      std::string_view body(reinterpret_cast<const char*>(response->body.data()),
                            response->body.size());
      auto result = evaluate_manifest(response->status, body, target_, running_);
      if (result) return result;
      failures += (failures.empty() ? "" : "; ") + endpoint + ": " + result.error();
    }
    return fail(failures);
  }

  Result<std::vector<std::uint8_t>> download(const UpdateDescriptor& update) override {
    // The signature is decoded before any request, so a malformed one fails without downloading
    // the package.
    auto signature = decode_signature(update.signature);
    if (!signature) return std::unexpected(signature.error());
    // The package is hashed as it arrives, so verifying costs no second pass over it.
    StreamVerifier verifier(key_, std::move(*signature));
    // Every piece the client receives goes to the verifier; finish also gets the whole body, which
    // only a legacy signature needs.
    auto response = http_->get(update.url, BodyKind::Package,
                               [&verifier](auto piece) { verifier.update(piece); });
    if (!response) return std::unexpected(response.error());
    if (auto s = verifier.finish(response->body); !s) return std::unexpected(s.error());
    return std::move(response->body);
  }

 private:
  std::vector<std::string> endpoints_;
  PublicKey key_;
  base::SemVer running_;
  PlatformTarget target_;
  std::shared_ptr<const HttpClient> http_;
};

}  // namespace

PackageInstaller linux_installer(std::optional<std::filesystem::path> target) {
  return [target](std::span<const std::uint8_t> package) -> Status {
    // With no target, the running executable is looked up on each install rather than when the
    // installer is made, and a failed lookup becomes the install's failure.
    auto path = target ? Result<std::filesystem::path>(*target) : running_executable();
    if (!path) return std::unexpected(path.error());
    return replace_executable(package, *path);
  };
}

HttpUpdateService::HttpUpdateService(platform::UpdaterSettings settings, PlatformTarget target,
                                     HttpOptions http, PackageInstaller installer)
    : settings_(std::move(settings)),
      target_(std::move(target)),
      http_(std::make_shared<const HttpClient>(std::move(http))),
      installer_(std::move(installer)) {}

// Checks run in order (endpoints, then key, then version), and the first problem is returned with
// no checker made.
Result<std::unique_ptr<platform::UpdateChecker>> HttpUpdateService::create_checker() {
  if (settings_.endpoints.empty()) return fail("updater: no update endpoint is configured");
  auto key = decode_public_key(settings_.pubkey);
  if (!key) return fail("updater: the configured public key is invalid (" + key.error() + ")");
  auto running = base::parse_semver(settings_.current_version);
  if (!running) return fail("updater: the running version is not a semantic version");
  return std::make_unique<HttpUpdateChecker>(settings_.endpoints, *key, std::move(*running),
                                             target_, http_);
}

Status HttpUpdateService::install(const UpdateDescriptor& update,
                                  std::vector<std::uint8_t> package) {
  // The key comes from the settings again rather than from any checker, so bytes that reach
  // install by any route are verified before the installer sees them.
  if (auto s = verify_package(settings_.pubkey, update.signature, package); !s) return s;
  return installer_(package);
}

std::unique_ptr<platform::UpdateService> make_linux_update_service(
    const platform::UpdaterSettings& settings, std::string_view dev_cert_pem) {
  HttpOptions http;
  http.extra_ca_pem = std::string(dev_cert_pem);
  return std::make_unique<HttpUpdateService>(settings, linux_target(), std::move(http),
                                             linux_installer());
}

Status verify_package(std::string_view pubkey_base64, std::string_view signature_base64,
                      std::span<const std::uint8_t> package) {
  auto key = decode_public_key(pubkey_base64);
  if (!key) return std::unexpected(key.error());
  auto signature = decode_signature(signature_base64);
  if (!signature) return std::unexpected(signature.error());
  return verify(*key, *signature, package);
}

}  // namespace corvel::updater
