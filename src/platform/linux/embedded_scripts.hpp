// The bridge's scripts, compiled in from the .js files of this folder.
#pragma once

#include <span>

namespace corvel::resources {
extern const std::span<const unsigned char> bridge_page_js;
extern const std::span<const unsigned char> bridge_world_js;
}  // namespace corvel::resources
