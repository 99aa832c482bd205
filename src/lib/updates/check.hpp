// Checking for, downloading and announcing updates; the background schedule.
#pragma once

#include <stop_token>
#include <string>
#include <variant>

#include "platform/ports.hpp"

namespace corvel::app {
class App;
}

namespace corvel::updates {

struct UpToDate {};
struct Downloaded {
  std::string version;
};
struct Ready {
  std::string version;
};
using CheckOutcome = std::variant<UpToDate, Downloaded, Ready>;

inline constexpr char kCheckFailedText[] =
    "Couldn't reach Corvel. Check your connection and try again.";

platform::Result<CheckOutcome> check_and_download(app::App& app);
// Runs a check and raises the notice its outcome and trigger call for.
void run_check(app::App& app, bool manual);
// Never returns until stopped: the first check after the first delay, then one every six hours.
void background_checks(app::App& app, std::stop_token stop);

}  // namespace corvel::updates
