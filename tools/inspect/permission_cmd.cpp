/*
 * Asks the webview's permission handler, using the built-in app configuration, whether an origin's
 * request for a permission of the named kind is granted; any answer other than Grant is reported
 * as "default".
 */
#include <map>

#include "lib/app/config.hpp"
#include "lib/webview/navigation.hpp"
#include "subcommands.hpp"

namespace corvel::inspect {

json permission(const json& input) {
  using platform::PermissionKind;
  static const std::map<std::string, PermissionKind> kinds = {
      {"microphone", PermissionKind::Microphone},   {"camera", PermissionKind::Camera},
      {"geolocation", PermissionKind::Geolocation}, {"notifications", PermissionKind::Notifications},
      {"clipboard-read", PermissionKind::ClipboardRead}, {"other", PermissionKind::Other},
  };
  // Kinds outside the table are refused before the configuration is loaded.
  auto kind = kinds.find(input.at("kind").get<std::string>());
  if (kind == kinds.end()) return {{"error", "unknown permission kind"}};
  auto config = app::builtin_config();
  if (!config) return {{"error", config.error()}};
  auto answer = webview::on_permission(*config, kind->second, input.at("origin").get<std::string>());
  return {{"answer", answer == platform::PermissionAnswer::Grant ? "grant" : "default"}};
}

}  // namespace corvel::inspect
