// The tray menu as a com.canonical.dbusmenu object: entries with numeric ids, their
// properties, and the events the host sends back when the user picks one.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

// Runs work on the thread that created it (the main thread, which runs the default main
// context) and gives the result to the calling thread. From another thread the work is queued
// on the default main context and the caller waits; if the main thread does not take it up
// within the bound (it is busy or has stopped), the work is dropped and the call fails.
class MainThreadCall {
 public:
  explicit MainThreadCall(std::chrono::milliseconds bound = std::chrono::seconds(10));
  Status run(std::function<Status()> work) const;
  bool on_main_thread() const { return std::this_thread::get_id() == main_; }

 private:
  std::thread::id main_;
  std::chrono::milliseconds bound_;
};

class DbusMenu;

class DbusMenuEntry final : public MenuItem {
 public:
  explicit DbusMenuEntry(MenuEntrySpec spec);
  ~DbusMenuEntry() override;

  const std::string& id() const override { return id_; }
  Status set_text(const std::string& text) override;
  Status set_enabled(bool enabled) override;
  Status set_checked(bool checked) override;

  // Main thread only.
  const MenuEntrySpec& spec() const { return spec_; }

 private:
  friend class DbusMenu;
  Status change(std::function<Status(MenuEntrySpec&)> edit);

  const std::string id_;
  MenuEntrySpec spec_;
  MainThreadCall main_;
  DbusMenu* menu_ = nullptr;  // the menu holding the entry, set and cleared by it
  int dbus_id_ = 0;           // the entry's id in the dbusmenu layout (root is 0)
};

class DbusMenu final : public Menu {
 public:
  // Fails when an entry is already in another menu.
  static Result<std::shared_ptr<DbusMenu>> create(
      std::vector<std::shared_ptr<DbusMenuEntry>> entries);
  ~DbusMenu() override;
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Exports the menu at path (main thread); on_select gets the id of a chosen entry.
  Status export_on(GDBusConnection* connection, const std::string& path,
                   std::function<void(const std::string& id)> on_select);
  void unexport();

 private:
  friend class DbusMenuEntry;
  explicit DbusMenu(std::vector<std::shared_ptr<DbusMenuEntry>> entries);

  void entry_changed(const DbusMenuEntry& entry);
  const DbusMenuEntry* find(int dbus_id) const;
  bool select(int dbus_id, const std::string& event);  // false for an unknown id

  static void on_method_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);
  void handle(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);

  std::vector<std::shared_ptr<DbusMenuEntry>> entries_;
  GDBusConnection* connection_ = nullptr;
  std::string path_;
  unsigned registration_ = 0;
  unsigned revision_ = 1;  // of the layout, bumped on every change to an entry
  std::function<void(const std::string&)> on_select_;
};

}  // namespace corvel::platform::linux_shell
