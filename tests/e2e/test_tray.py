"""The tray built from a menu model: the widgets show the items, flags and nesting; the title is the
tooltip; clicks reach the handler on the event-loop thread; a replaced menu takes effect whole."""

import unittest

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
