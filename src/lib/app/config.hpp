// The built-in configuration, compiled in from config/app.json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::app {

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
  std::vector<std::string> authors;
  std::string site_origin;  // e.g. "https://corvel.example"
  std::string site_host;    // the origin's host name
  platform::UpdaterSettings updater;
};

// Parses a configuration document; fails on a missing member or a version that is not a
// semantic version.
platform::Result<Config> parse_config(std::string_view json_text);

// The configuration this program was built with.
platform::Result<Config> builtin_config();

}  // namespace corvel::app
