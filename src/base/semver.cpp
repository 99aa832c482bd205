/*
 * Parses version strings of the form major.minor.patch with optional "-" pre-release and "+" build
 * identifiers, formats them back, and orders them by precedence. Parsing cuts the build part at
 * the first "+" before looking for the first "-", so a hyphen inside build metadata never starts a
 * pre-release, while "1.0.0-alpha-1" keeps "alpha-1" as one pre-release identifier. Identifier
 * lists are checked by parse_identifiers, and leading-zero rules apply only to pre-release.
 * Comparison walks major, minor and patch, then the pre-release lists; build identifiers survive
 * formatting but are never compared.
 */
#include "base/semver.hpp"

#include <algorithm>
#include <charconv>

namespace corvel::base {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// An empty view counts as all digits, so callers that care about emptiness check it first, as
// parse_number does.
bool all_digits(std::string_view text) {
  return std::ranges::all_of(text, is_digit);
}

// "0" or a digit run without a leading zero that fits in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  // "0" passes and "01" fails; the digit check also keeps from_chars from seeing a sign or other
  // characters.
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A run above the 64-bit maximum, such as 18446744073709551616, makes from_chars report
  // result_out_of_range, so it is refused here instead of wrapping.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Always yields at least one part and keeps empty ones: "1..2" gives "1", "", "2", and "" gives a
// single empty part, which is how empty identifiers and wrong core counts get caught.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Pre-release identifiers are compared numerically when numeric, so they obey the same
// rules as the core numbers; build identifiers are opaque and may carry leading zeros.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text,
                                                          bool numeric_rules) {
  std::vector<std::string> identifiers;
  for (const std::string_view part : split_dots(text)) {
    if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) return std::nullopt;
    // A numeric pre-release identifier with a leading zero ("01") or too large for 64 bits is
    // refused; the same text is accepted as build metadata.
    if (numeric_rules && all_digits(part) && !parse_number(part)) return std::nullopt;
    identifiers.emplace_back(part);
  }
  return identifiers;
}

std::string join_dots(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += '.';
    text += part;
  }
  return text;
}

int three_way(auto a, auto b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Digit runs of any length, by value: the shorter run (after leading zeros) is smaller.
int compare_numeric(std::string_view a, std::string_view b) {
  // All-zero runs have no non-zero digit, so find_first_not_of returns npos and the min clamps it:
  // "000" becomes empty. Then "007" against "10" compares "7" with "10", and the lengths 1 and 2
  // already give -1.
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return three_way(a.size(), b.size());
  return three_way(a.compare(b), 0);
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) return compare_numeric(a, b);
  // A numeric identifier ranks below any alphanumeric one: "1" < "alpha".
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  // Plain byte order, so "Beta" < "alpha" because uppercase ASCII sorts first.
  return three_way(a.compare(b), 0);
}

int compare_pre_release(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A release ranks above any of its pre-releases.
  if (a.empty() || b.empty()) return three_way(a.empty(), b.empty());
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (const int order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  // When every shared identifier ties, the longer list wins: "alpha" < "alpha.1".
  return three_way(a.size(), b.size());
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre_release = parse_identifiers(text.substr(dash + 1), true);
    if (!pre_release) return std::nullopt;
    version.pre_release = std::move(*pre_release);
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string format_semver(const SemVer& version) {
  // A version from parse_semver formats back to the same text: numbers have no leading zeros to
  // lose, and the identifier lists are non-empty whenever their separator was present.
  std::string text = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += '-' + join_dots(version.pre_release);
  if (!version.build.empty()) text += '+' + join_dots(version.build);
  return text;
}

// Build metadata plays no part: 1.0.0+a and 1.0.0+b compare as 0.
int compare_precedence(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return three_way(a.major, b.major);
  if (a.minor != b.minor) return three_way(a.minor, b.minor);
  if (a.patch != b.patch) return three_way(a.patch, b.patch);
  return compare_pre_release(a.pre_release, b.pre_release);
}

}  // namespace corvel::base
