"""The test's side of the session bus: a StatusNotifierWatcher acting as the tray host, and a
notification server that records every notification. Both live on one connection served by a
GLib main loop in a thread; the test thread reads what they recorded and calls the tray item."""

import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .waiting import wait_until  # noqa: E402

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
NOTIFY_NAME = "org.freedesktop.Notifications"
NOTIFY_PATH = "/org/freedesktop/Notifications"

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

NOTIFY_XML = """
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""

CONNECTION_FLAGS = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                    | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)


class BusPeer:
    """Owns the watcher and notification names on the private bus."""

    def __init__(self, address):
        self.address = address
        self._lock = threading.Condition()
        self.registrations = []  # (bus name, object path), in order
        self.notifications = []  # dicts, in order
        self.closed = []
        self._ready = threading.Event()
        self._failure = None
        self._loop = None
        self._thread = threading.Thread(target=self._serve, name="bus-peer", daemon=True)

    def start(self):
        self._thread.start()
        self._ready.wait(15)
        if self._failure or not self._ready.is_set():
            raise RuntimeError(f"the test's bus peer did not start: {self._failure}")
        # Calls from the test thread go through their own connection.
        self.caller = Gio.DBusConnection.new_for_address_sync(self.address, CONNECTION_FLAGS, None, None)
        return self

    def stop(self):
        if self._loop is not None:
            self._loop.quit()
        self._thread.join(10)
        if getattr(self, "caller", None) is not None:
            self.caller.close_sync(None)

    # -- the served side (bus thread) ------------------------------------------------------

    def _serve(self):
        context = GLib.MainContext.new()
        context.push_thread_default()
        try:
            self.connection = Gio.DBusConnection.new_for_address_sync(self.address, CONNECTION_FLAGS, None, None)
            watcher = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
            notify = Gio.DBusNodeInfo.new_for_xml(NOTIFY_XML).interfaces[0]
            self.connection.register_object(WATCHER_PATH, watcher, self._on_watcher_call, self._on_watcher_property, None)
            self.connection.register_object(NOTIFY_PATH, notify, self._on_notify_call, None, None)
            for name in (WATCHER_NAME, NOTIFY_NAME):
                reply = self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  GLib.Variant("(su)", (name, 4)), None, 0, 5000, None)
                if reply.unpack()[0] != 1:
                    raise RuntimeError(f"could not own {name}")
            self._loop = GLib.MainLoop.new(context, False)
            self._ready.set()
            self._loop.run()
        except Exception as error:  # reported to start()
            self._failure = error
            self._ready.set()
        finally:
            context.pop_thread_default()

    def _on_watcher_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self._lock:
                self.registrations.append(item)
                self._lock.notify_all()
            invocation.return_value(None)
            connection.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item[0] + item[1],)))
        else:
            invocation.return_value(None)

    def _on_watcher_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            with self._lock:
                return GLib.Variant("as", [bus + obj for bus, obj in self.registrations])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def _on_notify_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "Notify":
            app_name, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            with self._lock:
                number = len(self.notifications) + 1
                self.notifications.append({"id": number, "app_name": app_name, "replaces_id": replaces,
                                           "app_icon": icon, "summary": summary, "body": body,
                                           "actions": actions, "hints": hints, "timeout": timeout,
                                           "time": time.monotonic()})
                self._lock.notify_all()
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "CloseNotification":
            number = params.unpack()[0]
            with self._lock:
                self.closed.append(number)
            invocation.return_value(None)
            connection.emit_signal(None, NOTIFY_PATH, NOTIFY_NAME, "NotificationClosed",
                                   GLib.Variant("(uu)", (number, 3)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("corvel-e2e", "Corvel tests", "1.0", "1.2")))
        else:
            invocation.return_error_literal(Gio.dbus_error_quark(), Gio.DBusError.UNKNOWN_METHOD, method)

    # -- the test's side ---------------------------------------------------------------------

    def notices(self):
        """(title, body) of every notification so far."""
        with self._lock:
            return [(n["summary"], n["body"]) for n in self.notifications]

    def wait_notice(self, title, timeout=15):
        """The first notification with this title, waiting for it."""
        def find():
            with self._lock:
                return next((n for n in self.notifications if n["summary"] == title), None)
        return wait_until(find, timeout, f"a notification titled {title!r} (seen: {self.notices()})")

    def wait_tray(self, timeout=20, count=1):
        """The tray item of the count-th registration."""
        def registered():
            with self._lock:
                return self.registrations[count - 1] if len(self.registrations) >= count else None
        bus_name, path = wait_until(registered, timeout, "the tray icon to register with the watcher")
        return TrayItem(self.caller, bus_name, path)


class TrayItem:
    """The program's StatusNotifierItem and its dbusmenu, as a tray host sees them."""

    def __init__(self, connection, bus_name, path):
        self.connection = connection
        self.bus_name = bus_name
        self.path = path

    def _call(self, path, interface, method, params, reply_type=None):
        return self.connection.call_sync(self.bus_name, path, interface, method, params,
                                         GLib.VariantType.new(reply_type) if reply_type else None,
                                         Gio.DBusCallFlags.NONE, 5000, None)

    def pid(self):
        """The process that owns the item."""
        reply = self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (self.bus_name,)),
                                          GLib.VariantType.new("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def properties(self):
        reply = self._call(self.path, "org.freedesktop.DBus.Properties", "GetAll",
                           GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")
        return reply.unpack()[0]

    def tooltip(self):
        """The tooltip's text: its title, or its description when the title is empty."""
        _icon, _pixmaps, title, description = self.properties()["ToolTip"]
        return title or description

    def menu_path(self):
        return self.properties()["Menu"]

    def menu(self):
        """The top-level entries: list of (dbusmenu id, properties)."""
        reply = self._call(self.menu_path(), MENU_INTERFACE, "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _revision, (_root, _props, children) = reply.unpack()
        return [(child[0], child[1]) for child in children]

    def menu_entries(self):
        """The entries as plain records: kind, label, enabled, checked (None when not a check item)."""
        entries = []
        for _id, props in self.menu():
            if props.get("type") == "separator":
                entries.append(("separator", None, None, None))
                continue
            checked = None
            if props.get("toggle-type") == "checkmark":
                checked = props.get("toggle-state") == 1
            entries.append(("item", props.get("label", ""), props.get("enabled", True), checked))
        return entries

    def entry(self, label):
        """(id, properties) of the entry with this label (dbusmenu mnemonic marks removed)."""
        for number, props in self.menu():
            if props.get("label", "").replace("__", "\0").replace("_", "").replace("\0", "_") == label:
                return number, props
        raise LookupError(f"no menu entry {label!r}")

    def choose(self, label, ends_program=False):
        """Clicks the menu entry with this label, as a tray host does. An entry that ends the
        program may take the reply with it; its exit status is the test's evidence then."""
        number, _props = self.entry(label)
        try:
            self._call(self.menu_path(), MENU_INTERFACE, "Event",
                       GLib.Variant("(isvu)", (number, "clicked", GLib.Variant("i", 0), 0)))
        except GLib.Error:
            if not ends_program:
                raise

    def activate(self):
        """A left click on the icon."""
        self._call(self.path, ITEM_INTERFACE, "Activate", GLib.Variant("(ii)", (0, 0)))
