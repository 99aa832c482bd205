/*
 * Shows a tray icon through the StatusNotifierItem protocol on D-Bus. create_sni_tray checks the
 * menu type, turns the RGBA image into a list of scaled ARGB pixmaps, and builds a shared SniItem
 * that show_on exports. show_on registers the item object, exports the menu, owns a bus name
 * unique to this process and item, and watches for the watcher. Registration with the watcher
 * happens only while the name is owned and the watcher is present, and it is tried again whenever
 * either becomes true. Host method calls become click events and property reads are answered from
 * the item's fields. Tooltip changes go through main_ and reach the item only while it still
 * exists.
 */
#include "platform/linux/sni_tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "corvel/build_settings.hpp"
#include "platform/linux/dbusmenu.hpp"

namespace corvel::platform::linux_shell {

namespace {

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// Bounds each RegisterStatusNotifierItem call; a reply after this ends as an error, which the
// callback drops.
constexpr int kWatcherTimeoutMs = 5000;

// Holds a single interface, which is why the registration takes interfaces[0].
constexpr char kIntrospection[] = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewMenu"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// Sizes hosts pick from; the image's own size is added when it is not among them.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48, 64};

// One (width, height, ARGB32 in network byte order) entry of an icon pixmap.
GVariant* pixmap_entry(GdkPixbuf* pixbuf) {
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::string argb;
  argb.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // The row stride can exceed width*4, so each row starts at its own offset instead of following
    // the previous row's last pixel.
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      // Four bytes per pixel holds because the source pixbuf has alpha and the scaled copies keep
      // it; RGBA in memory is written as A,R,G,B, so bytes 10,20,30,255 become 255,10,20,30.
      const guint8* px = row + x * 4;
      argb += static_cast<char>(px[3]);
      argb += static_cast<char>(px[0]);
      argb += static_cast<char>(px[1]);
      argb += static_cast<char>(px[2]);
    }
  }
  // The bytes are copied into the variant, so argb may go out of scope; the floating result is
  // sunk by the builder it is added to.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  return g_variant_new("(ii@ay)", width, height, bytes);
}

Result<GVariant*> icon_pixmaps(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024) {
    return fail("the tray image must be between 1 and 1024 pixels on each side");
  }
  // Checked before the pixbuf wraps the buffer, because the pixbuf reads width*height*4 bytes
  // straight from it; a 16x16 image needs exactly 1024 bytes.
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return fail("the tray image's pixel data does not match its size");
  }
  // Wraps image.pixels without copying and with no destroy function, so it is valid only while
  // image is; it is unreffed before returning.
  GdkPixbuf* source = gdk_pixbuf_new_from_data(
      image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width) * 4, nullptr, nullptr);
  int own = static_cast<int>(std::max(image.width, image.height));
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  bool own_listed = false;
  // Each size up to the longer side scales that side to the size and the other in proportion, with
  // integer division and a minimum of 1. A 40x20 image gives 16x8, 22x11, 24x12 and 32x16; then 48
  // > 40 ends the loop, and the unscaled 40x20 is added because 40 was not listed.
  for (int size : kPixmapSizes) {
    // Break instead of continue relies on kPixmapSizes being ascending.
    if (size > own) break;
    own_listed = own_listed || size == own;
    int width = std::max(1, static_cast<int>(image.width) * size / own);
    int height = std::max(1, static_cast<int>(image.height) * size / own);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, width, height, GDK_INTERP_BILINEAR);
    g_variant_builder_add_value(&list, pixmap_entry(scaled));
    g_object_unref(scaled);
  }
  if (!own_listed) g_variant_builder_add_value(&list, pixmap_entry(source));
  g_object_unref(source);
  // The builder result is floating; sinking it gives the caller a full reference, which SniItem's
  // destructor later drops.
  return g_variant_ref_sink(g_variant_builder_end(&list));
}

// The <n> of the item's bus name: distinct for every tray the process creates, so a second
// one (or one made after the first is gone) never waits on a name still held.
int next_item_number() {
  // Pre-incremented, so the first number is 1; the atomic keeps numbers distinct even if two calls
  // race.
  static std::atomic<int> counter{0};
  return ++counter;
}

GVariant* no_pixmaps() {
  // A new floating empty array on every call, so it can be nested in another variant or returned
  // as a property value.
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

std::string error_text(GError* error) {
  // Takes ownership of error and frees it, so the caller must not use that GError again; null
  // gives a fixed message.
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// The tray's state, shared with changes queued from other threads so that one arriving after
// the tray is gone finds nothing instead of freed memory.
class SniItem : public std::enable_shared_from_this<SniItem> {
 public:
  // title_ and tooltip_ read spec_.tooltip after spec_ is moved in, which works because spec_ is
  // declared first; pixmaps_ takes over the reference icon_pixmaps returned.
  SniItem(TraySpec spec, std::shared_ptr<DbusMenu> menu, GVariant* pixmaps)
      : spec_(std::move(spec)),
        title_(spec_.tooltip),
        tooltip_(spec_.tooltip),
        menu_(std::move(menu)),
        pixmaps_(pixmaps) {}
  ~SniItem();
  SniItem(const SniItem&) = delete;
  SniItem& operator=(const SniItem&) = delete;

  Status show_on(GDBusConnection* connection);
  Status set_tooltip(const std::string& text);

 private:
  GVariant* property(const std::string& name) const;
  GVariant* tooltip_value() const;
  void handle(const std::string& method, GDBusMethodInvocation* invocation);
  void register_with_watcher();
  void emit(const char* interface, const char* signal, GVariant* parameters);
  void click(MouseButton button);

  // GDBus passes back the raw item pointer given at registration; the destructor unregisters the
  // object before the item is freed.
  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer self) {
    static_cast<SniItem*>(self)->handle(method, invocation);
  }
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* property, GError**, gpointer self) {
    return static_cast<SniItem*>(self)->property(property);
  }
  static void on_name_acquired(GDBusConnection*, const char*, gpointer self);
  static void on_name_lost(GDBusConnection*, const char*, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self);

  TraySpec spec_;
  std::string title_;
  std::string tooltip_;
  std::shared_ptr<DbusMenu> menu_;
  GVariant* pixmaps_;
  MainThreadCall main_;

  GDBusConnection* connection_ = nullptr;
  std::string bus_name_;
  // Zero means not set up; the destructor checks each of these before undoing it.
  unsigned registration_ = 0;
  unsigned name_owner_ = 0;
  unsigned watcher_watch_ = 0;
  bool menu_exported_ = false;
  // Together with watcher_present_, this gates register_with_watcher; each flag is flipped only by
  // its own bus callback.
  bool name_owned_ = false;
  bool watcher_present_ = false;
  // Cancelled in the destructor, so an outstanding RegisterStatusNotifierItem call is abandoned.
  GCancellable* cancellable_ = g_cancellable_new();
};

// Each teardown step is skipped when show_on did not get that far; only the pixmaps and the
// cancellable are always released.
SniItem::~SniItem() {
  g_cancellable_cancel(cancellable_);
  if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
  if (name_owner_ != 0) g_bus_unown_name(name_owner_);
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  // A menu shown by another tray stays where it is.
  if (menu_exported_) menu_->unexport();
  if (connection_ != nullptr) g_object_unref(connection_);
  g_object_unref(cancellable_);
  g_variant_unref(pixmaps_);
}

Status SniItem::show_on(GDBusConnection* connection) {
  GError* error = nullptr;
  // Parsed on each call; the registration keeps what it needs, so the node info is dropped right
  // after.
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (info == nullptr) return fail("tray interface: " + error_text(error));
  // No set_property entry, because every property in the introspection is read-only.
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  registration_ = g_dbus_connection_register_object(connection, kItemPath, info->interfaces[0],
                                                    &vtable, this, nullptr, &error);
  g_dbus_node_info_unref(info);
  // A failure here leaves nothing to undo, because connection_ is set only after success.
  if (registration_ == 0) return fail("cannot export the tray icon: " + error_text(error));
  connection_ = G_DBUS_CONNECTION(g_object_ref(connection));

  // Takes a weak reference, so a menu selection that arrives after the item is destroyed does
  // nothing.
  auto on_select = [weak = weak_from_this()](const std::string& id) {
    // Held for the call: the handler may take the tray down.
    auto self = weak.lock();
    if (!self || !self->spec_.on_menu) return;
    auto handler = self->spec_.on_menu;
    handler(id);
  };
  // On failure the item object stays registered, and the destructor unregisters it because
  // registration_ is already set.
  if (auto exported = menu_->export_on(connection, kMenuPath, on_select); !exported)
    return exported;
  menu_exported_ = true;

  // The menu and item are in place before the name is taken, so a host that reacts to the
  // registration finds both.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
              std::to_string(next_item_number());
  // The name has the form org.kde.StatusNotifierItem-<pid>-<n>, such as -4242-1 for the first tray
  // of process 4242; with no flags, a name already held leads to on_name_lost.
  name_owner_ =
      g_bus_own_name_on_connection(connection, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   on_name_acquired, on_name_lost, this, nullptr);
  // The appeared callback also fires right away if a watcher is already running, and again each
  // time one returns.
  watcher_watch_ =
      g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, this, nullptr);
  // Success means only that the objects are exported; the icon appears once both the name and the
  // watcher callbacks have fired.
  return {};
}

void SniItem::on_name_acquired(GDBusConnection*, const char*, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  item->name_owned_ = true;
  // Whichever of the two conditions becomes true last triggers the registration call.
  item->register_with_watcher();
}

void SniItem::on_name_lost(GDBusConnection*, const char*, gpointer self) {
  // This does not unregister from the watcher; it only blocks later attempts until
  // on_name_acquired sets the flag again.
  static_cast<SniItem*>(self)->name_owned_ = false;
}

// A watcher that appears (again) has no record of the item: a panel restart, or a host that
// came up after the program.
void SniItem::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  item->watcher_present_ = true;
  item->register_with_watcher();
}

void SniItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  static_cast<SniItem*>(self)->watcher_present_ = false;
}

void SniItem::register_with_watcher() {
  // Both flags are required: the call passes the item's own bus name, which must already be owned
  // for the watcher to reach the item.
  if (!name_owned_ || !watcher_present_) return;
  // Asynchronous with no user data, so the callback touches nothing of the item; errors are passed
  // as null and discarded.
  g_dbus_connection_call(
      connection_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kWatcherTimeoutMs,
      cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer) {
        // A refused registration is left as it is: the icon is shown when a watcher appears.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
      },
      nullptr);
}

GVariant* SniItem::tooltip_value() const {
  // The tooltip is the tuple (icon name, icon pixmaps, title, description); only the title slot
  // carries the text.
  return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), tooltip_.c_str(), "");
}

GVariant* SniItem::property(const std::string& name) const {
  // Each branch returns a new floating value for GDBus to take over.
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(build::kAppId);
  if (name == "Title") return g_variant_new_string(title_.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  // Adds a reference to the shared list instead of rebuilding the pixmaps on every read.
  if (name == "IconPixmap") return g_variant_ref(pixmaps_);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "ToolTip") return tooltip_value();
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  // Constant, matching the path where show_on exports the menu.
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  // The icon and attention names are empty: the icon is sent as pixels.
  return g_variant_new_string("");
}

void SniItem::click(MouseButton button) {
  if (!spec_.on_click) return;
  // Copied before the call, so the handler stays alive even if it destroys this item while
  // running.
  auto handler = spec_.on_click;
  // Only a button release is reported; no press event is generated.
  handler(TrayEvent{.kind = TrayEvent::Kind::Click, .button = button, .state = ButtonState::Up});
}

void SniItem::handle(const std::string& method, GDBusMethodInvocation* invocation) {
  // The reply goes first: a handler may end the program.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Every method arrives with its reply already sent; only these three produce events, so an
  // Activate from a left click becomes MouseButton::Left.
  if (method == "Activate") {
    click(MouseButton::Left);
  } else if (method == "SecondaryActivate") {
    click(MouseButton::Middle);
  } else if (method == "ContextMenu") {
    // Hosts show the exported menu themselves; a host that asks anyway gets a right click.
    click(MouseButton::Right);
  }
  // Scroll and the activation token have no use here.
}

// A null destination broadcasts the signal to every listener; any error is ignored.
void SniItem::emit(const char* interface, const char* signal, GVariant* parameters) {
  // A lost signal only delays the change until the host reads the properties again.
  g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, interface, signal, parameters,
                                nullptr);
}

Status SniItem::set_tooltip(const std::string& text) {
  std::weak_ptr<SniItem> weak = weak_from_this();
  // The lambda owns a copy of text and only a weak reference to the item, so it depends on nothing
  // the caller holds.
  return main_.run([weak, text]() -> Status {
    auto self = weak.lock();
    if (!self) return fail("the tray icon is gone");
    self->tooltip_ = text;
    // With no connection, only the stored text changes and no signal is sent.
    if (self->connection_ == nullptr) return {};
    // Both NewToolTip and a standard PropertiesChanged carrying the new value are sent, so hosts
    // that listen for either one see the change.
    self->emit(kItemInterface, "NewToolTip", nullptr);
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "ToolTip", self->tooltip_value());
    // The list of invalidated properties is empty, because the new value is sent in full.
    self->emit(
        "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}@as)", kItemInterface, &changed, g_variant_new_strv(nullptr, 0)));
    return {};
  });
}

// The handle the shell keeps; the shared state stays reachable for queued changes only.
class SniTray final : public TrayIcon {
 public:
  explicit SniTray(std::shared_ptr<SniItem> item) : item_(std::move(item)) {}
  Status set_tooltip(const std::string& text) override { return item_->set_tooltip(text); }

 private:
  // The only lasting strong reference: destroying the SniTray runs ~SniItem, unless a menu handler
  // or tooltip change holds a locked copy at that moment.
  std::shared_ptr<SniItem> item_;
};

}  // namespace

Result<MenuItemPtr> create_menu_entry(const MenuEntrySpec& spec) {
  // Separators need no id; any other kind with an empty id is refused.
  if (spec.kind != MenuEntryKind::Separator && spec.id.empty())
    return fail("a menu entry needs an id");
  MenuEntrySpec own = spec;
  // checked is cleared for every kind except Check, so a plain entry never carries a check state.
  if (own.kind != MenuEntryKind::Check) own.checked = false;
  return std::make_shared<DbusMenuEntry>(std::move(own));
}

Result<MenuPtr> create_menu(const std::vector<MenuItemPtr>& entries) {
  std::vector<std::shared_ptr<DbusMenuEntry>> own;
  for (const auto& entry : entries) {
    // Entries must be the DbusMenuEntry objects that create_menu_entry returns; one entry of
    // another type fails the whole menu, and nothing is built.
    auto ours = std::dynamic_pointer_cast<DbusMenuEntry>(entry);
    if (!ours) return fail("a menu entry was not made by create_menu_entry");
    own.push_back(std::move(ours));
  }
  auto menu = DbusMenu::create(std::move(own));
  if (!menu) return fail(menu.error());
  return MenuPtr(std::move(*menu));
}

Result<std::unique_ptr<TrayIcon>> create_sni_tray(GDBusConnection* connection, TraySpec spec) {
  // The same type rule applies to the menu; a null spec.menu also fails here, because casting null
  // yields null.
  auto menu = std::dynamic_pointer_cast<DbusMenu>(spec.menu);
  if (!menu) return fail("the tray menu was not made by create_menu");
  // Converted before the item exists, so an invalid image fails before any D-Bus work.
  auto pixmaps = icon_pixmaps(spec.image);
  if (!pixmaps) return fail(pixmaps.error());
  // *pixmaps is a full reference, and its ownership moves to the item.
  auto item = std::make_shared<SniItem>(std::move(spec), std::move(menu), *pixmaps);
  // Without a session bus there is nowhere to show the icon; the program runs on without it.
  if (connection != nullptr) {
    if (auto shown = item->show_on(connection); !shown) return fail(shown.error());
  }
  return std::unique_ptr<TrayIcon>(std::make_unique<SniTray>(std::move(item)));
}

}  // namespace corvel::platform::linux_shell
