/*
 * Shows desktop notifications by calling the freedesktop Notifications server synchronously over a
 * session bus connection. DbusNotifier::show first asks, once and under a mutex, whether the
 * server reads body markup. It then sanitizes title and body to UTF-8, escapes the body when
 * markup is read, and sends Notify with the desktop-entry hint. Every D-Bus call goes through call
 * and is bounded by the configured timeout.
 */
#include "platform/linux/dbus_notifier.hpp"

#include <mutex>
#include <optional>

#include "base/utf8.hpp"
#include "platform/linux/glib_ptr.hpp"

namespace corvel::platform::linux_shell {

namespace {

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// A server that does not answer within this is taken as absent; a caller on the main thread
// must not hang on it.
constexpr std::chrono::milliseconds kTimeout{5000};

// Servers with "body-markup" read the body as a small HTML subset: text from a page must not
// become tags, links or images there.
std::string escape_markup(const std::string& text) {
  // Only &, < and > are replaced: "a<b>&c" becomes "a&lt;b&gt;&amp;c".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

class DbusNotifier final : public Notifier {
 public:
  // A null connection stays null, so every show fails; a given connection gets its own reference,
  // which the destructor drops. The millisecond count is narrowed to the int that GDBus takes.
  DbusNotifier(GDBusConnection* connection, std::string app_name, std::string desktop_entry,
               std::chrono::milliseconds timeout)
      : connection_(connection != nullptr ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr),
        app_name_(std::move(app_name)),
        desktop_entry_(std::move(desktop_entry)),
        timeout_ms_(static_cast<int>(timeout.count())) {}
  ~DbusNotifier() override {
    if (connection_ != nullptr) g_object_unref(connection_);
  }
  DbusNotifier(const DbusNotifier&) = delete;
  DbusNotifier& operator=(const DbusNotifier&) = delete;

  Status show(const Notification& notification) override {
    if (connection_ == nullptr) return fail("no session bus to show notifications on");
    auto markup = body_is_markup();
    if (!markup) return fail(markup.error());
    // D-Bus strings must be UTF-8: the call would be refused before it left the process.
    std::string title = base::utf8_sanitize(notification.title);
    std::string body = base::utf8_sanitize(notification.body);
    // Only the body is escaped, and only when the server has reported body-markup.
    if (*markup) body = escape_markup(body);

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!desktop_entry_.empty()) {
      g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                            g_variant_new_string(desktop_entry_.c_str()));
    }
    // Notify's arguments in order: app name, replaces id 0 for a new notification, an empty icon,
    // summary, body, no actions, the hints, and expire timeout -1 for the server's default. The
    // floating tuple is consumed by the call.
    GVariant* parameters =
        g_variant_new("(susss@asa{sv}i)", app_name_.c_str(), 0u, "", title.c_str(), body.c_str(),
                      g_variant_new_strv(nullptr, 0), &hints, -1);
    // The (u) reply carries the server's id for the notification; the id is not kept, and the
    // reply is unreffed.
    auto reply = call("Notify", parameters, G_VARIANT_TYPE("(u)"));
    if (!reply) return fail("the notification was not shown: " + reply.error());
    g_variant_unref(*reply);
    return {};
  }

 private:
  Result<GVariant*> call(const char* method, GVariant* parameters, const GVariantType* reply_type) {
    GError* error = nullptr;
    // Blocks for up to timeout_ms_; a returned reply is owned by the caller and must be unreffed.
    GVariant* reply = g_dbus_connection_call_sync(connection_, kName, kPath, kName, method,
                                                  parameters, reply_type, G_DBUS_CALL_FLAGS_NONE,
                                                  timeout_ms_, nullptr, &error);
    if (reply == nullptr) {
      // Takes ownership of the GError, so it is freed after the failure text has been built from
      // it.
      GErrorPtr owned(error);
      return fail(error_text(error, "no answer from the notification server"));
    }
    return reply;
  }

  // Kept once the server has answered; a failed question is asked again next time.
  Result<bool> body_is_markup() {
    // The lock is held across the D-Bus call, so concurrent first callers wait for one answer
    // instead of each asking the server.
    std::scoped_lock lock(mutex_);
    if (markup_) return *markup_;
    auto reply = call("GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"));
    if (!reply) return fail(reply.error());
    const char** capabilities = nullptr;
    // ^a&s gives a newly allocated array of strings borrowed from the reply, so only the array is
    // freed, and that happens before the reply is unreffed.
    g_variant_get(*reply, "(^a&s)", &capabilities);
    bool markup = false;
    for (const char** c = capabilities; c != nullptr && *c != nullptr; ++c) {
      markup = markup || std::string(*c) == "body-markup";
    }
    g_free(capabilities);
    g_variant_unref(*reply);
    markup_ = markup;
    return markup;
  }

  GDBusConnection* connection_;
  std::string app_name_;
  std::string desktop_entry_;
  int timeout_ms_;
  std::mutex mutex_;
  std::optional<bool> markup_;
};

}  // namespace

std::unique_ptr<Notifier> create_dbus_notifier(GDBusConnection* connection, std::string app_name,
                                               std::string desktop_entry) {
  // Uses the default bound of 5000 ms.
  return create_dbus_notifier(connection, std::move(app_name), std::move(desktop_entry), kTimeout);
}

std::unique_ptr<Notifier> create_dbus_notifier(GDBusConnection* connection, std::string app_name,
                                               std::string desktop_entry,
                                               std::chrono::milliseconds timeout) {
  return std::make_unique<DbusNotifier>(connection, std::move(app_name), std::move(desktop_entry),
                                        timeout);
}

}  // namespace corvel::platform::linux_shell
