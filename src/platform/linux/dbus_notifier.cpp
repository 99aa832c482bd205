#include "platform/linux/dbus_notifier.hpp"

namespace corvel::platform::linux_shell {

namespace {

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// A server that does not answer within this is taken as absent; a caller on the main thread
// must not hang on it.
constexpr int kTimeoutMs = 5000;

class DbusNotifier final : public Notifier {
 public:
  DbusNotifier(GDBusConnection* connection, std::string app_name, std::string desktop_entry)
      : connection_(connection != nullptr ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr),
        app_name_(std::move(app_name)),
        desktop_entry_(std::move(desktop_entry)) {}
  ~DbusNotifier() override {
    if (connection_ != nullptr) g_object_unref(connection_);
  }
  DbusNotifier(const DbusNotifier&) = delete;
  DbusNotifier& operator=(const DbusNotifier&) = delete;

  Status show(const Notification& notification) override {
    if (connection_ == nullptr) return fail("no session bus to show notifications on");
    // D-Bus strings must be UTF-8; the call would be refused locally otherwise.
    for (const std::string* text : {&notification.title, &notification.body}) {
      if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
        return fail("notification text is not UTF-8");
      }
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!desktop_entry_.empty()) {
      g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
    }
    GVariant* parameters = g_variant_new("(susss@asa{sv}i)", app_name_.c_str(), 0u, "", notification.title.c_str(),
                                         notification.body.c_str(), g_variant_new_strv(nullptr, 0), &hints, -1);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, kName, kPath, kName, "Notify", parameters,
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs,
                                                  nullptr, &error);
    if (reply == nullptr) {
      std::string text = error->message;
      g_error_free(error);
      return fail("the notification server refused the notification: " + text);
    }
    g_variant_unref(reply);
    return {};
  }

 private:
  GDBusConnection* connection_;
  std::string app_name_;
  std::string desktop_entry_;
};

}  // namespace

std::unique_ptr<Notifier> create_dbus_notifier(GDBusConnection* connection, std::string app_name,
                                               std::string desktop_entry) {
  return std::make_unique<DbusNotifier>(connection, std::move(app_name), std::move(desktop_entry));
}

}  // namespace corvel::platform::linux_shell
