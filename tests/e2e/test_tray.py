"""The tray built from a menu model: the widgets show the items, flags and nesting; the title is the
tooltip; clicks reach the handler on the event-loop thread; a replaced menu takes effect whole."""

import copy
import time
import unittest

from dbus_menu import DbusMenu, find
from desktop import Desktop
from probe import Probe

MENU = [
    {"kind": "plain", "id": "status", "text": "Guard off", "enabled": False},
    {"kind": "plain", "id": "call", "text": "Call the puppy", "enabled": True},
    {"kind": "separator"},
    {"kind": "submenu", "text": "Pet", "items": [
        {"kind": "check", "id": "pet_dog", "text": "Puppy 🐶", "enabled": True, "checked": True},
        {"kind": "check", "id": "pet_cat", "text": "Cat 🐱", "enabled": False, "checked": False},
    ]},
    {"kind": "check", "id": "login", "text": "Launch at_login", "enabled": True, "checked": False},
    {"kind": "plain", "id": "quit", "text": "Quit Lumo Kest", "enabled": True},
]


class TrayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop().start()
        cls.probe = Probe(cls.desktop)
        cls.probe.send(op="tray", id="main", title="Lumo Kest — Guard off", menu=MENU)
        created = cls.probe.expect(lambda m: m["kind"] == "tray-created")
        assert created["ok"], created

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def read(self):
        self.probe.send(op="tray-read", id="main")
        return self.probe.expect(lambda m: m["kind"] == "tray")

    def click(self, item):
        self.probe.send(op="tray-click", id="main", item=item)
        return self.probe.expect(lambda m: m["kind"] == "tray-clicked")

    def test_menu_widgets_follow_the_model(self):
        tray = self.read()
        self.maxDiff = None
        self.assertEqual(tray["menu"], MENU)

    def test_clicks_reach_the_handler_on_the_event_loop(self):
        self.assertTrue(self.click("call")["ok"])
        self.assertEqual(self.probe.expect(lambda m: m["kind"] == "menu"), {"kind": "menu", "id": "call", "on_loop": True})
        self.assertFalse(self.click("status")["ok"], "a disabled item cannot be clicked")
        self.assertFalse(self.click("nothing")["ok"])

    def test_replaced_menu_and_title(self):
        fresh = [{"kind": "plain", "id": "quit", "text": "Quit"}]
        self.probe.send(op="tray-set", id="main", menu=fresh, title="Lumo Kest — Watching")
        self.assertTrue(self.probe.expect(lambda m: m["kind"] == "tray-set")["ok"])
        tray = self.read()
        self.assertEqual(tray["menu"], [{"kind": "plain", "id": "quit", "text": "Quit", "enabled": True}])
        self.assertEqual(tray["title"], "Lumo Kest — Watching")
        self.probe.send(op="tray-set", id="main", menu=MENU, title="Lumo Kest — Guard off")
        self.probe.expect(lambda m: m["kind"] == "tray-set")




def ids(rows):
    out = []
    for row in rows:
        out.append((row["props"].get("label"), row["dbus_id"]))
        out.extend(ids(row["children"]))
    return out


class StableItemsTest(unittest.TestCase):
    """A refresh with the same rows changes labels and marks in place: the items keep their ids on
    the bus, so a tray host's click that crosses a refresh acts on the item the user clicked."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop().start()
        cls.probe = Probe(cls.desktop)
        cls.probe.send(op="tray", id="main", title="Lumo Kest — Guard off", menu=MENU)
        assert cls.probe.expect(lambda m: m["kind"] == "tray-created")["ok"]
        cls.menu = DbusMenu(cls.desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        cls.owner = cls.desktop.wait_for(cls.menu.owner, timeout=15, what="the menu on the bus")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def refresh(self, status, cat_checked):
        menu = copy.deepcopy(MENU)
        menu[0]["text"] = status
        menu[3]["items"][1]["checked"] = cat_checked
        menu[3]["items"][0]["checked"] = not cat_checked
        self.probe.send(op="tray-set", id="main", menu=menu, title="Lumo Kest — " + status)
        assert self.probe.expect(lambda m: m["kind"] == "tray-set")["ok"]

    def test_ids_stay_and_clicks_during_refreshes_hit_what_was_clicked(self):
        before = [dbus_id for _, dbus_id in ids(self.menu.layout(self.owner))]
        self.refresh("Watching — no guarded site is open", True)
        rows = self.desktop.wait_for(
            lambda: (lambda r: r if find(r, "Watching — no guarded site is open") else None)(
                self.menu.layout(self.owner)), timeout=10, what="the new label on the bus")
        self.assertEqual([dbus_id for _, dbus_id in ids(rows)], before)
        self.assertEqual(find(rows, "Cat 🐱")["props"].get("toggle-state"), 1)
        call = find(rows, "Call the puppy")["dbus_id"]
        login = find(rows, "Launch at__login")["dbus_id"]
        for n in range(10):
            self.refresh(f"Reddit open (1 tabs) · barks in 0:{n:02d}", n % 2 == 0)
            self.menu.click(self.owner, call if n % 3 else login)
        time.sleep(0.5)
        clicked = [m["id"] for m in self.probe.drain() if m["kind"] == "menu"]
        self.assertEqual(clicked, ["login" if n % 3 == 0 else "call" for n in range(10)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
