// The unread badge on the window icon: the stand-in for a taskbar overlay, since X11
// taskbars draw the window's own icon (_NET_WM_ICON).
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

// icon with badge drawn over its bottom-right corner, scaled to half the icon's side.
Result<RgbaImage> compose_badge(const RgbaImage& icon, const RgbaImage& badge);

// Sets the window's icons (several sizes) to the application icon, with the badge when given.
Status set_window_icon(GtkWindow* window, const std::optional<RgbaImage>& badge);

}  // namespace corvel::platform::linux_shell
