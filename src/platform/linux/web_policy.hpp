// What the web view may do beyond showing pages: navigations and new-window requests go
// through the application's hooks, permission requests too, and downloads are tracked.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

// A link clicked with the middle button, or with ctrl or shift held, asks for a new window;
// WebKitGTK reports it as an ordinary navigation with those buttons and modifiers.
bool asks_for_new_window(WebKitNavigationType type, unsigned mouse_button, unsigned modifiers);

// Connects the view's policy, window-creation and permission signals to hooks.
void connect_web_policy(WebKitWebView* view, std::shared_ptr<const WebViewHooks> hooks);

}  // namespace corvel::platform::linux_shell
