#include "lib/app/main_window.hpp"

#include <algorithm>

#include "base/url.hpp"
#include "lib/webview/hooks.hpp"

namespace corvel::app {

platform::Result<std::string> site_address(const Config& config) {
  // Plain concatenation: an origin that ended in a slash would show as a doubled slash.
  auto url = base::parse_url(config.site_origin + "/?source=app");
  if (!url) return platform::fail("CORVEL_URL is a URL");
  return url->href();
}

bool is_hidden_start(const std::vector<std::string>& args) {
  return std::ranges::find(args, std::string_view("--hidden")) != args.end();
}

platform::WindowSettings main_window_settings(std::string url, bool hidden) {
  return {.label = kMainWindow,
          .url = std::move(url),
          .title = "Corvel",
          .width = 1280,
          .height = 820,
          .min_width = 880,
          .min_height = 560,
          .visible = !hidden};
}

platform::Status create_main_window(App& app, bool hidden) {
  auto url = site_address(app.config());
  if (!url) return std::unexpected(url.error());
  return app.shell().create_window(main_window_settings(*url, hidden),
                                   webview::make_webview_hooks(app));
}

void show_main_window(App& app) {
  platform::Window* window = app.shell().find_window(kMainWindow);
  if (!window) return;
  // Each step is worth trying even when the one before it failed.
  (void)window->unminimise();
  (void)window->show();
  (void)window->focus();
}

void close_rule(platform::Window& window, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEvent::Kind::CloseRequested) return;
  if (window.label() != kMainWindow) return;
  event.refuse_close = true;
  (void)window.hide();  // a failed hide leaves the window open; nothing else to do
}

}  // namespace corvel::app
