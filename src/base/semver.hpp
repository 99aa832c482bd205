// Semantic Versioning 2.0.0: parse, format and precedence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::base {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;        // ignored for precedence
};

std::optional<SemVer> parse_semver(std::string_view text);
std::string format_semver(const SemVer& version);
// -1, 0 or 1 by precedence (build metadata ignored).
int compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace corvel::base
