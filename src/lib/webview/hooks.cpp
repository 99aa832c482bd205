#include "lib/webview/hooks.hpp"

#include "lib/webview/downloads.hpp"
#include "lib/webview/navigation.hpp"

namespace corvel::webview {

platform::WebViewHooks make_webview_hooks(app::App& app) {
  return {
      .navigate = [&app](const std::string& url) { return on_navigate(app, url); },
      .new_window = [&app](const std::string& url) { on_new_window(app, url); },
      .permission = [&config = app.config()](platform::PermissionKind kind,
                                             const std::string& page_url) {
        return on_permission(config, kind, page_url);
      },
      .download_requested = [&app](const std::string& url, const std::filesystem::path& proposed) {
        return on_download_requested(app, url, proposed);
      },
      .download_finished = [&app](const std::string&, const std::optional<std::filesystem::path>& path,
                                  bool success) { on_download_finished(app, path, success); },
  };
}

}  // namespace corvel::webview
