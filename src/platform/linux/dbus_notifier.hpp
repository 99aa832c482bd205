// Desktop notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

// connection may be null (no session bus): every show() then fails. desktop_entry is the
// desktop file id (the application id) given to the server as a hint. show() may be called
// from any thread; it waits a bounded time for the server's answer.
std::unique_ptr<Notifier> create_dbus_notifier(GDBusConnection* connection, std::string app_name,
                                               std::string desktop_entry);

// The same with the bound on each wait for the server given.
std::unique_ptr<Notifier> create_dbus_notifier(GDBusConnection* connection, std::string app_name,
                                               std::string desktop_entry,
                                               std::chrono::milliseconds timeout);

}  // namespace corvel::platform::linux_shell
