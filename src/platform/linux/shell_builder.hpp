// Assembles the GTK shell: a GtkApplication on the application id (one process per user; a
// later launch hands over to the first and ends with status 0), the services, the handlers.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/instance_lock.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

class LinuxShellBuilder final : public ShellBuilder {
 public:
  // argv must outlive the builder; a restart starts the program again with it.
  LinuxShellBuilder(int argc, char** argv);
  ~LinuxShellBuilder() override;
  LinuxShellBuilder(const LinuxShellBuilder&) = delete;
  LinuxShellBuilder& operator=(const LinuxShellBuilder&) = delete;

  void add_single_instance(std::function<void()> on_second_launch) override;
  void add_login_items(std::vector<std::string> args) override;
  void add_notifications() override;
  void add_url_opener() override;
  void add_process_control() override;
  void add_updater(const UpdaterSettings& settings) override;
  void add_window_state(const WindowStateSettings& settings) override;

  void on_invoke(InvokeHandler handler) override;
  void on_setup(std::function<Status(Shell&)> setup) override;
  void on_window_event(std::function<void(Window&, WindowEvent&)> handler) override;

  Result<Shell*> build() override;
  int run() override;

 private:
  Result<ShellServices> make_services(GDBusConnection* bus);
  int command_line(GApplicationCommandLine* command_line);
  int run_primary();
  int restart_now();

  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self);

  int argc_;
  char** argv_;
  std::function<void()> on_second_launch_;
  std::optional<std::vector<std::string>> login_args_;
  bool notifications_ = false;
  bool url_opener_ = false;
  std::optional<UpdaterSettings> updater_;
  std::optional<WindowStateSettings> window_state_;
  std::shared_ptr<InvokeHandler> invoke_ = std::make_shared<InvokeHandler>();
  std::function<Status(Shell&)> setup_;
  std::function<void(Window&, WindowEvent&)> on_window_event_;

  GtkApplication* application_ = nullptr;
  GDBusConnection* bus_ = nullptr;  // the session bus, or null
  bool remote_ = false;             // another process owns the application id: hand over to it
  bool handed_over_ = false;        // handed over through the fallback lock
  std::unique_ptr<InstanceLock> lock_;
  std::unique_ptr<LinuxShell> shell_;
  bool set_up_ = false;
  std::optional<std::string> fatal_;
};

}  // namespace corvel::platform::linux_shell
