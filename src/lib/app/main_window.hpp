// The main window: its address and settings, bringing it back, and the close rule.
#pragma once

#include <string>
#include <vector>

#include "lib/app/app.hpp"
#include "platform/ports.hpp"

namespace corvel::app {

inline constexpr char kMainWindow[] = "main";

// The site origin followed by "/?source=app", parsed; fails with "CORVEL_URL is a URL".
platform::Result<std::string> site_address(const Config& config);

// True when an argument (program path included) is exactly "--hidden".
bool is_hidden_start(const std::vector<std::string>& args);

platform::WindowSettings main_window_settings(std::string url, bool hidden);

// Creates the window labelled "main" on the site address with the web-view hooks.
platform::Status create_main_window(App& app, bool hidden);

// Unminimises, shows and focuses the main window, ignoring each step's failure.
void show_main_window(App& app);

// The window-event hook: a close request of the main window hides it instead.
void close_rule(platform::Window& window, platform::WindowEvent& event);

}  // namespace corvel::app
