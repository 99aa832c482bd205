// The in-memory desktop shell: implements every port, records each call as a line of text, and
// lets a test make any operation fail. Posted work runs inline; spawned tasks wait in a queue
// until the test runs them; the clock returns at once and records each sleep.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ports.hpp"

namespace corvel::testing {

class MemoryShell;

// Records calls and decides which of them fail. Operation names are the first word of a log
// line, e.g. "window.show", "tray.set_tooltip", "menu.set_text", "login.query".
class CallLog {
 public:
  void record(std::string line);
  std::vector<std::string> lines() const;
  // Lines that start with prefix, in order.
  std::vector<std::string> matching(const std::string& prefix) const;
  void clear();

  void fail(const std::string& operation);
  void heal(const std::string& operation);
  bool fails(const std::string& operation) const;
  // Records the call and answers its failure (when the test asked for one).
  platform::Status call(const std::string& operation, const std::string& detail = "");

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::set<std::string> failing_;
};

class MemoryMenuItem : public platform::MenuItem {
 public:
  MemoryMenuItem(CallLog& log, platform::MenuEntrySpec spec) : log_(log), spec_(std::move(spec)) {}
  const std::string& id() const override { return spec_.id; }
  platform::Status set_text(const std::string& text) override;
  platform::Status set_enabled(bool enabled) override;
  platform::Status set_checked(bool checked) override;

  platform::MenuEntrySpec state() const;

 private:
  CallLog& log_;
  mutable std::mutex mutex_;
  platform::MenuEntrySpec spec_;
};

class MemoryMenu : public platform::Menu {
 public:
  std::vector<platform::MenuItemPtr> entries;
};

class MemoryTray : public platform::TrayIcon {
 public:
  MemoryTray(CallLog& log, platform::TraySpec spec) : log_(log), spec(std::move(spec)) {}
  platform::Status set_tooltip(const std::string& text) override;
  std::string tooltip() const;

  CallLog& log_;
  platform::TraySpec spec;

 private:
  mutable std::mutex mutex_;
};

class MemoryWindow : public platform::Window {
 public:
  MemoryWindow(CallLog& log, platform::WindowSettings settings, platform::WebViewHooks hooks)
      : settings(std::move(settings)), hooks(std::move(hooks)), log_(log) {
    visible = this->settings.visible;
  }
  const std::string& label() const override { return settings.label; }
  platform::Status show() override;
  platform::Status hide() override;
  platform::Status unminimise() override;
  platform::Status focus() override;
  platform::Status set_overlay_icon(const std::optional<platform::RgbaImage>& image) override;

  platform::WindowSettings settings;
  platform::WebViewHooks hooks;
  bool visible = false;
  bool minimised = false;
  std::optional<platform::RgbaImage> overlay;

 private:
  CallLog& log_;
};

class MemoryLoginItems : public platform::LoginItems {
 public:
  explicit MemoryLoginItems(CallLog& log) : log_(log) {}
  platform::Result<bool> is_registered() override;
  platform::Status register_item() override;
  platform::Status unregister_item() override;
  bool registered = false;

 private:
  CallLog& log_;
};

class MemoryNotifier : public platform::Notifier {
 public:
  explicit MemoryNotifier(CallLog& log) : log_(log) {}
  platform::Status show(const platform::Notification& notification) override;
  std::vector<platform::Notification> shown() const;

 private:
  CallLog& log_;
  mutable std::mutex mutex_;
  std::vector<platform::Notification> shown_;
};

class MemoryUrlOpener : public platform::UrlOpener {
 public:
  explicit MemoryUrlOpener(CallLog& log) : log_(log) {}
  platform::Status open(const std::string& url) override;
  std::vector<std::string> opened;

 private:
  CallLog& log_;
};

// Returns at once, records every sleep, and reports "stopped" once its budget of sleeps is
// spent, so loops that sleep forever end in tests.
class FakeClock : public platform::Clock {
 public:
  bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override;
  std::vector<std::chrono::milliseconds> sleeps() const;
  std::size_t budget = 1000;

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> sleeps_;
};

// An update service that fails every operation unless a test installs its own.
class NoUpdateService : public platform::UpdateService {
 public:
  platform::Result<std::unique_ptr<platform::UpdateChecker>> create_checker() override;
  platform::Status install(const platform::UpdateDescriptor&, std::vector<std::uint8_t>) override;
};

class MemoryShell : public platform::Shell {
 public:
  MemoryShell();
  ~MemoryShell() override;

  platform::Status create_window(const platform::WindowSettings& settings,
                                 platform::WebViewHooks hooks) override;
  MemoryWindow* find_window(std::string_view label) override;
  platform::Result<platform::MenuItemPtr> create_menu_entry(
      const platform::MenuEntrySpec& spec) override;
  platform::Result<platform::MenuPtr> create_menu(
      const std::vector<platform::MenuItemPtr>& entries) override;
  platform::Status create_tray(platform::TraySpec spec) override;
  MemoryTray* find_tray(std::string_view id) override;

  void exit(int status) override;
  void restart() override;

  void post_to_main(std::function<void()> work) override;
  void spawn(std::function<void(std::stop_token)> task) override;
  platform::Clock& clock() override { return clock_; }

  platform::Result<std::filesystem::path> config_dir() override;
  platform::Result<std::filesystem::path> downloads_dir() override;

  platform::LoginItems& login_items() override { return login_items_; }
  platform::Notifier& notifier() override { return notifier_; }
  platform::UrlOpener& url_opener() override { return url_opener_; }
  platform::UpdateService& update_service() override { return *update_service_; }

  // ---- for tests
  CallLog log;
  void fail(const std::string& operation) { log.fail(operation); }
  std::optional<std::filesystem::path> config_folder;     // nothing: lookup fails
  std::optional<std::filesystem::path> downloads_folder;  // nothing: lookup fails
  std::optional<int> exit_status;
  int restarts = 0;

  MemoryLoginItems& login() { return login_items_; }
  MemoryNotifier& notices() { return notifier_; }
  MemoryUrlOpener& opener() { return url_opener_; }
  FakeClock& fake_clock() { return clock_; }
  void set_update_service(std::unique_ptr<platform::UpdateService> service) {
    update_service_ = std::move(service);
  }
  // The menu entries of the tray's menu, in order (empty before the tray exists).
  std::vector<std::shared_ptr<MemoryMenuItem>> tray_menu_entries();
  std::shared_ptr<MemoryMenuItem> menu_entry(const std::string& id);

  std::size_t pending_tasks() const;
  // Runs queued tasks one after another on this thread, including tasks they spawn.
  void run_tasks();
  // Runs the queued tasks at the same time, each on its own thread, and waits for all.
  void run_tasks_concurrently();

 private:
  std::map<std::string, std::unique_ptr<MemoryWindow>, std::less<>> windows_;
  std::map<std::string, std::unique_ptr<MemoryTray>, std::less<>> trays_;
  std::vector<std::shared_ptr<MemoryMenuItem>> entries_;
  MemoryLoginItems login_items_{log};
  MemoryNotifier notifier_{log};
  MemoryUrlOpener url_opener_{log};
  FakeClock clock_;
  std::unique_ptr<platform::UpdateService> update_service_;
  mutable std::mutex tasks_mutex_;
  std::deque<std::function<void(std::stop_token)>> tasks_;
};

// Records the order of registrations, builds a MemoryShell and runs the setup step.
class MemoryShellBuilder : public platform::ShellBuilder {
 public:
  void add_single_instance(std::function<void()> on_second_launch) override;
  void add_login_items(std::vector<std::string> args) override;
  void add_notifications() override;
  void add_url_opener() override;
  void add_process_control() override;
  void add_updater(const platform::UpdaterSettings& settings) override;
  void add_window_state(const platform::WindowStateSettings& settings) override;
  void on_invoke(platform::InvokeHandler handler) override;
  void on_setup(std::function<platform::Status(platform::Shell&)> setup) override;
  void on_window_event(
      std::function<void(platform::Window&, platform::WindowEvent&)> handler) override;
  platform::Result<platform::Shell*> build() override;
  int run() override;

  // ---- for tests
  CallLog registrations;  // "service.single_instance", ..., "handler.setup"; fail "shell.build"
  MemoryShell shell;      // the shell build() hands out
  std::optional<std::string> fatal;  // the setup failure's text, when it failed
  platform::UpdaterSettings updater_settings;
  platform::WindowStateSettings window_state_settings;
  std::vector<std::string> login_args;
  // Runs inside run(), after a successful setup: the event loop's place, while the application
  // still exists.
  std::function<void()> while_running;

  void second_launch() const;
  // Sends a close request to the window; true when the handler refused it.
  bool request_close(const std::string& label);
  // Makes a call from a page and returns its answer (nothing when it has not answered yet).
  std::optional<platform::Result<std::string>> invoke(platform::InvokeRequest request);

 private:
  std::function<void()> on_second_launch_;
  platform::InvokeHandler invoke_;
  std::function<platform::Status(platform::Shell&)> setup_;
  std::function<void(platform::Window&, platform::WindowEvent&)> window_event_;
};

}  // namespace corvel::testing
