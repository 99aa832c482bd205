// The update service over HTTPS: checks the manifest endpoint, downloads and verifies the
// package, and installs it (on Linux by swapping the running executable).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/ports.hpp"
#include "updater/http_client.hpp"
#include "updater/manifest.hpp"

namespace corvel::updater {

// Puts verified package bytes in place.
using PackageInstaller = std::function<platform::Status(std::span<const std::uint8_t> package)>;

// Replaces the executable at `target`, or the running executable when none is given.
PackageInstaller linux_installer(std::optional<std::filesystem::path> target = std::nullopt);

class HttpUpdateService : public platform::UpdateService {
 public:
  HttpUpdateService(platform::UpdaterSettings settings, PlatformTarget target, HttpOptions http,
                    PackageInstaller installer);

  // Fails with the service's own text when the settings are unusable (no endpoint, a public key
  // that does not parse, a running version that is not a semantic version).
  platform::Result<std::unique_ptr<platform::UpdateChecker>> create_checker() override;
  // Verifies the package against the descriptor's signature again, then installs it.
  platform::Status install(const platform::UpdateDescriptor& update,
                           std::vector<std::uint8_t> package) override;

 private:
  platform::UpdaterSettings settings_;
  PlatformTarget target_;
  std::shared_ptr<const HttpClient> http_;
  PackageInstaller installer_;
};

// The service this Linux build registers: linux-x86_64, the running executable swapped on
// install, and the development certificate (empty in a release build) trusted besides the
// system store.
std::unique_ptr<platform::UpdateService> make_linux_update_service(
    const platform::UpdaterSettings& settings, std::string_view dev_cert_pem);

// Verifies package bytes against a base64 minisign signature (the manifest's form) and a
// base64 public-key file (the configuration's form).
platform::Status verify_package(std::string_view pubkey_base64, std::string_view signature_base64,
                                std::span<const std::uint8_t> package);

}  // namespace corvel::updater
