// corvel-inspect url: the parsed components of a URL, spelled as a browser's URL object does.
#include "base/url.hpp"
#include "subcommands.hpp"

namespace corvel::inspect {

json url(const json& input) {
  if (!input.is_string()) return {{"error", "url: the input must be a JSON string"}};
  const auto parsed = base::parse_url(input.get_ref<const std::string&>());
  if (!parsed) return {{"error", "url: not a valid URL"}};
  return {
      {"href", parsed->href()},
      {"protocol", parsed->protocol()},
      {"username", parsed->username},
      {"password", parsed->password},
      {"host", parsed->host_and_port()},
      {"hostname", parsed->hostname()},
      {"port", parsed->port ? std::to_string(*parsed->port) : ""},
      {"pathname", parsed->pathname()},
      {"search", parsed->search()},
      {"hash", parsed->hash()},
      {"origin", parsed->origin()},
  };
}

}  // namespace corvel::inspect
