// The tray icon, its seven-entry menu and the handlers for clicks and menu choices.
#pragma once

#include <string>

#include "lib/app/app.hpp"
#include "platform/ports.hpp"

namespace corvel::tray {

inline constexpr char kTrayId[] = "main";

struct TrayMenu {
  platform::MenuPtr menu;
  platform::MenuItemPtr login;    // owned by the menu handler afterwards
  platform::MenuItemPtr install;  // placed in the shared update state
};

// Creates the entries (the login check state read from the login-item service) and the menu.
platform::Result<TrayMenu> build_tray_menu(app::App& app);

// Decodes the tray image and creates the tray icon "main" with the menu and both handlers.
platform::Status create_tray_icon(app::App& app, const TrayMenu& menu);

void on_tray_click(app::App& app, const platform::TrayEvent& event);
void on_menu(app::App& app, platform::MenuItem& login, const std::string& id);

}  // namespace corvel::tray
