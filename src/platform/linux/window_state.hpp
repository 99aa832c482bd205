// The window-state file: each window's size, position, maximized, decorations and full-screen
// state by label, kept between runs. Visibility is never kept.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

struct WindowGeometry {
  int width = 0;  // the normal (not maximized, not full-screen) size
  int height = 0;
  std::optional<int> x;  // the normal position of the frame, when known
  std::optional<int> y;
  bool maximized = false;
  bool decorated = true;
  bool fullscreen = false;
};

using WindowStates = std::map<std::string, WindowGeometry, std::less<>>;

// Reads the file's text. Anything that is not this store's layout (not JSON, another program's
// file, values of the wrong type or out of range) yields no entry: a bad file is ignored.
WindowStates parse_window_states(std::string_view text);

// The file's text, keeping only the kinds the settings name.
std::string format_window_states(const WindowStates& states, const WindowStateSettings& kinds);

// The entry for label with only the kinds the settings name (the rest left at their defaults).
std::optional<WindowGeometry> restorable(const WindowStates& states, std::string_view label,
                                         const WindowStateSettings& kinds);

// Missing or unreadable files give no entries.
WindowStates load_window_states(const std::filesystem::path& file);
// Written to a temporary file and renamed over the old one, so a crash leaves either file whole.
Status save_window_states(const std::filesystem::path& file, const WindowStates& states,
                          const WindowStateSettings& kinds);

}  // namespace corvel::platform::linux_shell
