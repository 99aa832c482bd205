/*
 * Provides in-memory versions of the platform shell's objects. Each operation writes a line to a
 * shared CallLog and can be made to fail by name, so tests can read what the application asked for
 * and inject failures. MemoryShell owns the windows, trays and menu entries it creates, and all of
 * them write to its log. Spawned tasks wait in a queue until a test runs them one after another or
 * on threads. MemoryShellBuilder records each registration in a separate log and keeps the
 * handlers, so tests can drive setup, second launches, close requests and invoke calls by hand.
 */
#include "support/memory_shell.hpp"

#include <thread>

namespace corvel::testing {

using platform::fail;
using platform::Result;
using platform::Status;

// ---- CallLog

void CallLog::record(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> CallLog::lines() const {
  // Returns a copy, so callers can read it while other threads keep recording.
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> CallLog::matching(const std::string& prefix) const {
  std::vector<std::string> out;
  // Filters a snapshot taken under the lock and does not hold the lock while filtering.
  for (auto& line : lines())
    if (line.starts_with(prefix)) out.push_back(line);
  return out;
}

void CallLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void CallLog::fail(const std::string& operation) {
  std::lock_guard lock(mutex_);
  // This is a set, so marking the same operation twice has no extra effect and one heal clears it.
  failing_.insert(operation);
}

void CallLog::heal(const std::string& operation) {
  std::lock_guard lock(mutex_);
  failing_.erase(operation);
}

bool CallLog::fails(const std::string& operation) const {
  std::lock_guard lock(mutex_);
  return failing_.contains(operation);
}

Status CallLog::call(const std::string& operation, const std::string& detail) {
  // The call is recorded before the failure check, so a failing operation still appears in the
  // log. For example, call("window.show", "main") records "window.show main", and with an empty
  // detail only the operation name is recorded.
  record(detail.empty() ? operation : operation + " " + detail);
  if (fails(operation)) return platform::fail(operation + " failed");
  return {};
}

// ---- menu items, tray, window

Status MemoryMenuItem::set_text(const std::string& text) {
  // If the logged call fails, the stored state is left as it was. The item's lock covers only the
  // write, since the log has its own mutex.
  if (auto s = log_.call("menu.set_text", spec_.id + " " + text); !s) return s;
  std::lock_guard lock(mutex_);
  spec_.label = text;
  return {};
}

Status MemoryMenuItem::set_enabled(bool enabled) {
  if (auto s = log_.call("menu.set_enabled", spec_.id + (enabled ? " 1" : " 0")); !s) return s;
  std::lock_guard lock(mutex_);
  spec_.enabled = enabled;
  return {};
}

Status MemoryMenuItem::set_checked(bool checked) {
  if (auto s = log_.call("menu.set_checked", spec_.id + (checked ? " 1" : " 0")); !s) return s;
  std::lock_guard lock(mutex_);
  spec_.checked = checked;
  return {};
}

platform::MenuEntrySpec MemoryMenuItem::state() const {
  std::lock_guard lock(mutex_);
  return spec_;
}

Status MemoryTray::set_tooltip(const std::string& text) {
  if (auto s = log_.call("tray.set_tooltip", spec.id + " " + text); !s) return s;
  std::lock_guard lock(mutex_);
  spec.tooltip = text;
  return {};
}

std::string MemoryTray::tooltip() const {
  std::lock_guard lock(mutex_);
  return spec.tooltip;
}

Status MemoryWindow::show() {
  if (auto s = log_.call("window.show", label()); !s) return s;
  visible = true;
  return {};
}

Status MemoryWindow::hide() {
  if (auto s = log_.call("window.hide", label()); !s) return s;
  visible = false;
  return {};
}

Status MemoryWindow::unminimise() {
  if (auto s = log_.call("window.unminimise", label()); !s) return s;
  minimised = false;
  return {};
}

Status MemoryWindow::focus() {
  return log_.call("window.focus", label());
}

// The detail gives the image size or "none", for example "main image 16x16".
Status MemoryWindow::set_overlay_icon(const std::optional<platform::RgbaImage>& image) {
  auto detail = label() + (image ? " image " + std::to_string(image->width) + "x" +
                                       std::to_string(image->height)
                                 : " none");
  if (auto s = log_.call("window.set_overlay", detail); !s) return s;
  overlay = image;
  return {};
}

// ---- services

Result<bool> MemoryLoginItems::is_registered() {
  // A failure is passed on as the error of the Result<bool>.
  if (auto s = log_.call("login.query"); !s) return std::unexpected(s.error());
  return registered;
}

Status MemoryLoginItems::register_item() {
  if (auto s = log_.call("login.register"); !s) return s;
  registered = true;
  return {};
}

Status MemoryLoginItems::unregister_item() {
  if (auto s = log_.call("login.unregister"); !s) return s;
  registered = false;
  return {};
}

Status MemoryNotifier::show(const platform::Notification& notification) {
  if (auto s = log_.call("notify", notification.title + " | " + notification.body); !s) return s;
  std::lock_guard lock(mutex_);
  shown_.push_back(notification);
  return {};
}

std::vector<platform::Notification> MemoryNotifier::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

Status MemoryUrlOpener::open(const std::string& url) {
  if (auto s = log_.call("open_url", url); !s) return s;
  opened.push_back(url);
  return {};
}

// Every call is recorded, including ones that end early. The call fails once the number of sleeps
// goes over budget or a stop has been requested. With budget 2, the first two calls return true
// and the third returns false.
bool FakeClock::sleep_for(std::chrono::milliseconds duration, std::stop_token stop) {
  std::lock_guard lock(mutex_);
  sleeps_.push_back(duration);
  if (stop.stop_requested() || sleeps_.size() > budget) return false;
  return true;
}

std::vector<std::chrono::milliseconds> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

// Every update path fails, so the app's error handling for a missing update service is what gets
// exercised.
Result<std::unique_ptr<platform::UpdateChecker>> NoUpdateService::create_checker() {
  return fail("no update service in this test");
}

Status NoUpdateService::install(const platform::UpdateDescriptor&, std::vector<std::uint8_t>) {
  return fail("no update service in this test");
}

// ---- MemoryShell

MemoryShell::MemoryShell() : update_service_(std::make_unique<NoUpdateService>()) {}
MemoryShell::~MemoryShell() = default;

Status MemoryShell::create_window(const platform::WindowSettings& settings,
                                  platform::WebViewHooks hooks) {
  auto detail = settings.label + " " + settings.url + (settings.visible ? " visible" : " hidden");
  if (auto s = log.call("window.create", detail); !s) return s;
  // A second window with the same label replaces the first.
  windows_[settings.label] = std::make_unique<MemoryWindow>(log, settings, std::move(hooks));
  return {};
}

MemoryWindow* MemoryShell::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<platform::MenuItemPtr> MemoryShell::create_menu_entry(const platform::MenuEntrySpec& spec) {
  const char* kinds[] = {"item", "check", "separator"};
  // The name comes from indexing kinds with the kind's underlying value, so values 0, 1 and 2 give
  // item, check and separator.
  auto detail = std::string(kinds[static_cast<int>(spec.kind)]) + " " + spec.id;
  if (auto s = log.call("menu.create_entry", detail); !s) return std::unexpected(s.error());
  auto item = std::make_shared<MemoryMenuItem>(log, spec);
  // The shell keeps each entry it creates, so menu_entry can find it later.
  entries_.push_back(item);
  return item;
}

Result<platform::MenuPtr> MemoryShell::create_menu(
    const std::vector<platform::MenuItemPtr>& entries) {
  if (auto s = log.call("menu.create", std::to_string(entries.size())); !s)
    return std::unexpected(s.error());
  auto menu = std::make_shared<MemoryMenu>();
  menu->entries = entries;
  return menu;
}

Status MemoryShell::create_tray(platform::TraySpec spec) {
  if (auto s = log.call("tray.create", spec.id + " " + spec.tooltip); !s) return s;
  auto id = spec.id;
  trays_[id] = std::make_unique<MemoryTray>(log, std::move(spec));
  return {};
}

MemoryTray* MemoryShell::find_tray(std::string_view id) {
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second.get();
}

void MemoryShell::exit(int status) {
  log.record("shell.exit " + std::to_string(status));
  exit_status = status;
}

void MemoryShell::restart() {
  log.record("shell.restart");
  ++restarts;
}

void MemoryShell::post_to_main(std::function<void()> work) {
  // Work runs at once on the calling thread, so posted work finishes before post_to_main returns.
  work();
}

void MemoryShell::spawn(std::function<void(std::stop_token)> task) {
  log.record("task.spawn");
  std::lock_guard lock(tasks_mutex_);
  tasks_.push_back(std::move(task));
}

Result<std::filesystem::path> MemoryShell::config_dir() {
  if (!config_folder) return platform::fail("no configuration folder");
  return *config_folder;
}

Result<std::filesystem::path> MemoryShell::downloads_dir() {
  if (!downloads_folder) return platform::fail("no Downloads folder");
  return *downloads_folder;
}

std::vector<std::shared_ptr<MemoryMenuItem>> MemoryShell::tray_menu_entries() {
  std::vector<std::shared_ptr<MemoryMenuItem>> out;
  auto* tray = find_tray("main");
  // Returns an empty list when there is no "main" tray or it has no menu.
  if (!tray || !tray->spec.menu) return out;
  auto* menu = dynamic_cast<MemoryMenu*>(tray->spec.menu.get());
  // An entry that is not a MemoryMenuItem comes out as a null pointer.
  for (auto& entry : menu->entries) out.push_back(std::dynamic_pointer_cast<MemoryMenuItem>(entry));
  return out;
}

std::shared_ptr<MemoryMenuItem> MemoryShell::menu_entry(const std::string& id) {
  // This is a linear search of every entry created, and the first match wins if ids repeat.
  for (auto& entry : entries_)
    if (entry->id() == id) return entry;
  return nullptr;
}

std::size_t MemoryShell::pending_tasks() const {
  std::lock_guard lock(tasks_mutex_);
  return tasks_.size();
}

// Tasks are taken one at a time under the lock and run outside it, so a task that spawns more work
// has that work picked up in the same loop.
void MemoryShell::run_tasks() {
  for (;;) {
    std::function<void(std::stop_token)> task;
    {
      std::lock_guard lock(tasks_mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // A default stop_token can never be stopped, so a task that loops until stop would not return
    // here.
    task(std::stop_token{});
  }
}

void MemoryShell::run_tasks_concurrently() {
  std::deque<std::function<void(std::stop_token)>> batch;
  {
    std::lock_guard lock(tasks_mutex_);
    // Swapping takes the whole queue at once, so tasks spawned by these threads stay queued for a
    // later run.
    batch.swap(tasks_);
  }
  std::vector<std::jthread> threads;
  // batch is declared before threads, so it outlives them and each captured reference stays valid.
  // Each jthread requests stop and joins when the vector is destroyed at return, so tasks that
  // loop until stop end, and the function waits for all of them.
  for (auto& task : batch) threads.emplace_back([&task](std::stop_token stop) { task(stop); });
}

// ---- MemoryShellBuilder

void MemoryShellBuilder::add_single_instance(std::function<void()> on_second_launch) {
  registrations.record("service.single_instance");
  on_second_launch_ = std::move(on_second_launch);
}

void MemoryShellBuilder::add_login_items(std::vector<std::string> args) {
  std::string joined;
  // Each argument gets a leading space. For example, {"app", "--hidden"} is recorded as
  // "service.login_items app --hidden".
  for (auto& a : args) joined += " " + a;
  registrations.record("service.login_items" + joined);
  login_args = std::move(args);
}

void MemoryShellBuilder::add_notifications() {
  registrations.record("service.notifications");
}
void MemoryShellBuilder::add_url_opener() {
  registrations.record("service.url_opener");
}
void MemoryShellBuilder::add_process_control() {
  registrations.record("service.process_control");
}

void MemoryShellBuilder::add_updater(const platform::UpdaterSettings& settings) {
  registrations.record("service.updater");
  updater_settings = settings;
}

void MemoryShellBuilder::add_window_state(const platform::WindowStateSettings& settings) {
  registrations.record("service.window_state " + settings.file_name);
  window_state_settings = settings;
}

void MemoryShellBuilder::on_invoke(platform::InvokeHandler handler) {
  registrations.record("handler.invoke");
  invoke_ = std::move(handler);
}

void MemoryShellBuilder::on_setup(std::function<Status(platform::Shell&)> setup) {
  registrations.record("handler.setup");
  setup_ = std::move(setup);
}

void MemoryShellBuilder::on_window_event(
    std::function<void(platform::Window&, platform::WindowEvent&)> handler) {
  registrations.record("handler.window_event");
  window_event_ = std::move(handler);
}

Result<platform::Shell*> MemoryShellBuilder::build() {
  // This goes through call, unlike the other records, so failing "shell.build" makes the build
  // fail.
  if (auto s = registrations.call("shell.build"); !s) return std::unexpected(s.error());
  return &shell;
}

int MemoryShellBuilder::run() {
  registrations.record("shell.run");
  // Without a setup handler, run returns 0 and while_running is not called.
  if (!setup_) return 0;
  if (auto s = setup_(shell); !s) {
    // A failing setup keeps its error in fatal and returns 1 without running while_running.
    fatal = s.error();
    return 1;
  }
  if (while_running) while_running();
  return 0;
}

void MemoryShellBuilder::second_launch() const {
  if (on_second_launch_) on_second_launch_();
}

bool MemoryShellBuilder::request_close(const std::string& label) {
  auto* window = shell.find_window(label);
  // Returns false when there is no such window or no handler, the same as a close that is allowed.
  if (!window || !window_event_) return false;
  platform::WindowEvent event{platform::WindowEvent::Kind::CloseRequested};
  window_event_(*window, event);
  // The result is whatever the handler left in refuse_close.
  return event.refuse_close;
}

std::optional<Result<std::string>> MemoryShellBuilder::invoke(platform::InvokeRequest request) {
  // The answer is shared with the reply callback. A synchronous reply is returned at once, while a
  // handler that keeps the callback gets nullopt back, and its later reply still has a live object
  // to write into.
  auto answer = std::make_shared<std::optional<Result<std::string>>>();
  invoke_(std::move(request), [answer](Result<std::string> reply) { *answer = std::move(reply); });
  return *answer;
}

}  // namespace corvel::testing
