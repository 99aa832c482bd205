#include "lib/tray/unread.hpp"

#include "base/png.hpp"
#include "lib/app/main_window.hpp"
#include "lib/resources.hpp"
#include "lib/tray/tray_menu.hpp"

namespace corvel::tray {

std::string unread_tooltip(std::uint32_t count) {
  if (count == 0) return "Corvel";
  return "Corvel \u00b7 " + std::to_string(count) + " unread";
}

void apply_unread_count(app::App& app, std::uint32_t count) {
  if (auto* tray = app.shell().find_tray(kTrayId)) (void)tray->set_tooltip(unread_tooltip(count));

  auto* window = app.shell().find_window(app::kMainWindow);
  if (!window) return;
  std::optional<platform::RgbaImage> badge;
  if (count != 0) {
    // An undecodable badge removes the overlay rather than leaving a stale one.
    if (auto image = base::decode_png(resources::badge_png)) badge = std::move(*image);
  }
  (void)window->set_overlay_icon(badge);
}

}  // namespace corvel::tray
