// The unread indicator: the count in the tray tooltip and as a badge on the main window.
#pragma once

#include <cstdint>
#include <string>

#include "lib/app/app.hpp"

namespace corvel::tray {

std::string unread_tooltip(std::uint32_t count);

// Sets the tooltip and the badge for count; both steps run on every call, failures dropped.
void apply_unread_count(app::App& app, std::uint32_t count);

}  // namespace corvel::tray
