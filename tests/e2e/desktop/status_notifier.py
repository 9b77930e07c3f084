"""A stand-in for the desktop's tray on the session bus: a StatusNotifierWatcher that a tray icon
registers with, and a client of the registered item and its dbusmenu, so a test can read the
tray's title and menu and click its items as a panel would."""

import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class TrayWatcher:
    """Owns org.kde.StatusNotifierWatcher on the session bus, with a host always present."""

    def __init__(self):
        self.items = []  # (bus name, object path) in registration order
        self._lock = threading.Lock()
        self._loop = GLib.MainLoop()
        self._owned = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        if not self._owned.wait(30):
            raise TimeoutError("the watcher could not own its name on the session bus")
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def _run(self):
        context = GLib.MainContext.new()
        context.push_thread_default()
        self._loop = GLib.MainLoop.new(context, False)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]

        def on_call(connection, sender, path, interface, method, parameters, invocation):
            if method == "RegisterStatusNotifierItem":
                service = parameters.unpack()[0]
                # An item gives its object path; the bus name is the caller's own.
                item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
                with self._lock:
                    self.items.append(item)
                connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                       GLib.Variant("(s)", (item[0] + item[1],)))
            invocation.return_value(None)

        def on_get(connection, sender, path, interface, name):
            if name == "RegisteredStatusNotifierItems":
                with self._lock:
                    return GLib.Variant("as", [bus + obj for bus, obj in self.items])
            if name == "IsStatusNotifierHostRegistered":
                return GLib.Variant("b", True)
            return GLib.Variant("i", 0)

        def on_bus(connection, name):
            connection.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)

        Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                         on_bus, lambda *_: self._owned.set(), None)
        self._loop.run()

    def close(self):
        self._loop.quit()

    def wait_for_item(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                if self.items:
                    return TrayItem(self.bus, *self.items[-1])
            time.sleep(0.1)
        raise TimeoutError("no tray icon registered")


class TrayItem:
    """One registered StatusNotifierItem and its menu."""

    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, path

    def _call(self, path, interface, method, args, reply):
        result = self.bus.call_sync(self.name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, 30000, None)
        return result.unpack() if result is not None else None

    def property(self, name):
        return self._call(self.path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)")[0]

    def title(self):
        return self.property("Title")

    def menu(self):
        """The menu as (id, label, enabled, children) tuples, separators left out."""
        _, layout = self._call(self.property("Menu"), "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")

        def items(node):
            item_id, props, children = node
            out = []
            for child in children:
                cid, cprops, _ = child
                if cprops.get("type") == "separator":
                    continue
                if not cprops.get("visible", True):
                    continue
                out.append((cid, cprops.get("label", ""), cprops.get("enabled", True), items(child)))
            return out

        return items(layout)

    def find(self, label):
        def walk(entries):
            for entry in entries:
                if entry[1] == label:
                    return entry
                found = walk(entry[3])
                if found:
                    return found
            return None

        entry = walk(self.menu())
        if entry is None:
            raise KeyError(label)
        return entry

    def click(self, label):
        """Clicks the menu item with this label, as a panel does."""
        item_id = self.find(label)[0]
        self._call(self.property("Menu"), "com.canonical.dbusmenu", "Event",
                   GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), None)

    def middle_click(self):
        self._call(self.path, "org.kde.StatusNotifierItem", "SecondaryActivate", GLib.Variant("(ii)", (0, 0)), None)
