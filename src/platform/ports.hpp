// The ports: what the application needs of the desktop shell and its services.
// The application (src/lib) is written against these interfaces only; each platform
// backend implements them, and tests use the in-memory shell in tests/support.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::platform {

// A result that is either a value or an error text.
template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, straight (not premultiplied) alpha
};

// ---------------------------------------------------------------------------------------------
// Menus and the tray icon

enum class MenuEntryKind { Item, Check, Separator };

struct MenuEntrySpec {
  MenuEntryKind kind = MenuEntryKind::Item;
  std::string id;  // empty for separators
  std::string label;
  bool enabled = true;
  bool checked = false;  // check items only
};

// A handle on one menu entry. Callable from any thread: the shell applies the change on the
// main thread and returns its result to the caller, which waits for it.
class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual const std::string& id() const = 0;
  virtual Status set_text(const std::string& text) = 0;
  virtual Status set_enabled(bool enabled) = 0;
  virtual Status set_checked(bool checked) = 0;
};
using MenuItemPtr = std::shared_ptr<MenuItem>;

class Menu {
 public:
  virtual ~Menu() = default;
};
using MenuPtr = std::shared_ptr<Menu>;

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;  // clicks only
  ButtonState state = ButtonState::Up;     // clicks only
};

struct TraySpec {
  std::string id;
  RgbaImage image;
  std::string tooltip;
  MenuPtr menu;
  bool menu_on_left_click = false;
  std::function<void(const TrayEvent&)> on_click;     // main thread
  std::function<void(const std::string& id)> on_menu;  // main thread
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual Status set_tooltip(const std::string& text) = 0;
};

// ---------------------------------------------------------------------------------------------
// The window and its web view

enum class PermissionKind {
  Microphone,
  Camera,
  Geolocation,
  Notifications,
  ClipboardRead,
  Sensors,
  Midi,
  LocalFonts,
  WindowManagement,
  AutomaticDownloads,
  FileReadWrite,
  Autoplay,
  Other,
};
enum class PermissionAnswer { Grant, Default };

// Hooks the web view calls on the main thread.
struct WebViewHooks {
  // Before a navigation of the window; true lets it go on.
  std::function<bool(const std::string& url)> navigate;
  // The page asked for a new window; the shell never creates one.
  std::function<void(const std::string& url)> new_window;
  // A page asked for a device or capability; page_url is the requesting page's address.
  std::function<PermissionAnswer(PermissionKind kind, const std::string& page_url)> permission;
  // A download was requested. Returns the path the download must be written to, already
  // reserved (created empty and exclusively), or nothing to cancel the download.
  std::function<std::optional<std::filesystem::path>(const std::string& url,
                                                     const std::filesystem::path& proposed)>
      download_requested;
  // A download ended; path is the saved file, if the web view reports one.
  std::function<void(const std::string& url, const std::optional<std::filesystem::path>& path,
                     bool success)>
      download_finished;
};

struct WindowSettings {
  std::string label;
  std::string url;  // loaded as remote content
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimise() = 0;
  virtual Status focus() = 0;
  // The taskbar overlay: an image puts a badge on the window's taskbar entry, nothing removes it.
  virtual Status set_overlay_icon(const std::optional<RgbaImage>& image) = 0;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Other };
  Kind kind = Kind::Other;
  bool refuse_close = false;  // set by the handler to keep the window from closing
};

// ---------------------------------------------------------------------------------------------
// Calls from pages (the bridge)

// Who made a call: the frame's own identity, never its top page's.
struct CallerContext {
  bool own_content = false;  // the page is served from the program's built-in assets
  std::string href;          // the frame's current address
  std::string url_origin;    // location.origin of the frame
  std::string self_origin;   // self.origin of the frame (opaque frames give "null")
};

struct InvokeRequest {
  std::string command;
  std::string args_json;  // the argument object as JSON text (ignored for a bytes payload)
  bool bytes_payload = false;
  std::string window_label;
  CallerContext caller;
};

// Answers a call exactly once, from any thread: JSON text of the answer, or an error text.
using InvokeReply = std::function<void(Result<std::string> answer)>;
using InvokeHandler = std::function<void(InvokeRequest request, InvokeReply reply)>;

// ---------------------------------------------------------------------------------------------
// Services

class LoginItems {
 public:
  virtual ~LoginItems() = default;
  virtual Result<bool> is_registered() = 0;
  virtual Status register_item() = 0;
  virtual Status unregister_item() = 0;
};

struct Notification {
  std::string title;
  std::string body;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Status show(const Notification& notification) = 0;  // any thread
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Status open(const std::string& url) = 0;
};

// What the update service's check found for a newer release.
struct UpdateDescriptor {
  std::string version;  // semantic-version text
  std::string url;      // the package's absolute URL
  std::string signature;
  std::string notes;
  std::string pub_date;
};

class UpdateChecker {
 public:
  virtual ~UpdateChecker() = default;
  // The manifest's release when it is newer than the running version, nothing when not.
  virtual Result<std::optional<UpdateDescriptor>> check() = 0;
  // The package bytes, verified against the descriptor's signature and the configured key.
  virtual Result<std::vector<std::uint8_t>> download(const UpdateDescriptor& update) = 0;
};

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  virtual Result<std::unique_ptr<UpdateChecker>> create_checker() = 0;
  // Verifies the package again and installs it; the caller restarts afterwards.
  virtual Status install(const UpdateDescriptor& update, std::vector<std::uint8_t> package) = 0;
};

// Sleeps that tests can shorten and that end early when stopped.
class Clock {
 public:
  virtual ~Clock() = default;
  // False when the wait was stopped before the duration passed.
  virtual bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

// ---------------------------------------------------------------------------------------------
// The desktop shell

class Shell {
 public:
  virtual ~Shell() = default;

  // Windows (main thread)
  virtual Status create_window(const WindowSettings& settings, WebViewHooks hooks) = 0;
  virtual Window* find_window(std::string_view label) = 0;

  // Tray and menus (main thread)
  virtual Result<MenuItemPtr> create_menu_entry(const MenuEntrySpec& spec) = 0;
  virtual Result<MenuPtr> create_menu(const std::vector<MenuItemPtr>& entries) = 0;
  virtual Status create_tray(TraySpec spec) = 0;
  virtual TrayIcon* find_tray(std::string_view id) = 0;

  // Process control: both end the event loop after an orderly shutdown.
  virtual void exit(int status) = 0;
  virtual void restart() = 0;  // starts the running executable again with the same arguments

  // Threads: run work on the main thread; run a task on the task runtime.
  virtual void post_to_main(std::function<void()> work) = 0;
  virtual void spawn(std::function<void(std::stop_token)> task) = 0;
  virtual Clock& clock() = 0;

  // Folders
  virtual Result<std::filesystem::path> config_dir() = 0;
  virtual Result<std::filesystem::path> downloads_dir() = 0;

  // Services
  virtual LoginItems& login_items() = 0;
  virtual Notifier& notifier() = 0;
  virtual UrlOpener& url_opener() = 0;
  virtual UpdateService& update_service() = 0;
};

// Settings the application gives the services when it registers them.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode;
  std::string current_version;
};

struct WindowStateSettings {
  std::string file_name;  // in the configuration folder
  bool size = true;
  bool position = true;
  bool maximized = true;
  bool decorations = true;
  bool fullscreen = true;
  bool visible = false;
};

// Assembles the shell: services first, then handlers, then build and run.
class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;
  virtual void add_single_instance(std::function<void()> on_second_launch) = 0;
  virtual void add_login_items(std::vector<std::string> args) = 0;
  virtual void add_notifications() = 0;
  virtual void add_url_opener() = 0;
  virtual void add_process_control() = 0;
  virtual void add_updater(const UpdaterSettings& settings) = 0;
  virtual void add_window_state(const WindowStateSettings& settings) = 0;

  virtual void on_invoke(InvokeHandler handler) = 0;
  virtual void on_setup(std::function<Status(Shell&)> setup) = 0;
  virtual void on_window_event(std::function<void(Window&, WindowEvent&)> handler) = 0;

  // Builds the shell; the builder keeps owning it.
  virtual Result<Shell*> build() = 0;
  // Runs the setup step, then the event loop; returns the exit status.
  virtual int run() = 0;
};

}  // namespace corvel::platform
