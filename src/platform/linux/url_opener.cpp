/*
 * Opens a URL in the desktop's default application for it through
 * g_app_info_launch_default_for_uri; on failure the status carries text built by error_text from
 * the GError and a fallback message.
 */
#include "platform/linux/url_opener.hpp"

#include <gio/gio.h>

#include "platform/linux/glib_ptr.hpp"

namespace corvel::platform::linux_shell {
namespace {

class GioUrlOpener final : public UrlOpener {
 public:
  Status open(const std::string& url) override {
    GError* raw = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) return {};
    GErrorPtr error(raw);
    return fail(error_text(error.get(), "no application handles this address"));
  }
};

}  // namespace

std::unique_ptr<UrlOpener> create_gio_url_opener() {
  return std::make_unique<GioUrlOpener>();
}

}  // namespace corvel::platform::linux_shell
