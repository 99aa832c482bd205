// The access check on arbitrary calls, against the rules built into the program. The input is
// a flags byte followed by the command, window label, frame address, location.origin and
// self.origin, separated by newlines. Admission is compared with a plain reading of the rules:
// the six commands, the window "main", and own content or a frame whose own origin is the site
// origin or the development server's.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/url.hpp"
#include "corvel/build_settings.hpp"
#include "lib/commands/access.hpp"
#include "lib/commands/names.hpp"

namespace {

using namespace corvel;

std::string_view next_field(std::string_view& rest) {
  const auto end = rest.find('\n');
  const auto field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return field;
}

std::string origin_of(std::string_view url) {
  const auto parsed = base::parse_url(url);
  return parsed ? parsed->origin() : "null";
}

// Patterns name an address's own scheme; a blob: address carries another's origin inside it.
bool web_address(std::string_view url) {
  const auto parsed = base::parse_url(url);
  return parsed && (parsed->scheme == "https" || parsed->scheme == "http");
}

bool expected_admission(std::string_view command, std::string_view window,
                        const platform::CallerContext& caller) {
  if (!commands::find_command(command) || window != "main") return false;
  if (caller.own_content) return true;
  static const std::array<std::string, 2> origins = {origin_of(build::kSiteOrigin),
                                                     origin_of("http://localhost:5173/")};
  const auto origin = origin_of(caller.href);
  if (!web_address(caller.href) || origin == "null" || caller.url_origin != origin ||
      caller.self_origin != origin)
    return false;
  return origin == origins[0] || origin == origins[1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto rules = commands::builtin_access_rules();
  if (!rules) std::abort();
  if (size == 0) return 0;

  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string command(next_field(rest));
  const std::string window(next_field(rest));
  platform::CallerContext caller;
  caller.own_content = (data[0] & 1) != 0;
  caller.href = next_field(rest);
  // Mostly a frame that owns its address's origin, the case the origin matching decides.
  if (data[0] & 2) {
    caller.url_origin = next_field(rest);
    caller.self_origin = next_field(rest);
  } else {
    caller.url_origin = caller.self_origin = origin_of(caller.href);
  }

  const auto admitted = commands::check_access(*rules, command, window, caller);
  if (admitted.has_value() != expected_admission(command, window, caller)) std::abort();
  if (!admitted && admitted.error() != "Command " + command + " not allowed by ACL") std::abort();
  return 0;
}
