"""The program's tray menu read and clicked over D-Bus (com.canonical.dbusmenu), as a tray host does."""

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

MENU_PATH = "/org/ayatana/NotificationItem/main/Menu"
IFACE = "com.canonical.dbusmenu"


class DbusMenu:
    def __init__(self, bus_address):
        self.bus = Gio.DBusConnection.new_for_address_sync(
            bus_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def _call(self, dest, path, iface, method, args, reply, timeout_ms=10000):
        return self.bus.call_sync(dest, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, timeout_ms, None).unpack()

    def owner(self):
        """The bus name that serves the menu, or None."""
        (names,) = self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "ListNames", None, "(as)")
        for name in names:
            if not name.startswith(":"):
                continue
            try:
                # A peer that is busy or does not answer introspection is skipped quickly.
                (xml,) = self._call(name, MENU_PATH, "org.freedesktop.DBus.Introspectable", "Introspect", None, "(s)",
                                    timeout_ms=1500)
            except GLib.Error:
                continue
            if IFACE in xml:
                return name
        return None

    def layout(self, owner):
        """The menu as a list of rows: (id, properties, children) with properties unpacked."""
        _, root = self._call(owner, MENU_PATH, IFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                             "(u(ia{sv}av))")
        return [self._row(child) for child in root[2]]

    def _row(self, node):
        item_id, props, children = node
        return {"dbus_id": item_id, "props": props, "children": [self._row(c) for c in children]}

    def click(self, owner, dbus_id):
        self._call(owner, MENU_PATH, IFACE, "Event",
                   GLib.Variant("(isvu)", (dbus_id, "clicked", GLib.Variant("i", 0), 0)), None)


def describe(row):
    """A row as text: label, and the flags that differ from a plain enabled item."""
    p = row["props"]
    if p.get("type") == "separator":
        return "---"
    text = p.get("label", "").replace("__", "_")
    if p.get("enabled") is False:
        text += " (off)"
    if p.get("toggle-type") == "checkmark":
        text += " [x]" if p.get("toggle-state") == 1 else " [ ]"
    if row["children"]:
        text += " {" + ", ".join(describe(c) for c in row["children"]) + "}"
    return text


def find(rows, label):
    for row in rows:
        if row["props"].get("label", "").replace("__", "_") == label:
            return row
        hit = find(row["children"], label)
        if hit:
            return hit
    return None
