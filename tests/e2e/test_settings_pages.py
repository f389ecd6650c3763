"""The settings and quit pages in the real program on a virtual desktop, driven through the
accessibility tree and real pointer and key events: the tray's "Reminders…" shows the settings window;
a reminder added there lands in settings.json; the Site Guard is switched on with a preset and an own
domain (stored cleaned); a quit password is set. Then the tray's Quit opens the quit window, a wrong
password is refused there while the program keeps running, and the right one ends it with exit code 0.
The end of the session (SIGTERM, SIGHUP) ends the program with the quit lock on."""

import hashlib
import os
import re
import signal
import time
import unittest

import atspi_tree
from desktop import Desktop
from settings_ui import Program

PASSWORD = "open sesame"


class SettingsPagesTest(unittest.TestCase):
    def test_settings_page_then_the_quit_page(self):
        with Desktop(window_manager=True, atspi=True) as d:
            guard_off = {"enabled": False, "presets": [], "custom": [], "minutes": 5, "countdown": 15}
            p = Program(d, {"pet": "dog", "pet_chosen": True, "guard": guard_off}, env={"TZ": "UTC"})
            settings = p.settings_window

            p.tray("Reminders…")
            p.wait_node(settings, "toggle button", "Reminders")
            p.wait_text(settings, "v1.4.0")
            shown = atspi_tree.texts(settings(), anywhere=True)
            for text in ("Set a time. The puppy wakes up, barks, and holds up your message.",
                         "Nothing yet. Add one above — the puppy will bark when it’s time.", "New reminder"):
                self.assertIn(text, shown)

            # A reminder an hour from now.
            p.fill(settings, "Message", "Water the plants")
            p.press(settings, "push button", "In 1 hour")
            before = int(time.time())
            p.press(settings, "push button", "Add reminder")
            stored = d.wait_for(lambda: p.stored().get("reminders"), timeout=20, interval=0.2,
                                what="the reminder in settings.json")
            self.assertEqual([r["message"] for r in stored], ["Water the plants"])
            self.assertEqual(stored[0]["repeat"], "once")
            self.assertLessEqual(abs(stored[0]["fire_at"] - (before + 3600)), 90)
            p.wait_text(settings, "Water the plants")

            # The Site Guard on, with a preset and an own domain.
            p.press(settings, "toggle button", "Site Guard")
            p.press(settings, "check box", "Site Guard on")
            d.wait_for(lambda: p.stored()["guard"]["enabled"] is True, timeout=20, interval=0.2, what="the guard on")
            youtube = p.press(settings, "check box", prefix="▶️ YouTube")
            self.assertIn("youtube.com", youtube["name"], "the hosts are part of the check box's name")
            d.wait_for(lambda: p.stored()["guard"]["presets"] == ["youtube"], timeout=20, interval=0.2,
                       what="the preset stored")
            p.fill(settings, "Domain", " WWW.Example.ORG ")
            p.press(settings, "push button", "Add")
            d.wait_for(lambda: p.stored()["guard"]["custom"] == ["example.org"], timeout=20, interval=0.2,
                       what="the own domain stored cleaned")
            p.wait_text(settings, "example.org")
            shown = atspi_tree.texts(settings(), anywhere=True)
            self.assertIn("Sites you add yourself count only while their tab is in front (browsers expose a URL for "
                          "the active tab only).", shown)
            self.assertTrue(any(t.startswith("Supported: Chrome, Chromium, Edge") for t in shown), shown)
            self.assertTrue(any(t.startswith("Guard") or " open (" in t or t.startswith(("Watching", "Idle"))
                                for t in shown), "the guard summary is readable")

            # A quit password.
            p.press(settings, "check box", "Off")
            p.wait_text(settings, "Set a quit password — at least 4 characters. You’ll need it to quit Lumo Kest or "
                                  "turn this off. Type it once more to confirm.")
            p.fill(settings, "Password", PASSWORD, role="password text")
            p.fill(settings, "Once more", PASSWORD, role="password text")
            p.press(settings, "push button", "OK")
            d.wait_for(lambda: p.stored().get("quitlock_enabled") is True, timeout=20, interval=0.2,
                       what="the quit lock stored")
            s = p.stored()
            self.assertRegex(s["quitlock_hash"], r"^[0-9a-f]{64}$")
            self.assertEqual(hashlib.sha256((s["quitlock_salt"] + PASSWORD).encode()).hexdigest(), s["quitlock_hash"])
            p.wait_node(settings, "check box", "On — a password is required to quit")

            # Quit: the quit window asks.
            p.tray("Quit Lumo Kest")
            d.wait_for(lambda: "quitlock: quit needs password" in p.messages(), timeout=20, interval=0.2,
                       what="the quit lock's log line")
            quit_window = p.quit_window
            p.wait_text(quit_window, "Enter the password to quit Lumo Kest.")
            for role, name in (("push button", "OK"), ("push button", "Cancel")):
                p.wait_node(quit_window, role, name)
            p.fill(quit_window, "Password", "not it", role="password text")
            p.key("Return")
            p.wait_text(quit_window, "Wrong password.")
            self.assertIn("quitlock: quit denied", p.messages())
            self.assertIsNone(p.proc.poll(), "the program keeps running")
            # The attempt is selected: typing replaces it.
            p.type(PASSWORD)
            p.key("Return")
            self.assertEqual(p.proc.wait(20), 0)
            lines = p.messages()
            allowed = lines.index("quitlock: quit allowed")
            self.assertEqual(lines[allowed + 1], "quitlock: bypass (self-relaunch)")
            for where in (p.log, p.settings_path):
                with open(where, encoding="utf-8") as f:
                    self.assertNotIn(PASSWORD, f.read(), f"the password is not in {os.path.basename(where)}")

    def test_the_end_of_the_session_ends_the_program_with_the_lock_on(self):
        salt = "3b241101-e2bb-4255-8caf-4136c566a962"
        lock = {"quitlock_enabled": True, "quitlock_salt": salt,
                "quitlock_hash": hashlib.sha256((salt + PASSWORD).encode()).hexdigest()}
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name), Desktop() as d:
                p = Program(d, lock)
                p.tray("Quit Lumo Kest")
                d.wait_for(lambda: "quitlock: quit needs password" in p.messages(), timeout=20, interval=0.2,
                           what="the quit lock's log line")
                self.assertIsNone(p.proc.poll())
                p.proc.send_signal(sig)
                self.assertEqual(p.proc.wait(20), 0)
                self.assertFalse(any(re.match(r"quitlock: (bypass|quit allowed)", m) for m in p.messages()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
