#include "lib/updates/check.hpp"

#include <chrono>

#include "corvel/build_settings.hpp"
#include "lib/app/app.hpp"
#include "lib/updates/notices.hpp"
#include "lib/updates/updates.hpp"

namespace corvel::updates {
namespace {

constexpr std::chrono::seconds kCheckInterval{21'600};

// The user sees the new version named in the tray before the notice; failures are dropped.
void offer_install(Updates& updates, const std::string& version) {
  (void)updates.install_item().set_text("Restart to update to " + version);
  (void)updates.install_item().set_enabled(true);
}

}  // namespace

platform::Result<CheckOutcome> check_and_download(app::App& app) {
  auto& updates = app.updates();
  if (auto version = updates.pending_version()) return Ready{std::move(*version)};

  auto checker = app.shell().update_service().create_checker();
  if (!checker) return platform::fail(checker.error());

  // Causes are dropped: the user can only act on "try again".
  auto found = (*checker)->check();
  if (!found) return platform::fail(kCheckFailedText);
  if (!*found) return UpToDate{};

  auto package = (*checker)->download(**found);
  if (!package) return platform::fail(kCheckFailedText);

  const std::string version = (*found)->version;
  offer_install(updates, version);
  updates.store(PendingUpdate{std::move(**found), std::move(*package)});
  return Downloaded{version};
}

void run_check(app::App& app, bool manual) {
  const auto outcome = check_and_download(app);
  if (auto notice = check_notice(outcome, manual, current_version_text(app))) {
    (void)app.shell().notifier().show(*notice);
  }
}

void background_checks(app::App& app, std::stop_token stop) {
  auto& clock = app.shell().clock();
  if (!clock.sleep_for(std::chrono::seconds(build::kFirstCheckDelaySeconds), stop)) return;
  while (!stop.stop_requested()) {
    run_check(app, false);
    if (!clock.sleep_for(kCheckInterval, stop)) return;
  }
}

}  // namespace corvel::updates
