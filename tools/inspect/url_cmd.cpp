// corvel-inspect url: the parsed components of a URL, spelled as a browser's URL object does.
// The input is the URL text, or [text, base] to resolve the text against a base URL.
#include "base/url.hpp"
#include "subcommands.hpp"

namespace corvel::inspect {
namespace {

json components(const base::Url& url) {
  return {
      {"href", url.href()},
      {"protocol", url.protocol()},
      {"username", url.username},
      {"password", url.password},
      {"host", url.host_and_port()},
      {"hostname", url.hostname()},
      {"port", url.port ? std::to_string(*url.port) : ""},
      {"pathname", url.pathname()},
      {"search", url.search()},
      {"hash", url.hash()},
      {"origin", url.origin()},
  };
}

}  // namespace

json url(const json& input) {
  if (input.is_string()) {
    const auto parsed = base::parse_url(input.get_ref<const std::string&>());
    if (!parsed) return {{"error", "url: not a valid URL"}};
    return components(*parsed);
  }
  if (input.is_array() && input.size() == 2 && input[0].is_string() && input[1].is_string()) {
    const auto base = base::parse_url(input[1].get_ref<const std::string&>());
    if (!base) return {{"error", "url: the base is not a valid URL"}};
    const auto parsed = base::parse_url(input[0].get_ref<const std::string&>(), &*base);
    if (!parsed) return {{"error", "url: not a valid URL against the base"}};
    return components(*parsed);
  }
  return {{"error", "url: the input must be a JSON string or [url, base]"}};
}

}  // namespace corvel::inspect
