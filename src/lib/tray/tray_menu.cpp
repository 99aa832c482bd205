#include "lib/tray/tray_menu.hpp"

#include "base/png.hpp"
#include "lib/app/main_window.hpp"
#include "lib/resources.hpp"
#include "lib/tray/login_item.hpp"
#include "lib/updates/check.hpp"
#include "lib/updates/install.hpp"

namespace corvel::tray {
namespace {

using platform::MenuEntryKind;
using platform::MenuEntrySpec;

std::vector<MenuEntrySpec> menu_entries(bool login_checked) {
  return {
      {MenuEntryKind::Item, "open", "Open Corvel", true, false},
      {MenuEntryKind::Separator, "", "", true, false},
      {MenuEntryKind::Check, "login", "Open at login", true, login_checked},
      {MenuEntryKind::Item, "check", "Check for updates", true, false},
      {MenuEntryKind::Item, "install", "Restart to update", false, false},
      {MenuEntryKind::Separator, "", "", true, false},
      {MenuEntryKind::Item, "quit", "Quit Corvel", true, false},
  };
}

}  // namespace

platform::Result<TrayMenu> build_tray_menu(app::App& app) {
  TrayMenu tray;
  std::vector<platform::MenuItemPtr> entries;
  for (const auto& spec : menu_entries(initial_login_state(app))) {
    auto entry = app.shell().create_menu_entry(spec);
    if (!entry) return std::unexpected(entry.error());
    if (spec.id == "login") tray.login = *entry;
    if (spec.id == "install") tray.install = *entry;
    entries.push_back(std::move(*entry));
  }
  auto menu = app.shell().create_menu(entries);
  if (!menu) return std::unexpected(menu.error());
  tray.menu = std::move(*menu);
  return tray;
}

platform::Status create_tray_icon(app::App& app, const TrayMenu& menu) {
  auto image = base::decode_png(resources::tray_png);
  if (!image) return std::unexpected("tray image: " + image.error());
  return app.shell().create_tray({
      .id = kTrayId,
      .image = std::move(*image),
      .tooltip = "Corvel",
      .menu = menu.menu,
      .menu_on_left_click = false,
      .on_click = [&app](const platform::TrayEvent& event) { on_tray_click(app, event); },
      .on_menu = [&app, login = menu.login](const std::string& id) { on_menu(app, *login, id); },
  });
}

void on_tray_click(app::App& app, const platform::TrayEvent& event) {
  const bool left_release = event.kind == platform::TrayEvent::Kind::Click &&
                            event.button == platform::MouseButton::Left &&
                            event.state == platform::ButtonState::Up;
  if (left_release) app::show_main_window(app);
}

void on_menu(app::App& app, platform::MenuItem& login, const std::string& id) {
  if (id == "open") {
    app::show_main_window(app);
  } else if (id == "login") {
    toggle_login_item(app, login);
  } else if (id == "check") {
    app.shell().spawn([&app](std::stop_token) { updates::run_check(app, true); });
  } else if (id == "install") {
    updates::install_update(app);
  } else if (id == "quit") {
    app.shell().exit(0);
  }
}

}  // namespace corvel::tray
