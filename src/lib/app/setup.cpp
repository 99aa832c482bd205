/*
 * Builds the tray menu, registers the updates state on the menu's install entry, then creates the
 * tray icon and the main window, returning the first failure. Only after all of these succeed does
 * it start the login item and the background update task.
 */
#include "lib/app/setup.hpp"

#include "lib/app/main_window.hpp"
#include "lib/tray/login_item.hpp"
#include "lib/tray/tray_menu.hpp"
#include "lib/updates/check.hpp"
#include "lib/updates/updates.hpp"

namespace corvel::app {

platform::Status setup(App& app) {
  const bool hidden = is_hidden_start(app.args());

  auto menu = tray::build_tray_menu(app);
  if (!menu) return std::unexpected(menu.error());
  app.manage(std::make_unique<updates::Updates>(menu->install));
  if (auto tray = tray::create_tray_icon(app, *menu); !tray) return tray;

  if (auto window = create_main_window(app, hidden); !window) return window;

  tray::first_run_login_item(app, *menu->login);  // never fails the start
  app.shell().spawn([&app](std::stop_token stop) { updates::background_checks(app, stop); });
  return {};
}

}  // namespace corvel::app
