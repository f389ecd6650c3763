"""The real program's exit rules, driven through its tray menu over D-Bus (com.canonical.dbusmenu, as a
tray host clicks it): "Quit" ends the program; with a quit password set it opens the quit window and
the program stays; SIGTERM still ends it (a logout is not the user's Quit)."""

import json
import os
import re
import signal
import unittest

from desktop import Desktop

MENU_PATH = "/org/ayatana/NotificationItem/main/Menu"


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


class QuitTest(unittest.TestCase):
    def start(self, d, settings=None):
        folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
        if settings is not None:
            os.makedirs(folder, mode=0o700, exist_ok=True)
            with open(os.path.join(folder, "settings.json"), "w") as f:
                json.dump(settings, f)
        program = d.spawn([wimbler_path()])
        self.log = os.path.join(folder, "wimbler.log")
        d.wait_for(lambda: os.path.exists(self.log) and "launch v=1.4.0" in open(self.log).read(),
                   timeout=30, what="the launch line")
        return program

    def gdbus(self, d, *args):
        out = d.run(["gdbus", "call", "--session", *args], capture_output=True, text=True, timeout=10)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout

    def menu_owner(self, d):
        names = self.gdbus(d, "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                           "--method", "org.freedesktop.DBus.ListNames")
        for name in re.findall(r"'(:[0-9.]+)'", names):
            probe = d.run(["gdbus", "introspect", "--session", "--dest", name, "--object-path", MENU_PATH],
                          capture_output=True, text=True, timeout=10)
            if probe.returncode == 0 and "com.canonical.dbusmenu" in probe.stdout:
                return name
        return None

    def click(self, d, label):
        owner = d.wait_for(lambda: self.menu_owner(d), timeout=10, what="the tray menu on the bus")
        layout = self.gdbus(d, "--dest", owner, "--object-path", MENU_PATH, "--method",
                            "com.canonical.dbusmenu.GetLayout", "0", "@i -1", "@as []")
        m = re.search(r"\((\d+), \{[^}]*'label': <'" + re.escape(label) + "'>", layout)
        self.assertIsNotNone(m, layout)
        self.gdbus(d, "--dest", owner, "--object-path", MENU_PATH, "--method", "com.canonical.dbusmenu.Event",
                   m.group(1), "clicked", "<0>", "0")

    def test_quit_ends_the_program(self):
        with Desktop() as d:
            program = self.start(d)
            self.click(d, "Quit Lumo Kest")
            self.assertEqual(program.wait(15), 0)
            self.assertIn(" | quit\n", open(self.log).read())

    def test_quit_password_keeps_the_program_and_asks_in_the_quit_window(self):
        with Desktop(window_manager=True) as d:
            program = self.start(d, {"quitlock_enabled": True, "quitlock_salt": "c2FsdA==",
                                     "quitlock_hash": "aGFzaA=="})
            self.click(d, "Quit Lumo Kest")
            d.wait_for(lambda: "quitlock: quit needs password" in open(self.log).read(), timeout=10,
                       what="the quit lock's log line")
            found = d.wait_for(lambda: d.run(["xdotool", "search", "--name", "^Quit Wimbler$"],
                                             capture_output=True, text=True).stdout.split(),
                               timeout=10, what="the quit window")
            self.assertEqual(len(found), 1)
            self.assertIsNone(program.poll(), "the program stays")
            program.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(15), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
