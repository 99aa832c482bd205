#include "platform/linux/web_context.hpp"

#include <unistd.h>

#include "lib/resources.hpp"
#include "platform/linux/bridge.hpp"
#include "platform/linux/folders.hpp"
#include "platform/linux/glib_ptr.hpp"

namespace corvel::platform::linux_shell {
namespace {

constexpr char kOwnHost[] = "localhost";

// Serves the built-in pages; everything else on the scheme does not exist.
void serve_own_content(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/" || path == "/index.html") {
    const auto page = resources::index_html;
    GBytes* bytes = g_bytes_new_static(page.data(), page.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()),
                                     "text/html; charset=utf-8");
    g_object_unref(stream);
    g_bytes_unref(bytes);
    return;
  }
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", path.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

Status pin_certificate(WebKitWebContext* context, const WebContextSettings& settings) {
  if (settings.dev_cert_pem.empty()) return {};
  GError* raw = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_pem(
      settings.dev_cert_pem.data(), static_cast<gssize>(settings.dev_cert_pem.size()), &raw);
  if (certificate == nullptr) {
    GErrorPtr error(raw);
    return fail("the development certificate cannot be read: " +
                error_text(error.get(), "bad PEM"));
  }
  // Matched on the host name only: the site host, never anything else.
  webkit_web_context_allow_tls_certificate_for_host(context, certificate,
                                                    settings.site_host.c_str());
  g_object_unref(certificate);
  return {};
}

}  // namespace

std::string own_content_url(std::string_view path) {
  return std::string(kOwnScheme) + "://" + kOwnHost + std::string(path);
}

Result<WebKitWebContext*> create_web_context(const WebContextSettings& settings) {
  const std::string data = web_data_folder(settings.app_id).string();
  const std::string cache = web_cache_folder(settings.app_id).string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // Without persistent storage cookies live in memory only, and every start logs the user out.
  const std::string cookies = data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  // The sandbox needs user namespaces that root in a container does not get; it is off by
  // default in this API, and must stay off there.
  if (geteuid() == 0) webkit_web_context_set_sandbox_enabled(context, FALSE);

  if (auto pinned = pin_certificate(context, settings); !pinned) {
    g_object_unref(context);
    return fail(pinned.error());
  }
  webkit_web_context_register_uri_scheme(context, kOwnScheme, serve_own_content, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), kOwnScheme);
  return context;
}

}  // namespace corvel::platform::linux_shell
