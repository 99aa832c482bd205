// manifest: latest.json for the update endpoint, each package's signature embedded as the base64
// of its .minisig text.
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

#include "base/semver.hpp"
#include "commands.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

namespace corvel::release {
namespace {

using nlohmann::json;

// Formats the current UTC time to whole seconds with a Z suffix, the form used as the default
// pub_date.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// KEY=URL,SIG_FILE: the key up to the first "=", the signature file after the last ",".
void add_platform(json& platforms, const std::string& spec) {
  // The installer suffix is optional and lowercase alphanumeric; e.g. linux-aarch64 matches,
  // linux-arm64 does not.
  static const std::regex kKey("(windows|linux|darwin)-(x86|x86_64|arm|aarch64)(-[a-z0-9]+)?");
  const auto eq = spec.find('=');
  const auto comma = spec.rfind(',');
  if (eq == std::string::npos || comma == std::string::npos || comma < eq)
    throw UsageError("--platform takes KEY=URL,SIG_FILE, not " + spec);
  const std::string key = spec.substr(0, eq);
  const std::string url = spec.substr(eq + 1, comma - eq - 1);
  const std::string sig_path = spec.substr(comma + 1);
  if (!std::regex_match(key, kKey))
    throw std::runtime_error("platform key " + key + " is not OS-ARCH or OS-ARCH-INSTALLER");
  if (!url.starts_with("https://") || url.size() == 8)
    throw std::runtime_error("package URL " + url + " is not an https URL");
  if (platforms.contains(key)) throw std::runtime_error("platform " + key + " given twice");
  // The signature file is parsed only to reject a bad one; the embedded value is the base64 of its
  // unchanged text.
  const std::string text = read_file(sig_path);
  if (auto parsed = updater::parse_signature_file(text); !parsed)
    throw std::runtime_error(sig_path + ": " + parsed.error());
  platforms[key] = {
      {"url", url},
      {"signature", updater::encode_base64(std::span(
                        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))}};
}

}  // namespace

int manifest(const Args& args) {
  const auto version = args.get("--version");
  const auto specs = args.all("--platform");
  if (!version || specs.empty() || !args.positional.empty())
    throw UsageError("manifest needs --version and at least one --platform");
  if (!base::parse_semver(*version))
    throw std::runtime_error("version " + *version + " is not a semantic version");
  // An explicit --date must pass the same RFC 3339 check as the default.
  const std::string date = args.get("--date").value_or(utc_now());
  if (!updater::is_rfc3339(date))
    throw std::runtime_error("date " + date + " is not an RFC 3339 date-time");

  json out = {{"version", *version}, {"pub_date", date}, {"platforms", json::object()}};
  if (auto notes = args.get("--notes")) out["notes"] = *notes;
  // Platforms are added in the order given; a repeated key stops the run before anything is
  // written.
  for (const auto& spec : specs) add_platform(out["platforms"], spec);

  const std::string path = args.get("-o").value_or("latest.json");
  // The manifest replaces an existing output file, unlike keygen's key files.
  write_file(path, out.dump(2) + "\n", 0644, /*replace=*/true);
  std::cerr << "manifest written to " << path << "\n";
  return 0;
}

}  // namespace corvel::release
