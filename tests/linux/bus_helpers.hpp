// The test's side of the session bus: its own connections, calls that keep the main loop
// turning (the code under test answers on it), names, and a recorder of signals.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::testing {

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ConnectionUnref {
  void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ConnectionUnref>;

// A new connection to the private session bus (DBUS_SESSION_BUS_ADDRESS).
ConnectionPtr connect_session();

// Iterates the default main context until done() or the bound; false when the bound passed.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds bound = std::chrono::seconds(10));

// Lets queued main-loop work run, for checks that something did not happen.
void spin_idle();

// A method call whose reply is awaited while the main loop runs.
platform::Result<VariantPtr> call(GDBusConnection* connection, const std::string& destination,
                                  const std::string& path, const std::string& interface,
                                  const std::string& method, GVariant* parameters);

// Takes a well-known name for the connection; false when another peer holds it.
bool own_name(GDBusConnection* connection, const std::string& name);
void release_name(GDBusConnection* connection, const std::string& name);

// The bus names currently owned that start with prefix.
std::vector<std::string> names_with_prefix(GDBusConnection* connection, const std::string& prefix);

struct ReceivedSignal {
  std::string sender;
  std::string path;
  std::string interface;
  std::string member;
  VariantPtr parameters;
};

// Records every signal the connection receives (delivered on the main loop).
class SignalRecorder {
 public:
  explicit SignalRecorder(GDBusConnection* connection);
  ~SignalRecorder();
  SignalRecorder(const SignalRecorder&) = delete;
  SignalRecorder& operator=(const SignalRecorder&) = delete;

  const std::vector<ReceivedSignal>& signals() const { return signals_; }
  // The received signals with this member name.
  std::vector<const ReceivedSignal*> named(const std::string& member) const;
  void clear() { signals_.clear(); }

 private:
  GDBusConnection* connection_;
  unsigned subscription_;
  std::vector<ReceivedSignal> signals_;
};

}  // namespace corvel::testing
