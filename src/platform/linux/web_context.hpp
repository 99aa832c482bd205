// The web view's context: data kept per user under the application id, the development
// certificate pinned for the site host, the program's own content on its own scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

struct WebContextSettings {
  std::string app_id;
  std::string site_host;
  std::string_view dev_cert_pem;  // empty: trust only the system's certificate authorities
};

// A new context (the caller owns the reference). Fails when the development certificate
// cannot be read: a dev build that silently trusted nothing would only look broken.
Result<WebKitWebContext*> create_web_context(const WebContextSettings& settings);

// The own-content address of a built-in page, e.g. "corvel://localhost/index.html".
std::string own_content_url(std::string_view path);

}  // namespace corvel::platform::linux_shell
