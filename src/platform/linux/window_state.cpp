/*
 * Keeps each window's geometry, keyed by window label, in a JSON object whose entries hold width,
 * height, an optional x/y pair and three flags. Loading goes g_file_get_contents then
 * parse_window_states, which drops any entry read_entry rejects rather than failing the whole
 * file. Saving goes format_window_states then g_file_set_contents. restorable copies from a loaded
 * entry only the kinds enabled in WindowStateSettings and leaves the rest at WindowGeometry's
 * defaults.
 */
#include "platform/linux/window_state.hpp"

#include <glib.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "platform/linux/glib_ptr.hpp"

namespace corvel::platform::linux_shell {
namespace {

using nlohmann::json;

// Far beyond any real screen, small enough that sums of them cannot overflow an int.
constexpr int kLimit = 1 << 20;

// Accepts only JSON integers; floats such as 800.0 and strings give nothing. The value is checked
// against low and kLimit as a 64-bit number before it is narrowed to int.
std::optional<int> read_int(const json& object, const char* key, int low) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  const auto value = found->get<std::int64_t>();
  if (value < low || value > kLimit) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<bool> read_bool(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

// A whole entry or nothing: half of a foreign entry is no better than none.
std::optional<WindowGeometry> read_entry(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  WindowGeometry geometry;
  // Both sizes must be at least 1, so a zero or missing width or height rejects the whole entry.
  auto width = read_int(entry, "width", 1);
  auto height = read_int(entry, "height", 1);
  if (!width || !height) return std::nullopt;
  geometry.width = *width;
  geometry.height = *height;
  const bool has_x = entry.contains("x");
  const bool has_y = entry.contains("y");
  // The position is all or nothing. x without y, or y without x, rejects the entry, while neither
  // leaves both unset. Coordinates may be negative down to -kLimit.
  if (has_x || has_y) {
    geometry.x = read_int(entry, "x", -kLimit);
    geometry.y = read_int(entry, "y", -kLimit);
    if (!geometry.x || !geometry.y) return std::nullopt;
  }
  for (auto [key, field] :
       {std::pair{"maximized", &geometry.maximized}, std::pair{"decorated", &geometry.decorated},
        std::pair{"fullscreen", &geometry.fullscreen}}) {
    // An absent flag keeps the WindowGeometry default (decorated true, the others false). A
    // present flag of any type but boolean rejects the entry.
    if (!entry.contains(key)) continue;
    auto value = read_bool(entry, key);
    if (!value) return std::nullopt;
    *field = *value;
  }
  return geometry;
}

}  // namespace

WindowStates parse_window_states(std::string_view text) {
  WindowStates states;
  // With exceptions off, malformed text parses to a discarded value, which is not an object, so
  // the empty map is returned.
  const auto document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return states;
  for (const auto& [label, entry] : document.items()) {
    if (auto geometry = read_entry(entry)) states.emplace(label, *geometry);
  }
  return states;
}

std::string format_window_states(const WindowStates& states, const WindowStateSettings& kinds) {
  json document = json::object();
  for (const auto& [label, geometry] : states) {
    json entry = json::object();
    // The size is always written: an entry is only read back whole.
    entry["width"] = geometry.width;
    entry["height"] = geometry.height;
    // A position is written only when both coordinates are known, which matches read_entry's rule
    // that x and y come together.
    if (kinds.position && geometry.x && geometry.y) {
      entry["x"] = *geometry.x;
      entry["y"] = *geometry.y;
    }
    if (kinds.maximized) entry["maximized"] = geometry.maximized;
    if (kinds.decorations) entry["decorated"] = geometry.decorated;
    if (kinds.fullscreen) entry["fullscreen"] = geometry.fullscreen;
    document[label] = std::move(entry);
  }
  return document.dump(2) + "\n";
}

std::optional<WindowGeometry> restorable(const WindowStates& states, std::string_view label,
                                         const WindowStateSettings& kinds) {
  const auto found = states.find(label);
  if (found == states.end()) return std::nullopt;
  WindowGeometry saved = found->second;
  // kept starts from the defaults, so a disabled kind comes back unset. For example, with size off
  // the result has width 0 and height 0.
  WindowGeometry kept;
  if (kinds.size) {
    kept.width = saved.width;
    kept.height = saved.height;
  }
  if (kinds.position) {
    kept.x = saved.x;
    kept.y = saved.y;
  }
  if (kinds.maximized) kept.maximized = saved.maximized;
  if (kinds.decorations) kept.decorated = saved.decorated;
  if (kinds.fullscreen) kept.fullscreen = saved.fullscreen;
  return kept;
}

WindowStates load_window_states(const std::filesystem::path& file) {
  char* contents = nullptr;
  gsize length = 0;
  // The GError argument is null, so the cause of a failed read is discarded and the caller just
  // sees no entries.
  if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) return {};
  GCharPtr owned(contents);
  // The view is bounded by length, not by a terminator, so the parser sees exactly the bytes that
  // were read.
  return parse_window_states(std::string_view(contents, length));
}

Status save_window_states(const std::filesystem::path& file, const WindowStates& states,
                          const WindowStateSettings& kinds) {
  const std::string text = format_window_states(states, kinds);
  GError* raw = nullptr;
  // g_file_set_contents writes a temporary file beside it and renames it into place.
  if (g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), &raw))
    return {};
  GErrorPtr error(raw);
  return fail(error_text(error.get(), "cannot write the window state"));
}

}  // namespace corvel::platform::linux_shell
