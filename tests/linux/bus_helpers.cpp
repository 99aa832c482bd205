/*
 * Helpers for D-Bus tests on GLib's GDBus. They provide a private session-bus connection,
 * time-bounded main-loop spinning, a call that waits for its reply, bus-name ownership and
 * listing, and a recorder of every signal. The call and signal callbacks run only when the default
 * main context is iterated, as spin_until and spin_idle do. A test therefore spins after acting
 * and before it reads a SignalRecorder.
 */
#include "bus_helpers.hpp"

#include <glib.h>

#include <optional>

namespace corvel::testing {

ConnectionPtr connect_session() {
  GError* error = nullptr;
  // The connection belongs to this helper alone and uses the address in DBUS_SESSION_BUS_ADDRESS.
  // The two flags make it authenticate and register with the bus, so it can own names.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    g_printerr("no private session bus (run under dbus-run-session): %s\n", error->message);
    g_error_free(error);
    return nullptr;
  }
  return ConnectionPtr(connection);
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  // The bound is checked only between iterations, so a wait can pass it by about one 20 ms wake-up
  // plus the callbacks that run then.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A short timeout source wakes the blocking iteration so the bound is checked.
    guint wake = g_timeout_add(
        20, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    // If something else woke the iteration, the timeout is still pending; destroying it stops
    // stale timers from piling up over the loop.
    if (GSource* source = g_main_context_find_source_by_id(nullptr, wake)) g_source_destroy(source);
  }
  return true;
}

void spin_idle() {
  // Five rounds of draining the ready events, each followed by a 10 ms sleep, let events that
  // arrive shortly afterwards be dispatched; the whole call takes at least 50 ms.
  for (int round = 0; round < 5; ++round) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10'000);
  }
}

platform::Result<VariantPtr> call(GDBusConnection* connection, const std::string& destination,
                                  const std::string& path, const std::string& interface,
                                  const std::string& method, GVariant* parameters) {
  struct Outcome {
    bool done = false;
    GVariant* reply = nullptr;
    std::string error;
  } outcome;
  // The call's own 10 s timeout is below the 15 s spin bound, so the callback is due to run before
  // the spin gives up.
  g_dbus_connection_call(
      connection, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
      nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error != nullptr) {
          out->error = error->message;
          g_error_free(error);
        }
        out->done = true;
      },
      &outcome);
  spin_until([&] { return outcome.done; }, std::chrono::seconds(15));
  if (!outcome.done) std::abort();  // the callback still points at this frame
  if (outcome.reply == nullptr) return platform::fail(outcome.error);
  return VariantPtr(outcome.reply);
}

bool own_name(GDBusConnection* connection, const std::string& name) {
  // Only becoming the primary owner counts; any other reply code, or no reply within 5 s, gives
  // false.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return false;
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer == 1;  // PRIMARY_OWNER
}

void release_name(GDBusConnection* connection, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ReleaseName", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

std::vector<std::string> names_with_prefix(GDBusConnection* connection, const std::string& prefix) {
  std::vector<std::string> found;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // A failed call gives an empty list, not an error.
  if (reply == nullptr) return found;
  GVariantIter* names = nullptr;
  const char* name = nullptr;
  g_variant_get(reply, "(as)", &names);
  // With "&s" each string is borrowed from the reply, so names are copied into found before the
  // reply is freed.
  while (g_variant_iter_next(names, "&s", &name)) {
    if (std::string(name).starts_with(prefix)) found.emplace_back(name);
  }
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

SignalRecorder::SignalRecorder(GDBusConnection* connection) : connection_(connection) {
  // All filters are null, so every signal this connection receives is recorded in arrival order,
  // with this recorder as the callback's data.
  subscription_ = g_dbus_connection_signal_subscribe(
      connection, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char* sender, const char* path, const char* interface,
         const char* member, GVariant* parameters, gpointer self) {
        static_cast<SignalRecorder*>(self)->signals_.push_back(
            {sender ? sender : "", path, interface, member, VariantPtr(g_variant_ref(parameters))});
      },
      this, nullptr);
}

SignalRecorder::~SignalRecorder() {
  // Unsubscribing here stops the callback from reaching a destroyed recorder.
  g_dbus_connection_signal_unsubscribe(connection_, subscription_);
}

std::vector<const ReceivedSignal*> SignalRecorder::named(const std::string& member) const {
  // The pointers refer into the recorded signals themselves, not into copies.
  std::vector<const ReceivedSignal*> out;
  for (const auto& signal : signals_) {
    if (signal.member == member) out.push_back(&signal);
  }
  return out;
}

}  // namespace corvel::testing
