// The update manifest (latest.json): what the endpoint answers, which entry applies to this
// build, and whether its version is newer than the running one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/semver.hpp"
#include "platform/ports.hpp"

namespace corvel::updater {

// Which platform entry of a manifest this build takes. The key is "<os>-<arch>"; the installer
// type is the package-type mark recorded by the installer build ("msi", "nsis", ...), absent for
// a build without one.
struct PlatformTarget {
  std::string platform_key;
  std::optional<std::string> installer_type;
};

// This Linux build: "linux-x86_64", no installer-type mark.
PlatformTarget linux_target();
// The Windows build: "windows-x86_64", marked "msi".
PlatformTarget windows_msi_target();

// The keys looked up, in order: with the installer type first (when marked), then without it.
std::vector<std::string> lookup_keys(const PlatformTarget& target);

struct Release {
  base::SemVer version;
  platform::UpdateDescriptor descriptor;  // version formatted as semantic-version text
};

// Reads a manifest body: the release it names for the target, or a failure when the body is not
// a valid manifest or has no entry for the target.
platform::Result<Release> parse_manifest(std::string_view body, const PlatformTarget& target);

// The whole decision for one response: 204 means no update; otherwise the manifest's release
// when its version has higher precedence than the running one, nothing when not.
platform::Result<std::optional<platform::UpdateDescriptor>> evaluate_manifest(
    long status, std::string_view body, const PlatformTarget& target, const base::SemVer& running);

// RFC 3339 date-time: full-date "T" full-time, with seconds, optional fraction and an offset.
bool is_rfc3339(std::string_view text);

}  // namespace corvel::updater
