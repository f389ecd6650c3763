"""The real program started with empty data folders: the settings file in its canonical form, the
launch line, the usage reports received by a loopback HTTPS server that trusts only a test CA, and the
tray menu as a tray host sees it over D-Bus, down to "Quit"."""

import collections
import json
import os
import signal
import socket
import time
import unittest

from dbus_menu import DbusMenu, describe, find
from gi.repository import GLib
from desktop import Desktop
from tls_server import TlsRecorder

SETTINGS_KEYS = ["stats_sid", "first_launch", "pet_count", "guard", "health", "reminders", "size_factor",
                 "auto_update", "preview_bark_used", "preview_welcomed", "guard_resume", "update_announce",
                 "install_sent", "tv_hint_done", "pet", "pet_chosen", "quitlock_enabled", "quitlock_salt",
                 "quitlock_hash"]

ROWS = [
    "Idle — no supported browser is running (off)",
    "Petted 0 times (off)",
    "Call the puppy",
    "---",
    "No reminders set (off)",
    "Reminders…",
    "Site Guard settings…",
    "---",
    "Pet {Puppy 🐶 [x], Cat 🐱 [ ], Pelican 🐦 [ ]}",
    "Size {Small [ ], Medium [x], Large [ ], Giant [ ]}",
    "Launch at login [ ]",
    "---",
    "Check for Updates…",
    "Update automatically [x]",
    "Lumo Kest 1.4.0 (off)",
    "---",
    "About Lumo Kest",
    "Quit Lumo Kest",
]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


class ShellStartupTest(unittest.TestCase):
    def start(self, d, server, extra_env=None):
        env = {"WIMBLER_CA_FILE": server.ca_file, "WIMBLER_STATS_URL": server.url("/varn-wb")}
        env.update(extra_env or {})
        program = d.spawn([wimbler_path()], env=env)
        log = os.path.join(self.folder(d), "wimbler.log")
        d.wait_for(lambda: os.path.exists(log) and "launch v=1.4.0" in read(log), timeout=30,
                   what="the launch line")
        return program

    def folder(self, d):
        return os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")

    def stop(self, d, program):
        program.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(15), 0)

    def test_first_and_second_start(self):
        with Desktop() as d, TlsRecorder() as server:
            program = self.start(d, server)
            got = server.wait_for_requests(2)

            path = os.path.join(self.folder(d), "settings.json")
            text = read(path)
            record = json.loads(text, object_pairs_hook=collections.OrderedDict)
            self.assertEqual(list(record), SETTINGS_KEYS)
            self.assertEqual(text, json.dumps(record, indent=2, ensure_ascii=False), "the canonical form")
            self.assertTrue(record["install_sent"])
            self.assertRegex(record["stats_sid"], r"^[0-9a-f]{16}$")
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)

            sid = record["stats_sid"]
            self.assertEqual(sorted(r["body"] for r in got), sorted(
                '{"dpr":0,"ev":"%s","lang":"","path":"app-linux/1.4.0","ref":"","sid":"%s","sw":0,"target":"",'
                '"utm":""}' % (ev, sid) for ev in ("install", "app_launch")))
            for r in got:
                self.assertEqual((r["method"], r["path"]), ("POST", "/varn-wb"))
                self.assertEqual(r["headers"]["content-type"], "text/plain")
                self.assertEqual(r["headers"]["user-agent"], "Wimbler/1.4.0 (Linux)")
            self.stop(d, program)

            server.clear()
            program = self.start(d, server)
            got = server.wait_for_requests(1)
            self.assertEqual([json.loads(r["body"])["ev"] for r in got], ["app_launch"])
            self.stop(d, program)
            self.assertEqual([json.loads(r["body"])["ev"] for r in server.snapshot()], ["app_launch"])

    def test_stats_off_sends_nothing(self):
        with Desktop() as d, TlsRecorder() as server:
            program = self.start(d, server, {"WIMBLER_STATS_OFF": "1"})
            menu = DbusMenu(d.env["DBUS_SESSION_BUS_ADDRESS"])
            d.wait_for(menu.owner, timeout=30, what="the tray menu on the bus")  # setup is over
            self.stop(d, program)
            self.assertEqual(server.snapshot(), [])

    def test_tray_menu_over_dbus_and_quit(self):
        with Desktop() as d, TlsRecorder() as server:
            program = self.start(d, server)
            menu = DbusMenu(d.env["DBUS_SESSION_BUS_ADDRESS"])
            owner = d.wait_for(menu.owner, timeout=30, what="the tray menu on the bus")
            rows = d.wait_for(lambda: (lambda r: r if len(r) == 18 else None)(menu.layout(owner)), timeout=30,
                              what="the full menu")
            self.maxDiff = None
            self.assertEqual([describe(r) for r in rows], ROWS)
            menu.click(owner, find(rows, "Quit Lumo Kest")["dbus_id"])
            self.assertEqual(program.wait(15), 0)
            self.assertIn(" | quit\n", read(os.path.join(self.folder(d), "wimbler.log")))

    def test_exit_does_not_wait_for_a_report_in_flight(self):
        # An endpoint that takes the connection and never answers: the report hangs in its handshake.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        port = listener.getsockname()[1]
        try:
            with Desktop() as d, TlsRecorder() as server:
                program = self.start(d, server, {"WIMBLER_STATS_URL": f"https://127.0.0.1:{port}/varn-wb"})
                listener.settimeout(15)
                held, _ = listener.accept()  # the launch report is in flight
                menu = DbusMenu(d.env["DBUS_SESSION_BUS_ADDRESS"])
                d.wait_for(menu.owner, timeout=30, what="the tray menu on the bus")
                start = time.monotonic()
                program.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait(15), 0)
                self.assertLess(time.monotonic() - start, 1.0, "the exit waited for the report")
                held.close()
        finally:
            listener.close()

    def test_tray_shows_the_programs_own_icon(self):
        with Desktop() as d, TlsRecorder() as server:
            program = self.start(d, server, {"WIMBLER_STATS_OFF": "1"})
            menu = DbusMenu(d.env["DBUS_SESSION_BUS_ADDRESS"])
            owner = d.wait_for(menu.owner, timeout=30, what="the tray menu on the bus")

            def prop(name):
                (value,) = menu._call(owner, "/org/ayatana/NotificationItem/main", "org.freedesktop.DBus.Properties",
                                      "Get", GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)")
                return value

            name, folder = prop("IconName"), prop("IconThemePath")
            self.assertNotEqual(name, "application-x-executable")
            icons = os.path.join(os.path.dirname(__file__), "..", "..", "icons")
            with open(os.path.join(folder, name + ".png"), "rb") as shown, \
                    open(os.path.join(icons, "128x128.png"), "rb") as own:
                self.assertEqual(shown.read(), own.read())
            self.stop(d, program)


if __name__ == "__main__":
    unittest.main(verbosity=2)
