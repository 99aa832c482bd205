// What the web view may do beyond showing pages: mail and phone links and new windows go to
// the system; microphone and camera are granted to the site without a prompt.
#pragma once

#include <optional>
#include <string>

#include "lib/app/app.hpp"
#include "platform/ports.hpp"

namespace corvel::webview {

// What a hook decided: whether the web view goes on, and what to hand to the system.
struct HookDecision {
  bool allow = true;
  std::optional<std::string> open_external;  // the serialized address
};

// The serialized address when its scheme is one the system may be given; nothing otherwise.
std::optional<std::string> external_address(const std::string& url);
HookDecision navigation_decision(const std::string& url);
HookDecision new_window_decision(const std::string& url);

// Hands http, https, mailto and tel addresses to the system's handler; drops the rest.
void open_external(app::App& app, const std::string& url);

// True lets the navigation go on; mail and phone links are handed on and cancelled.
bool on_navigate(app::App& app, const std::string& url);

// The program never opens a second window: the address goes to the system instead.
void on_new_window(app::App& app, const std::string& url);

platform::PermissionAnswer on_permission(const app::Config& config, platform::PermissionKind kind,
                                         const std::string& page_url);

}  // namespace corvel::webview
