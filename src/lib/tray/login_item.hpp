// Start at login: the "Open at login" check state, the first-run registration guarded by the
// marker file, and the tray item's toggle.
#pragma once

#include "lib/app/app.hpp"
#include "platform/ports.hpp"

namespace corvel::tray {

inline constexpr char kLoginMarker[] = "login-item-set";

// Whether the login item is registered; unchecked when the question fails.
bool initial_login_state(app::App& app);

// Registers the login item once per user, then writes the marker. Never fails.
void first_run_login_item(app::App& app, platform::MenuItem& login);

void toggle_login_item(app::App& app, platform::MenuItem& login);

}  // namespace corvel::tray
