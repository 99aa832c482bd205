/*
 * Reads the configuration JSON into a Config, then derives the site origin and host from the
 * single update endpoint; a missing member, a wrong type or a version that is not semantic ends in
 * a failed Result.
 */
#include "lib/app/config.hpp"

#include <nlohmann/json.hpp>

#include "base/semver.hpp"
#include "base/url.hpp"
#include "lib/resources.hpp"

namespace corvel::app {
namespace {

using nlohmann::json;
using platform::fail;

constexpr std::string_view kEndpointPath = "/downloads/desktop/latest.json";

std::string site_origin_of(const std::string& endpoint) {
  if (!endpoint.ends_with(kEndpointPath)) return {};
  return endpoint.substr(0, endpoint.size() - kEndpointPath.size());
}

}  // namespace

platform::Result<Config> parse_config(std::string_view json_text) {
  try {
    const json doc = json::parse(json_text);
    const json& updater = doc.at("plugins").at("updater");
    Config config;
    config.product_name = doc.at("productName").get<std::string>();
    config.version = doc.at("version").get<std::string>();
    config.identifier = doc.at("identifier").get<std::string>();
    config.description = doc.at("description").get<std::string>();
    config.package_name = doc.at("packageName").get<std::string>();
    config.authors = doc.at("authors").get<std::vector<std::string>>();
    config.updater.endpoints = updater.at("endpoints").get<std::vector<std::string>>();
    config.updater.pubkey = updater.at("pubkey").get<std::string>();
    config.updater.install_mode = updater.at("windows").at("installMode").get<std::string>();
    config.updater.current_version = config.version;
    if (!base::parse_semver(config.version))
      return fail("version \"" + config.version + "\" is not a semantic version");
    // site_origin is taken from the first endpoint, so exactly one is required.
    if (config.updater.endpoints.size() != 1) return fail("expected exactly one update endpoint");
    config.site_origin = site_origin_of(config.updater.endpoints.front());
    auto origin = base::parse_url(config.site_origin);
    if (!origin) return fail("the update endpoint is not on an https origin");
    config.site_host = origin->hostname();
    return config;
  } catch (const json::exception& e) {
    return fail(std::string("built-in configuration: ") + e.what());
  }
}

platform::Result<Config> builtin_config() { return parse_config(resources::as_text(resources::app_json)); }

}  // namespace corvel::app
