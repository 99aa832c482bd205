// The main window's web-view hooks, bound to the application.
#pragma once

#include "lib/app/app.hpp"
#include "platform/ports.hpp"

namespace corvel::webview {

platform::WebViewHooks make_webview_hooks(app::App& app);

}  // namespace corvel::webview
