// The tray icon as a StatusNotifierItem with a com.canonical.dbusmenu menu, exported over
// GDBus. The desktop's tray host (a StatusNotifierWatcher on the session bus) shows it; a left
// click arrives as Activate and the host draws the menu itself.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

// Menu entries and menus (main thread). An entry belongs to at most one menu. The entry's
// setters may be called from any thread: they run on the main thread and the caller waits.
Result<MenuItemPtr> create_menu_entry(const MenuEntrySpec& spec);
Result<MenuPtr> create_menu(const std::vector<MenuItemPtr>& entries);

// The tray icon (main thread). spec.menu must come from create_menu. connection is the
// session bus, or null when there is none: the tray is then created but never shown.
// spec.on_click and spec.on_menu are called on the main thread; the tray keeps the
// connection referenced until it is destroyed (destroy it on the main thread).
Result<std::unique_ptr<TrayIcon>> create_sni_tray(GDBusConnection* connection, TraySpec spec);

}  // namespace corvel::platform::linux_shell
