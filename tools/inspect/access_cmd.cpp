// corvel-inspect access: whether the built-in access rules admit a call.
// In: {"command","window","url"} or {"command","window","own":true}.
// Out: {"admitted":true} or {"admitted":false,"error":text}.
#include "base/url.hpp"
#include "lib/commands/access.hpp"
#include "subcommands.hpp"

namespace corvel::inspect {
namespace {

// A frame that owns its address's origin, as a page loaded at url is.
platform::CallerContext caller_at(const json& input) {
  platform::CallerContext caller;
  if (input.value("own", false)) {
    caller.own_content = true;
    return caller;
  }
  caller.href = input.at("url").get<std::string>();
  if (const auto url = base::parse_url(caller.href)) {
    caller.url_origin = url->origin();
    caller.self_origin = caller.url_origin;
  }
  return caller;
}

}  // namespace

json access(const json& input) {
  static const auto rules = commands::builtin_access_rules();
  if (!rules) return {{"error", rules.error()}};
  const auto admitted =
      commands::check_access(*rules, input.at("command").get<std::string>(),
                             input.at("window").get<std::string>(), caller_at(input));
  if (admitted) return {{"admitted", true}};
  return {{"admitted", false}, {"error", admitted.error()}};
}

}  // namespace corvel::inspect
