/*
 * Implements the GTK shell, keeping windows and tray icons in maps keyed by label and by id. Each
 * window is handed the shared parts: the web context, the bridge world name, the main-thread queue
 * and the handlers. A quit request runs on the main thread, directly or posted; it records the
 * status and the restart flag, then ends the GApplication loop. shut_down runs at most once, from
 * the owner after the loop or from the destructor. It saves each live window's geometry, stops
 * tasks while the main context keeps running, closes the main-thread queue, and only then drops
 * the trays and windows.
 */
#include "platform/linux/linux_shell.hpp"

#include "platform/linux/folders.hpp"
#include "platform/linux/sni_tray.hpp"

namespace corvel::platform::linux_shell {

LinuxShell::LinuxShell(ShellParts parts)
    : parts_(std::move(parts)), main_(std::make_shared<MainThread>()) {}

LinuxShell::~LinuxShell() {
  shut_down();
  // The web context is released after shut_down, so the windows that use it are already gone.
  if (parts_.web_context != nullptr) g_object_unref(parts_.web_context);
}

Status LinuxShell::create_window(const WindowSettings& settings, WebViewHooks hooks) {
  // A destroyed window left in the map does not block its label; the assignment below replaces it.
  if (find_window(settings.label) != nullptr)
    return fail("a window labelled " + settings.label + " exists");
  WebWindowContext context;
  context.web_context = parts_.web_context;
  // For example, app id org.example.App gives the bridge world org.example.App.bridge.
  context.bridge_world = parts_.app_id + ".bridge";
  context.main = main_;
  context.invoke = parts_.invoke;
  context.on_event = parts_.on_window_event;
  context.application = parts_.application;
  if (auto& kinds = parts_.services.window_state) {
    if (auto file = window_state_file()) {
      // A saved geometry is offered only when the state file's path can be found; restorable
      // decides for this label.
      context.restored = restorable(load_window_states(*file), settings.label, *kinds);
    }
    context.save = [this](const std::string& label, const WindowGeometry& geometry) {
      save_window_state(label, geometry);
    };
  }
  auto window = WebWindow::create(settings, std::move(hooks), std::move(context));
  if (!window) return fail(window.error());
  windows_[settings.label] = std::move(*window);
  return {};
}

Window* LinuxShell::find_window(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || found->second->destroyed()) return nullptr;
  return found->second.get();
}

Result<MenuItemPtr> LinuxShell::create_menu_entry(const MenuEntrySpec& spec) {
  return linux_shell::create_menu_entry(spec);
}

Result<MenuPtr> LinuxShell::create_menu(const std::vector<MenuItemPtr>& entries) {
  return linux_shell::create_menu(entries);
}

Status LinuxShell::create_tray(TraySpec spec) {
  if (find_tray(spec.id) != nullptr) return fail("a tray icon with id " + spec.id + " exists");
  // The id is copied first, because spec is moved into the tray below.
  const std::string id = spec.id;
  auto tray = create_sni_tray(parts_.bus, std::move(spec));
  if (!tray) return fail(tray.error());
  trays_[id] = std::move(*tray);
  return {};
}

TrayIcon* LinuxShell::find_tray(std::string_view id) {
  const auto found = trays_.find(id);
  return found == trays_.end() ? nullptr : found->second.get();
}

void LinuxShell::quit(int status, bool restart) {
  // status and restart are copied into the lambda, so a posted request uses them as they were at
  // the call.
  auto request = [this, status, restart] {
    exit_status_ = status;
    restart_ = restart;
    g_application_quit(G_APPLICATION(parts_.application));
  };
  if (main_->is_current()) {
    request();
  } else {
    main_->post(request);
  }
}

void LinuxShell::exit(int status) {
  quit(status, false);
}

void LinuxShell::restart() {
  quit(0, true);
}

Result<std::filesystem::path> LinuxShell::config_dir() {
  return config_folder(parts_.app_id);
}

Result<std::filesystem::path> LinuxShell::downloads_dir() {
  return downloads_folder();
}

LoginItems& LinuxShell::login_items() {
  // A service that was not supplied is served by the shared missing_ object, cast to the interface
  // asked for.
  return parts_.services.login_items ? *parts_.services.login_items
                                     : static_cast<LoginItems&>(missing_);
}

Notifier& LinuxShell::notifier() {
  return parts_.services.notifier ? *parts_.services.notifier : static_cast<Notifier&>(missing_);
}

UrlOpener& LinuxShell::url_opener() {
  return parts_.services.url_opener ? *parts_.services.url_opener
                                    : static_cast<UrlOpener&>(missing_);
}

UpdateService& LinuxShell::update_service() {
  return parts_.services.update_service ? *parts_.services.update_service
                                        : static_cast<UpdateService&>(missing_);
}

std::optional<std::filesystem::path> LinuxShell::window_state_file() {
  if (!parts_.services.window_state) return std::nullopt;
  auto folder = config_dir();
  if (!folder) return std::nullopt;
  // For example, config folder ~/.config/<app id> and file_name windows.json give ~/.config/<app
  // id>/windows.json.
  return *folder / parts_.services.window_state->file_name;
}

void LinuxShell::save_window_state(const std::string& label, const WindowGeometry& geometry) {
  auto file = window_state_file();
  if (!file) return;
  // Entries of other windows (or of a later version) in the file are kept.
  WindowStates states = load_window_states(*file);
  states[label] = geometry;
  (void)save_window_states(*file, states,
                           *parts_.services.window_state);  // best effort, like any exit
}

void LinuxShell::shut_down() {
  // The destructor calls this again after the owner's call, so a second call returns at once.
  if (shut_down_) return;
  shut_down_ = true;
  for (const auto& [label, window] : windows_) {
    // Geometry is read while the windows still exist, and only from windows that are not
    // destroyed.
    if (!window->destroyed()) save_window_state(label, window->geometry());
  }
  // Tasks may be waiting for the main thread (menu changes): keep serving it while they end.
  tasks_.stop([] { g_main_context_iteration(nullptr, FALSE) || (g_usleep(1000), true); });
  // The queue is closed only after every task has stopped.
  main_->close();
  // Trays are dropped before windows.
  trays_.clear();
  windows_.clear();
}

}  // namespace corvel::platform::linux_shell
