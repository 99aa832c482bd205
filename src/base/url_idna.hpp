// Domain to ASCII for the URL host parser: UTS #46 processing (non-transitional, no hyphen or
// DNS-length checks, bidi and joiner checks) through libidn2. Internal to src/base/url*.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvel::base::url_detail {

// The ASCII form of a percent-decoded domain, or nothing when it is invalid or when it holds
// text that libidn2 cannot convert exactly as browsers do (such domains are refused rather
// than risk a host that differs from the browser's).
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace corvel::base::url_detail
