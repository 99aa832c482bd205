// The tray as a desktop's tray host sees it: the test plays the StatusNotifierWatcher and host
// on a private session bus and talks to the item over D-Bus only.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "base/png.hpp"
#include "bus_helpers.hpp"
#include "corvel/build_settings.hpp"
#include "lib/resources.hpp"
#include "platform/linux/sni_tray.hpp"

namespace corvel::testing {
namespace {

using platform::MenuEntryKind;
using platform::MenuEntrySpec;
using platform::TrayEvent;

// The interfaces the host calls at /StatusNotifierItem and /MenuBar on the item's name.
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

// The watcher of a desktop session: records who registers, as a panel would.
class Watcher {
 public:
  // Registered on the test thread with no thread-default context pushed, so its callbacks run only
  // while the test iterates the default main context, for example inside spin_until.
  explicit Watcher(GDBusConnection* connection) : connection_(connection) {
    static const char kXml[] = R"(<node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
      <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
      </interface></node>)";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(
        connection, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    // If another peer holds the watcher name, owned_ stays false; each test asserts it before
    // relying on registrations.
    owned_ = own_name(connection, "org.kde.StatusNotifierWatcher");
  }
  ~Watcher() {
    // Releasing the name is what makes the watcher vanish from the bus in the restart test.
    if (owned_) release_name(connection_, "org.kde.StatusNotifierWatcher");
    g_dbus_connection_unregister_object(connection_, registration_);
  }

  bool owned() const { return owned_; }
  // (sender, service argument) of each registration.
  std::vector<std::pair<std::string, std::string>> registrations;

 private:
  // Both methods take one string, so it is parsed once; host registrations are answered but not
  // recorded, and an item registration keeps the sender's unique name alongside the service it
  // named.
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*,
                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      static_cast<Watcher*>(self)->registrations.emplace_back(sender, service);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  // Fixed answers: protocol version 0, a host always reported as registered, and an empty list for
  // the remaining property, RegisteredStatusNotifierItems.
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError**, gpointer) {
    std::string property = name;
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    return g_variant_new_strv(nullptr, 0);
  }

  GDBusConnection* connection_;
  unsigned registration_ = 0;
  bool owned_ = false;
};

// One entry of the menu layout as the host reads it.
struct LayoutEntry {
  int id = 0;
  // Each value is the content of the a{sv} variant, already unboxed.
  std::map<std::string, VariantPtr> properties;

  // Absent yields "" so a missing property compares equal to an empty default; a present value
  // must be a string.
  std::string text(const std::string& name) const {
    auto it = properties.find(name);
    return it == properties.end() ? "" : g_variant_get_string(it->second.get(), nullptr);
  }
  // nullopt for an absent flag lets callers pick the dbusmenu default with value_or.
  std::optional<bool> flag(const std::string& name) const {
    auto it = properties.find(name);
    if (it == properties.end()) return std::nullopt;
    return g_variant_get_boolean(it->second.get()) != FALSE;
  }
  std::optional<int> number(const std::string& name) const {
    auto it = properties.find(name);
    if (it == properties.end()) return std::nullopt;
    return g_variant_get_int32(it->second.get());
  }
};

struct Layout {
  unsigned revision = 0;
  LayoutEntry root;
  std::vector<LayoutEntry> children;
};

// An entry from an (ia{sv}...) tuple: a layout node or an ItemsPropertiesUpdated element.
LayoutEntry read_entry(GVariant* node) {
  // Child 0 is the id and child 1 the property dictionary; a layout node's children at index 2 are
  // ignored here.
  LayoutEntry entry;
  g_variant_get_child(node, 0, "i", &entry.id);
  GVariant* props = g_variant_get_child_value(node, 1);
  GVariantIter iter;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&iter, props);
  // The key borrows from props; the value is a new reference now owned by the map.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value))
    entry.properties[key] = VariantPtr(value);
  g_variant_unref(props);
  return entry;
}

// The layout test expects these back in this order, with "Restart to update" disabled and "Open at
// login" checked.
std::vector<MenuEntrySpec> tray_menu_specs() {
  return {
      {MenuEntryKind::Item, "open", "Open Corvel", true, false},
      {MenuEntryKind::Separator, "", "", true, false},
      {MenuEntryKind::Check, "login", "Open at login", true, true},
      {MenuEntryKind::Item, "check", "Check for updates", true, false},
      {MenuEntryKind::Item, "install", "Restart to update", false, false},
      {MenuEntryKind::Separator, "", "", true, false},
      {MenuEntryKind::Item, "quit", "Quit Corvel", true, false},
  };
}

platform::RgbaImage tray_image() {
  // Dereferences the decode result, so the bundled PNG must decode.
  return *base::decode_png(std::span(resources::tray_png.data(), resources::tray_png.size()));
}

// host plays the panel and item_bus belongs to the tray, so every call crosses the bus as between
// two processes; the recorder subscribes on host before any tray exists, so no announcement is
// missed.
class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = connect_session();
    item_bus = connect_session();
    ASSERT_TRUE(host && item_bus);
    recorder = std::make_unique<SignalRecorder>(host.get());
    for (const auto& spec : tray_menu_specs()) {
      auto entry = platform::linux_shell::create_menu_entry(spec);
      ASSERT_TRUE(entry) << entry.error();
      // Both separators have the id "", so entries keeps only the last one; ordered holds all
      // seven, which is why separators are reached through ordered.
      entries[spec.id] = *entry;
      ordered.push_back(*entry);
    }
    // The entries now belong to this menu; MenusTakeOnlyTheirOwnFreeEntries shows that none of
    // them can join another.
    auto made = platform::linux_shell::create_menu(ordered);
    ASSERT_TRUE(made) << made.error();
    menu = *made;
  }

  void TearDown() override {
    // The tray goes first and its queued main-loop work runs while both connections still exist;
    // the members are destroyed after TearDown.
    tray.reset();
    spin_idle();
  }

  platform::TraySpec tray_spec() {
    platform::TraySpec spec;
    spec.id = "main";
    spec.image = tray_image();
    spec.tooltip = "Corvel";
    spec.menu = menu;
    // The callbacks only append; they run on the main loop while a call or spin is in progress,
    // and tests read them afterwards.
    spec.on_click = [this](const TrayEvent& event) { clicks.push_back(event); };
    spec.on_menu = [this](const std::string& id) { chosen.push_back(id); };
    return spec;
  }

  void start_tray(GDBusConnection* bus) {
    auto made = platform::linux_shell::create_sni_tray(bus, tray_spec());
    ASSERT_TRUE(made) << made.error();
    tray = std::move(*made);
  }

  // Starts the watcher, then the tray, and waits for the registration.
  void start_registered() {
    // The watcher comes first so the tray registers at start; the service it names is then the
    // destination for every item and menu call.
    watcher = std::make_unique<Watcher>(host.get());
    ASSERT_TRUE(watcher->owned());
    start_tray(item_bus.get());
    ASSERT_TRUE(spin_until([&] { return !watcher->registrations.empty(); }));
    item_name = watcher->registrations.front().second;
  }

  platform::Result<VariantPtr> item_call(const std::string& method, GVariant* parameters) {
    // call() keeps the default main loop turning while it waits, so the tray in this process can
    // answer its own bus traffic.
    return call(host.get(), item_name, "/StatusNotifierItem", kItemInterface, method, parameters);
  }
  platform::Result<VariantPtr> menu_call(const std::string& method, GVariant* parameters) {
    return call(host.get(), item_name, "/MenuBar", kMenuInterface, method, parameters);
  }

  // Fetches everything with GetAll and picks one; an absent property yields a null VariantPtr,
  // after a failed call has been recorded.
  VariantPtr item_property(const std::string& name) {
    auto all = call(host.get(), item_name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                    "GetAll", g_variant_new("(s)", kItemInterface));
    EXPECT_TRUE(all) << all.error();
    if (!all) return nullptr;
    GVariant* props = g_variant_get_child_value(all->get(), 0);
    GVariant* value = g_variant_lookup_value(props, name.c_str(), nullptr);
    g_variant_unref(props);
    return VariantPtr(value);
  }

  Layout layout() {
    Layout out;
    auto reply =
        menu_call("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    EXPECT_TRUE(reply) << reply.error();
    if (!reply) return out;
    GVariant* root = nullptr;
    // The reply is (revision, root node), and the root's third field is av, each child node boxed
    // in a variant.
    g_variant_get(reply->get(), "(u@(ia{sv}av))", &out.revision, &root);
    out.root = read_entry(root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      out.children.push_back(read_entry(child));
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    return out;
  }

  // Searches only the top-level children; with no match it records a failure and returns -1 so the
  // test can go on.
  int menu_id(const std::string& label) {
    for (const auto& entry : layout().children) {
      if (entry.text("label") == label) return entry.id;
    }
    ADD_FAILURE() << "no menu entry labelled " << label;
    return -1;
  }

  platform::Result<VariantPtr> send_event(int id, const char* event) {
    // dbusmenu Event arguments: item id, event name, data (an int32 0 here) and timestamp 0.
    return menu_call("Event", g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u));
  }

  // Runs work on a thread of its own while the main loop keeps turning, as a task would.
  template <class Work>
  void from_worker(Work work) {
    // done is atomic because the worker writes it while this thread spins; the join comes before
    // the assert, so the worker never outlives the references it captured, even after a timeout.
    std::atomic<bool> done = false;
    std::thread worker([&] {
      work();
      done = true;
    });
    bool finished = spin_until([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);
  }

  ConnectionPtr host;
  ConnectionPtr item_bus;
  std::unique_ptr<SignalRecorder> recorder;
  std::unique_ptr<Watcher> watcher;
  std::map<std::string, platform::MenuItemPtr> entries;
  std::vector<platform::MenuItemPtr> ordered;
  platform::MenuPtr menu;
  std::unique_ptr<platform::TrayIcon> tray;
  std::string item_name;
  std::vector<TrayEvent> clicks;
  std::vector<std::string> chosen;
};

TEST_F(TrayTest, RegistersItsOwnBusNameWithTheWatcher) {
  start_registered();
  // The item's bus name starts with this prefix built from the process id.
  std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
  EXPECT_TRUE(item_name.starts_with(prefix)) << item_name;
  // Exactly one such name is on the bus, and it is the one the tray registered.
  EXPECT_EQ(names_with_prefix(host.get(), prefix), std::vector<std::string>{item_name});
}

TEST_F(TrayTest, PropertiesDescribeAnActivatableIconWithItsMenu) {
  start_registered();
  EXPECT_STREQ(g_variant_get_string(item_property("Category").get(), nullptr), "ApplicationStatus");
  EXPECT_STREQ(g_variant_get_string(item_property("Id").get(), nullptr), build::kAppId);
  EXPECT_STREQ(g_variant_get_string(item_property("Title").get(), nullptr), "Corvel");
  EXPECT_STREQ(g_variant_get_string(item_property("Status").get(), nullptr), "Active");
  EXPECT_FALSE(g_variant_get_boolean(item_property("ItemIsMenu").get()));
  EXPECT_STREQ(g_variant_get_string(item_property("Menu").get(), nullptr), "/MenuBar");

  VariantPtr tooltip = item_property("ToolTip");
  ASSERT_TRUE(tooltip);
  const char* icon_name = nullptr;
  const char* title = nullptr;
  const char* text = nullptr;
  GVariant* pixmaps = nullptr;
  // ToolTip is (icon name, pixmaps, title, text); the pixmaps are taken as a new reference and
  // dropped.
  g_variant_get(tooltip.get(), "(&s@a(iiay)&s&s)", &icon_name, &pixmaps, &title, &text);
  EXPECT_STREQ(title, "Corvel");
  EXPECT_STREQ(text, "");
  g_variant_unref(pixmaps);
}

TEST_F(TrayTest, IconPixmapIsTheTrayImageInNetworkOrderArgb) {
  start_registered();
  VariantPtr pixmaps = item_property("IconPixmap");
  ASSERT_TRUE(pixmaps);
  platform::RgbaImage image = tray_image();
  std::vector<int> sizes;
  bool full_size_matches = false;
  for (gsize i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
    int width = 0;
    int height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &width, &height, &bytes);
    gsize length = 0;
    auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &length, 1));
    // Four bytes per pixel: a 22x22 pixmap must hold 1936 bytes.
    EXPECT_EQ(length, static_cast<gsize>(width) * height * 4) << width << "x" << height;
    sizes.push_back(width);
    if (width == static_cast<int>(image.width) && height == static_cast<int>(image.height)) {
      std::vector<std::uint8_t> expected;
      for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
        // RGBA to ARGB per pixel: bytes 10 20 30 255 are expected as 255 10 20 30.
        expected.insert(expected.end(), {image.pixels[p + 3], image.pixels[p], image.pixels[p + 1],
                                         image.pixels[p + 2]});
      }
      full_size_matches = std::vector<std::uint8_t>(data, data + length) == expected;
    }
    g_variant_unref(bytes);
  }
  EXPECT_TRUE(full_size_matches);
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), 22), sizes.end());  // a panel-sized one too
}

TEST_F(TrayTest, ActivateIsALeftButtonReleaseAndOtherMethodsAreNot) {
  start_registered();
  ASSERT_TRUE(item_call("Activate", g_variant_new("(ii)", 10, 20)));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].kind, TrayEvent::Kind::Click);
  EXPECT_EQ(clicks[0].button, platform::MouseButton::Left);
  EXPECT_EQ(clicks[0].state, platform::ButtonState::Up);

  clicks.clear();
  ASSERT_TRUE(item_call("SecondaryActivate", g_variant_new("(ii)", 0, 0)));
  ASSERT_TRUE(item_call("Scroll", g_variant_new("(is)", 1, "vertical")));
  // Other methods may report events, but none as a left click, and none reaches the menu handler.
  for (const auto& click : clicks) EXPECT_NE(click.button, platform::MouseButton::Left);
  EXPECT_TRUE(chosen.empty());
}

TEST_F(TrayTest, LayoutListsTheSevenEntriesWithTheirStates) {
  start_registered();
  Layout menu_layout = layout();
  EXPECT_EQ(menu_layout.root.id, 0);
  EXPECT_EQ(menu_layout.root.text("children-display"), "submenu");
  ASSERT_EQ(menu_layout.children.size(), 7u);

  struct Expected {
    const char* type;
    const char* label;
    bool enabled;
    std::optional<int> toggle_state;
  };
  const Expected expected[] = {
      {"", "Open Corvel", true, std::nullopt},
      {"separator", "", true, std::nullopt},
      {"", "Open at login", true, 1},
      {"", "Check for updates", true, std::nullopt},
      {"", "Restart to update", false, std::nullopt},
      {"separator", "", true, std::nullopt},
      {"", "Quit Corvel", true, std::nullopt},
  };
  std::set<int> ids;
  // Ids must be distinct and non-zero, since 0 is the root's id.
  for (std::size_t i = 0; i < 7; ++i) {
    const LayoutEntry& entry = menu_layout.children[i];
    SCOPED_TRACE(i);
    ids.insert(entry.id);
    EXPECT_NE(entry.id, 0);
    EXPECT_EQ(entry.text("type"), expected[i].type);
    EXPECT_EQ(entry.text("label"), expected[i].label);
    EXPECT_EQ(entry.flag("enabled").value_or(true), expected[i].enabled);
    EXPECT_EQ(entry.number("toggle-state"), expected[i].toggle_state);
    // This tests whether the optional is engaged, not its value, so an expected state of 0 would
    // still expect "checkmark".
    EXPECT_EQ(entry.text("toggle-type"), expected[i].toggle_state ? "checkmark" : "");
  }
  EXPECT_EQ(ids.size(), 7u);
}

TEST_F(TrayTest, ClickedEventsReachTheMenuHandlerOnlyForChoosableEntries) {
  start_registered();
  Layout menu_layout = layout();
  struct Case {
    std::size_t index;
    const char* event;
    std::vector<std::string> chosen;
  };
  // Only clicks on enabled, non-separator entries report their spec id; hovered and opened events
  // report nothing, yet every call still succeeds.
  const Case cases[] = {
      {0, "clicked", {"open"}}, {2, "clicked", {"login"}}, {3, "clicked", {"check"}},
      {6, "clicked", {"quit"}}, {4, "clicked", {}},  // disabled
      {1, "clicked", {}},                            // separator
      {0, "hovered", {}},       {0, "opened", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + c.event);
    chosen.clear();
    ASSERT_TRUE(send_event(menu_layout.children[c.index].id, c.event));
    EXPECT_EQ(chosen, c.chosen);
  }
  // The host does not toggle a check entry; the program sets the mark itself.
  EXPECT_EQ(layout().children[2].number("toggle-state"), 1);

  chosen.clear();
  // An unknown id gets an error reply rather than a silent success.
  EXPECT_FALSE(send_event(999, "clicked"));
  // One known and one unknown id: the known one is still delivered, and the reply's array lists
  // only 998.
  auto group = menu_call("EventGroup", g_variant_new_parsed("([(%i, 'clicked', <0>, uint32 0), "
                                                            "(998, 'clicked', <0>, uint32 0)],)",
                                                            menu_layout.children[3].id));
  ASSERT_TRUE(group) << group.error();
  EXPECT_EQ(chosen, std::vector<std::string>{"check"});
  GVariant* errors = g_variant_get_child_value(group->get(), 0);
  ASSERT_EQ(g_variant_n_children(errors), 1u);
  int bad = 0;
  g_variant_get_child(errors, 0, "i", &bad);
  EXPECT_EQ(bad, 998);
  g_variant_unref(errors);
}

TEST_F(TrayTest, ChangesFromAWorkerThreadAreAppliedAndAnnounced) {
  start_registered();
  unsigned first_revision = layout().revision;
  int install_id = menu_id("Restart to update");
  // Cleared after the first GetLayout, so only announcements caused by the worker's setters are
  // counted.
  recorder->clear();

  platform::Status relabelled, enabled, unchecked;
  from_worker([&] {
    relabelled = entries["install"]->set_text("Restart to update to 1.4.0");
    enabled = entries["install"]->set_enabled(true);
    unchecked = entries["login"]->set_checked(false);
  });
  EXPECT_TRUE(relabelled) << relabelled.error();
  EXPECT_TRUE(enabled) << enabled.error();
  EXPECT_TRUE(unchecked) << unchecked.error();

  // The three setters produce at least three ItemsPropertiesUpdated signals, which arrive on host
  // only while the main loop turns.
  ASSERT_TRUE(spin_until([&] { return recorder->named("ItemsPropertiesUpdated").size() >= 3; }));
  // The last update of the install entry carries both the new label and the enabled state.
  std::optional<LayoutEntry> install_update;
  for (const auto* signal : recorder->named("ItemsPropertiesUpdated")) {
    EXPECT_EQ(signal->path, "/MenuBar");
    GVariant* updated = g_variant_get_child_value(signal->parameters.get(), 0);
    for (gsize i = 0; i < g_variant_n_children(updated); ++i) {
      GVariant* entry = g_variant_get_child_value(updated, i);
      LayoutEntry read = read_entry(entry);
      // Later signals overwrite earlier ones, so install_update ends up holding the last one for
      // the install entry.
      if (read.id == install_id) install_update = std::move(read);
      g_variant_unref(entry);
    }
    g_variant_unref(updated);
  }
  ASSERT_TRUE(install_update);
  EXPECT_EQ(install_update->text("label"), "Restart to update to 1.4.0");
  EXPECT_EQ(install_update->flag("enabled"), true);

  ASSERT_TRUE(spin_until([&] { return !recorder->named("LayoutUpdated").empty(); }));
  Layout after = layout();
  EXPECT_GT(after.revision, first_revision);
  guint32 announced = 0;
  // LayoutUpdated's first argument is the revision, and it must match what GetLayout now reports.
  g_variant_get_child(recorder->named("LayoutUpdated").back()->parameters.get(), 0, "u",
                      &announced);
  EXPECT_EQ(announced, after.revision);
  EXPECT_EQ(after.children[4].text("label"), "Restart to update to 1.4.0");
  EXPECT_EQ(after.children[4].flag("enabled").value_or(true), true);
  EXPECT_EQ(after.children[2].number("toggle-state"), 0);

  // Now choosable.
  ASSERT_TRUE(send_event(install_id, "clicked"));
  EXPECT_EQ(chosen, std::vector<std::string>{"install"});
}

TEST_F(TrayTest, SettersRefuseWhatAnEntryKindCannotHave) {
  start_registered();
  // An Item has no checked state and a separator has no text, so both setters fail and nothing
  // changes in the layout.
  EXPECT_FALSE(entries["open"]->set_checked(true));
  EXPECT_FALSE(ordered[1]->set_text("x"));  // a separator
  EXPECT_EQ(layout().children[0].number("toggle-state"), std::nullopt);
}

TEST_F(TrayTest, TooltipChangeFromAWorkerIsAnnounced) {
  start_registered();
  recorder->clear();
  platform::Status set;
  // set_tooltip runs on a worker; the change must still be announced as NewToolTip from the item's
  // path and show up in GetAll.
  from_worker([&] { set = tray->set_tooltip("Corvel · 3 unread"); });
  ASSERT_TRUE(set) << set.error();
  ASSERT_TRUE(spin_until([&] { return !recorder->named("NewToolTip").empty(); }));
  EXPECT_EQ(recorder->named("NewToolTip").front()->path, "/StatusNotifierItem");

  VariantPtr tooltip = item_property("ToolTip");
  ASSERT_TRUE(tooltip);
  const char* title = nullptr;
  // A null pointer skips that field.
  g_variant_get(tooltip.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
  EXPECT_STREQ(title, "Corvel · 3 unread");
}

// With no watcher yet, the tray still takes its name; a watcher that appears later gets a
// registration, and so does a new one after the old watcher has released its name.
TEST_F(TrayTest, RegistersWhenAWatcherAppearsLaterAndAgainAfterARestart) {
  start_tray(item_bus.get());
  std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
  ASSERT_TRUE(spin_until([&] { return !names_with_prefix(host.get(), prefix).empty(); }));
  spin_idle();

  watcher = std::make_unique<Watcher>(host.get());
  ASSERT_TRUE(watcher->owned());
  ASSERT_TRUE(spin_until([&] { return !watcher->registrations.empty(); }));
  EXPECT_TRUE(watcher->registrations.front().second.starts_with(prefix));

  // A panel restart: the watcher goes away and a new one comes up.
  watcher.reset();
  spin_idle();
  watcher = std::make_unique<Watcher>(host.get());
  ASSERT_TRUE(watcher->owned());
  EXPECT_TRUE(spin_until([&] { return !watcher->registrations.empty(); }));
}

TEST_F(TrayTest, WithoutASessionBusTheTrayStillWorksLocally) {
  // With a null bus every setter still succeeds and no item name appears on the bus.
  start_tray(nullptr);
  EXPECT_TRUE(tray->set_tooltip("Corvel · 1 unread"));
  EXPECT_TRUE(entries["install"]->set_text("Restart to update to 2.0.0"));
  EXPECT_TRUE(entries["login"]->set_checked(false));
  spin_idle();
  EXPECT_TRUE(names_with_prefix(host.get(), "org.kde.StatusNotifierItem-").empty());
}

// A MenuItem not made by create_menu_entry; its setters do nothing and succeed, yet create_menu
// refuses it.
struct ForeignEntry final : platform::MenuItem {
  const std::string& id() const override { return name; }
  platform::Status set_text(const std::string&) override { return {}; }
  platform::Status set_enabled(bool) override { return {}; }
  platform::Status set_checked(bool) override { return {}; }
  std::string name = "foreign";
};

TEST_F(TrayTest, MenusTakeOnlyTheirOwnFreeEntries) {
  // create_menu refuses an entry already in a menu, a foreign type, a null entry, and the same
  // fresh entry given twice.
  EXPECT_FALSE(platform::linux_shell::create_menu({entries["open"]}));  // already in a menu
  EXPECT_FALSE(platform::linux_shell::create_menu({std::make_shared<ForeignEntry>()}));
  EXPECT_FALSE(platform::linux_shell::create_menu({nullptr}));
  auto fresh =
      *platform::linux_shell::create_menu_entry({MenuEntryKind::Item, "x", "X", true, false});
  EXPECT_FALSE(platform::linux_shell::create_menu({fresh, fresh}));
}

}  // namespace
}  // namespace corvel::testing
