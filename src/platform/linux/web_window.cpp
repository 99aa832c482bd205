/*
 * Builds one GtkWindow holding a WebKitWebView and drives it. create checks the context, and build
 * wires the view, bridge, policy hooks and signal handlers before the first page loads. Public
 * methods run their GTK work through on_main, which fails once the destroy handler has cleared
 * window_. The configure and state handlers keep geometry_ current, and hide hands it to the save
 * callback.
 */
#include "platform/linux/web_window.hpp"

#include <algorithm>

#include "platform/linux/bridge.hpp"
#include "platform/linux/download_tracker.hpp"
#include "platform/linux/web_policy.hpp"
#include "platform/linux/window_icon.hpp"

namespace corvel::platform::linux_shell {
namespace {

// The part of the frame a user grabs to move a window: enough of it must be on a screen.
constexpr int kTitleBarHeight = 32;
constexpr int kTitleBarMinimumShown = 48;

// States in which the reported size and position are not the window's normal rectangle.
constexpr int kNotNormal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                           GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_TILED |
                           GDK_WINDOW_STATE_WITHDRAWN;

// One work area per monitor; empty without a default display, which makes title_bar_visible false
// for every position.
std::vector<GdkRectangle> work_areas() {
  std::vector<GdkRectangle> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return areas;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back(area);
  }
  return areas;
}

// Only X11 has global window positions; elsewhere they read as 0,0 and moves are ignored.
bool positions_supported() {
  GdkDisplay* display = gdk_display_get_default();
  // By type name: gdkx.h would bring in Xlib's macros (Status among them).
  return display != nullptr && g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0;
}

}  // namespace

// Intersects the strip from y to y+32 with each work area. E.g. an 800-wide window at x=-780 on a
// 1920-wide area at 0 overlaps by 20 pixels, under the 48 needed, so it fails; at x=-700 the
// overlap is 100. A window narrower than 48 needs its full width shown.
bool title_bar_visible(int x, int y, int width, const std::vector<GdkRectangle>& areas) {
  for (const auto& area : areas) {
    const int left = std::max(x, area.x);
    const int right = std::min(x + width, area.x + area.width);
    const int top = std::max(y, area.y);
    const int bottom = std::min(y + kTitleBarHeight, area.y + area.height);
    if (right - left >= std::min(kTitleBarMinimumShown, width) && bottom > top) return true;
  }
  return false;
}

WebWindow::WebWindow(std::string label, WebWindowContext context)
    : label_(std::move(label)), context_(std::move(context)) {}

Result<std::unique_ptr<WebWindow>> WebWindow::create(const WindowSettings& settings,
                                                     WebViewHooks hooks, WebWindowContext context) {
  if (context.web_context == nullptr) return fail("no web context to create the window in");
  std::unique_ptr<WebWindow> window(new WebWindow(settings.label, std::move(context)));
  window->build(settings, std::make_shared<const WebViewHooks>(std::move(hooks)));
  if (window->destroyed()) return fail("the window could not be created");
  // The page loads only after the policy and signal handlers are connected, so its first
  // navigation already passes through the hooks.
  webkit_web_view_load_uri(window->view_, settings.url.c_str());
  if (settings.visible) gtk_widget_show(GTK_WIDGET(window->window_));
  return window;
}

void WebWindow::build(const WindowSettings& settings, std::shared_ptr<const WebViewHooks> hooks) {
  hooks_ = std::move(hooks);
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (context_.application != nullptr) gtk_window_set_application(window_, context_.application);
  gtk_window_set_title(window_, settings.title.c_str());
  GdkGeometry hints{};
  hints.min_width = settings.min_width;
  hints.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // Geometry is applied before the window is shown, so the first map already uses the size,
  // position and flags.
  apply_geometry(settings);
  (void)set_window_icon(window_, std::nullopt);  // the desktop's generic icon otherwise

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge is the only way in for pages; a window without it would refuse nothing visibly.
  (void)install_bridge(content, context_.bridge_world, label_, context_.main, context_.invoke);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.web_context,
                                       "user-content-manager", content, nullptr));
  // The view was given the content manager as a construct property; this drops the reference from
  // webkit_user_content_manager_new.
  g_object_unref(content);
  WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_media_stream(web_settings,
                                          TRUE);  // the site may call; the hook decides
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  connect_web_policy(view_, hooks_);
  // The signal is on the shared web context, so its handler id is kept for the destructor, and
  // on_download_started filters by view.
  download_handler_ = g_signal_connect(context_.web_context, "download-started",
                                       G_CALLBACK(on_download_started), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

// Starts from the settings size; a saved size replaces it only when both sides are positive,
// raised to the minimums. E.g. saved 300x200 with minimum 400x300 gives 400x300.
void WebWindow::apply_geometry(const WindowSettings& settings) {
  geometry_ = WindowGeometry{};
  geometry_.width = settings.width;
  geometry_.height = settings.height;
  if (const auto& saved = context_.restored) {
    if (saved->width > 0 && saved->height > 0) {
      geometry_.width = std::max(saved->width, settings.min_width);
      geometry_.height = std::max(saved->height, settings.min_height);
    }
    // A position on a monitor that is gone would put the window where no one can reach it.
    if (saved->x && saved->y && positions_supported() &&
        title_bar_visible(*saved->x, *saved->y, geometry_.width, work_areas())) {
      geometry_.x = saved->x;
      geometry_.y = saved->y;
    }
    // The saved flags apply even when the saved position was dropped.
    geometry_.maximized = saved->maximized;
    geometry_.fullscreen = saved->fullscreen;
    geometry_.decorated = saved->decorated;
  }
  gtk_window_set_default_size(window_, geometry_.width, geometry_.height);
  if (geometry_.x && geometry_.y) gtk_window_move(window_, *geometry_.x, *geometry_.y);
  if (geometry_.maximized) gtk_window_maximize(window_);
  if (geometry_.fullscreen) gtk_window_fullscreen(window_);
  gtk_window_set_decorated(window_, geometry_.decorated);
}

// The shared web context outlives this window, so its handler is disconnected. The window's own
// handlers go before gtk_widget_destroy, so on_destroy does not run on an object being destroyed.
WebWindow::~WebWindow() {
  if (download_handler_ != 0) g_signal_handler_disconnect(context_.web_context, download_handler_);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

// A window already destroyed yields a failure instead of touching GTK.
Status WebWindow::on_main(std::function<Status()> work) {
  return context_.main->call([this, work = std::move(work)]() -> Status {
    if (window_ == nullptr) return fail("the window is gone");
    return work();
  });
}

Status WebWindow::show() {
  return on_main([this]() -> Status {
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
  });
}

Status WebWindow::hide() {
  return on_main([this]() -> Status {
    // No handler tracks decoration, so it is read back just before the geometry is saved.
    geometry_.decorated = gtk_window_get_decorated(window_);
    if (context_.save) context_.save(label_, geometry_);
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
  });
}

Status WebWindow::unminimise() {
  return on_main([this]() -> Status {
    gtk_window_deiconify(window_);
    return {};
  });
}

Status WebWindow::focus() {
  return on_main([this]() -> Status {
    gtk_window_present(window_);
    return {};
  });
}

Status WebWindow::set_overlay_icon(const std::optional<RgbaImage>& image) {
  return on_main([this, image] { return set_window_icon(window_, image); });
}

// The event handler may set refuse_close; TRUE keeps the window open, and FALSE lets GTK go on to
// destroy it.
gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  WindowEvent event;
  event.kind = WindowEvent::Kind::CloseRequested;
  if (window->context_.on_event) window->context_.on_event(*window, event);
  return event.refuse_close ? TRUE : FALSE;
}

gboolean WebWindow::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  const int state = gdk_window ? gdk_window_get_state(gdk_window) : window->state_;
  // Only the normal rectangle is kept: maximized and full-screen sizes come back by their flags,
  // and an iconified window reports a meaningless position.
  if ((state & kNotNormal) != 0 || !gtk_widget_get_visible(widget)) return FALSE;
  gtk_window_get_size(window->window_, &window->geometry_.width, &window->geometry_.height);
  // Elsewhere the position reads as 0,0, so the last kept position stays.
  if (positions_supported()) {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window->window_, &x, &y);
    window->geometry_.x = x;
    window->geometry_.y = y;
  }
  return FALSE;
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // Every state is kept so on_configure can use it before a GdkWindow exists.
  window->state_ = event->new_window_state;
  // While withdrawn or iconified the flags are left as they were, so hiding or minimising a
  // maximized window still saves it as maximized.
  if ((event->new_window_state & (GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_ICONIFIED)) == 0) {
    window->geometry_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    window->geometry_.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  return FALSE;
}

// Clearing both pointers makes on_main refuse work and the destructor skip destroying again.
void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
}

// The context emits this for downloads from every view it serves; only those from this window's
// view are tracked, with its hooks.
void WebWindow::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->view_ != nullptr && webkit_download_get_web_view(download) == window->view_) {
    track_download(download, window->hooks_);
  }
}

}  // namespace corvel::platform::linux_shell
