#include "lib/updates/install.hpp"

#include "lib/app/app.hpp"
#include "lib/updates/notices.hpp"
#include "lib/updates/updates.hpp"

namespace corvel::updates {

bool install_update(app::App& app) {
  auto pending = app.updates().take();
  if (!pending) return false;

  auto installed = app.shell().update_service().install(pending->update, std::move(pending->bytes));
  if (installed) {
    app.shell().restart();
    return true;
  }
  // The update is forgotten; the tray item keeps its text so the user sees what was offered.
  pending.reset();
  (void)app.shell().notifier().show(install_failed_notice(app.config().site_host));
  return false;
}

}  // namespace corvel::updates
