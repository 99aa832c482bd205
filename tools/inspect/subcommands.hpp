// corvel-inspect: evaluates the program's decision functions on JSON lines.
// Each subcommand maps one parsed input line to one JSON answer line.
#pragma once

#include <nlohmann/json.hpp>

namespace corvel::inspect {
using json = nlohmann::json;

json url(const json& input);
json semver(const json& input);
json download_name(const json& input);
json navigation(const json& input);
json permission(const json& input);
json tooltip(const json& input);
json access(const json& input);
json invoke(const json& input);
json check(const json& input);
}  // namespace corvel::inspect
