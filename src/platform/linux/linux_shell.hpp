// The desktop shell on GTK: windows with web views, the tray, the services, the main thread's
// queue and the task runtime.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/main_thread.hpp"
#include "platform/linux/missing_services.hpp"
#include "platform/linux/tasks.hpp"
#include "platform/linux/web_window.hpp"
#include "platform/linux/window_state.hpp"
#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

struct ShellServices {
  std::unique_ptr<LoginItems> login_items;
  std::unique_ptr<Notifier> notifier;
  std::unique_ptr<UrlOpener> url_opener;
  std::unique_ptr<UpdateService> update_service;
  std::optional<WindowStateSettings> window_state;
};

struct ShellParts {
  GtkApplication* application = nullptr;    // not owned
  GDBusConnection* bus = nullptr;           // the session bus, or null
  WebKitWebContext* web_context = nullptr;  // owned from here on
  std::string app_id;
  std::shared_ptr<InvokeHandler> invoke;
  std::function<void(Window&, WindowEvent&)> on_window_event;
  ShellServices services;
};

class LinuxShell final : public Shell {
 public:
  explicit LinuxShell(ShellParts parts);
  ~LinuxShell() override;
  LinuxShell(const LinuxShell&) = delete;
  LinuxShell& operator=(const LinuxShell&) = delete;

  Status create_window(const WindowSettings& settings, WebViewHooks hooks) override;
  Window* find_window(std::string_view label) override;

  Result<MenuItemPtr> create_menu_entry(const MenuEntrySpec& spec) override;
  Result<MenuPtr> create_menu(const std::vector<MenuItemPtr>& entries) override;
  Status create_tray(TraySpec spec) override;
  TrayIcon* find_tray(std::string_view id) override;

  void exit(int status) override;
  void restart() override;

  void post_to_main(std::function<void()> work) override { main_->post(std::move(work)); }
  void spawn(std::function<void(std::stop_token)> task) override { tasks_.spawn(std::move(task)); }
  Clock& clock() override { return clock_; }

  Result<std::filesystem::path> config_dir() override;
  Result<std::filesystem::path> downloads_dir() override;

  LoginItems& login_items() override;
  Notifier& notifier() override;
  UrlOpener& url_opener() override;
  UpdateService& update_service() override;

  // The exit status asked for (0 when the loop ended some other way), and whether a restart was.
  int exit_status() const { return exit_status_; }
  bool restart_requested() const { return restart_; }

  // After the loop: writes the window state, stops and joins every task, closes the windows.
  void shut_down();

 private:
  void quit(int status, bool restart);
  void save_window_state(const std::string& label, const WindowGeometry& geometry);
  std::optional<std::filesystem::path> window_state_file();

  ShellParts parts_;
  std::shared_ptr<MainThread> main_;
  TaskRunner tasks_;
  StopClock clock_;
  MissingServices missing_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::map<std::string, std::unique_ptr<TrayIcon>, std::less<>> trays_;
  int exit_status_ = 0;
  bool restart_ = false;
  bool shut_down_ = false;
};

}  // namespace corvel::platform::linux_shell
