#include "lib/webview/navigation.hpp"

#include <initializer_list>
#include <string_view>

#include "base/url.hpp"

namespace corvel::webview {
namespace {

// The parser lower-cases schemes, so these tests match any letter case the page used.
bool scheme_in(const base::Url& url, std::initializer_list<std::string_view> schemes) {
  for (auto scheme : schemes)
    if (url.scheme == scheme) return true;
  return false;
}

void hand_on(app::App& app, const HookDecision& decision) {
  if (!decision.open_external) return;
  (void)app.shell().url_opener().open(*decision.open_external);  // no handler: nothing to say
}

}  // namespace

std::optional<std::string> external_address(const std::string& url) {
  auto parsed = base::parse_url(url);
  if (!parsed || !scheme_in(*parsed, {"http", "https", "mailto", "tel"})) return std::nullopt;
  return parsed->href();
}

HookDecision navigation_decision(const std::string& url) {
  auto parsed = base::parse_url(url);
  if (!parsed || !scheme_in(*parsed, {"mailto", "tel"})) return {};
  return {.allow = false, .open_external = external_address(url)};
}

HookDecision new_window_decision(const std::string& url) {
  return {.allow = false, .open_external = external_address(url)};
}

void open_external(app::App& app, const std::string& url) {
  hand_on(app, {.allow = true, .open_external = external_address(url)});
}

bool on_navigate(app::App& app, const std::string& url) {
  auto decision = navigation_decision(url);
  hand_on(app, decision);
  return decision.allow;
}

void on_new_window(app::App& app, const std::string& url) { hand_on(app, new_window_decision(url)); }

platform::PermissionAnswer on_permission(const app::Config& config, platform::PermissionKind kind,
                                         const std::string& page_url) {
  using platform::PermissionAnswer;
  using platform::PermissionKind;
  if (kind != PermissionKind::Microphone && kind != PermissionKind::Camera)
    return PermissionAnswer::Default;
  auto page = base::parse_url(page_url);
  auto site = base::parse_url(config.site_origin);
  const bool from_site = page && site && page->origin() == site->origin();
  return from_site ? PermissionAnswer::Grant : PermissionAnswer::Default;
}

}  // namespace corvel::webview
