// Host parsing for the URL parser: domains (with IDNA), IPv4, IPv6 and opaque hosts.
// Internal to src/base/url*.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvel::base::url_detail {

// The serialized host for the host text of a URL (IPv6 in brackets), or nothing when it is
// invalid. not_special selects the opaque-host rules of non-special schemes.
std::optional<std::string> parse_host(std::string_view input, bool not_special);

}  // namespace corvel::base::url_detail
