// Resources compiled into the program (generated from config/, offline/ and icons/).
#pragma once

#include <span>
#include <string_view>

namespace corvel::resources {
extern const std::span<const unsigned char> app_json;    // built-in configuration
extern const std::span<const unsigned char> acl_json;    // access rules for the site
extern const std::span<const unsigned char> index_html;  // the placeholder page, "/index.html"
extern const std::span<const unsigned char> tray_png;    // 64x64 tray image
extern const std::span<const unsigned char> badge_png;   // 32x32 unread badge
extern const std::span<const unsigned char> icon_png;    // 128x128 application icon
extern const std::span<const unsigned char> dev_cert_pem;  // empty in a release build

inline std::string_view as_text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace corvel::resources
