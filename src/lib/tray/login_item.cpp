#include "lib/tray/login_item.hpp"

#include <fstream>
#include <system_error>

namespace corvel::tray {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool write_marker(const fs::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << '1';
  return static_cast<bool>(out.flush());
}

// The registration as it stands now, or fallback when the service cannot say.
bool registered_or(app::App& app, bool fallback) {
  return app.shell().login_items().is_registered().value_or(fallback);
}

}  // namespace

bool initial_login_state(app::App& app) { return registered_or(app, false); }

void first_run_login_item(app::App& app, platform::MenuItem& login) {
  auto folder = app.shell().config_dir();
  if (!folder) return;
  const fs::path marker = *folder / kLoginMarker;
  if (path_exists(marker)) return;

  (void)app.shell().login_items().register_item();  // the mark below shows what happened
  (void)login.set_checked(registered_or(app, true));

  std::error_code error;
  fs::create_directories(*folder, error);
  if (error) return;  // no marker: the rule runs again next start
  (void)write_marker(marker);
}

void toggle_login_item(app::App& app, platform::MenuItem& login) {
  auto& items = app.shell().login_items();
  const bool target = !items.is_registered().value_or(false);
  // A failed change leaves the registration as it was; the re-read below shows it.
  (void)(target ? items.register_item() : items.unregister_item());
  (void)login.set_checked(registered_or(app, target));
}

}  // namespace corvel::tray
