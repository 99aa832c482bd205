// The program's window: a GtkWindow holding one WebKitWebView, with the bridge, the web-view
// hooks and the window's geometry kept in the window-state store.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/main_thread.hpp"
#include "platform/linux/window_state.hpp"
#include "platform/ports.hpp"

namespace corvel::platform::linux_shell {

struct WebWindowContext {
  WebKitWebContext* web_context = nullptr;  // shared by every window
  std::string bridge_world;
  std::shared_ptr<MainThread> main;
  std::shared_ptr<InvokeHandler> invoke;
  std::function<void(Window&, WindowEvent&)> on_event;
  // The geometry to start from (restored by the store), if any.
  std::optional<WindowGeometry> restored;
  // Called with the window's current geometry when the store should write it (on hide).
  std::function<void(const std::string& label, const WindowGeometry&)> save;
  GtkApplication* application = nullptr;
};

class WebWindow final : public Window {
 public:
  static Result<std::unique_ptr<WebWindow>> create(const WindowSettings& settings,
                                                   WebViewHooks hooks, WebWindowContext context);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status unminimise() override;
  Status focus() override;
  Status set_overlay_icon(const std::optional<RgbaImage>& image) override;

  // Main thread.
  const WindowGeometry& geometry() const { return geometry_; }
  bool destroyed() const { return window_ == nullptr; }

 private:
  WebWindow(std::string label, WebWindowContext context);
  Status on_main(std::function<Status()> work);
  void build(const WindowSettings& settings, std::shared_ptr<const WebViewHooks> hooks);
  void apply_geometry(const WindowSettings& settings);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer self);

  std::string label_;
  WebWindowContext context_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<const WebViewHooks> hooks_;
  gulong download_handler_ = 0;
  WindowGeometry geometry_;
  GdkWindowState state_ = GdkWindowState(0);
};

// Whether a window whose frame starts at (x, y) with the given width shows its title-bar strip
// on one of the work areas (x, y, width, height each).
bool title_bar_visible(int x, int y, int width, const std::vector<GdkRectangle>& work_areas);

}  // namespace corvel::platform::linux_shell
