// What the user is told about a check, by outcome and trigger, and about a failed install.
#pragma once

#include <optional>
#include <string>

#include "lib/updates/check.hpp"

namespace corvel::updates {

// The notice a finished check raises, if any. `current` is the running version.
std::optional<platform::Notification> check_notice(const platform::Result<CheckOutcome>& outcome,
                                                   bool manual, const std::string& current);

platform::Notification install_failed_notice(const std::string& site_host);

}  // namespace corvel::updates
