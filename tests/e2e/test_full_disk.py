"""The real program with its data folder on a tiny tmpfs: once the disk is full (and again once the
folder is read-only) a change made from the tray is not saved, settings.json keeps the previous
record, and the program keeps running and answering; with room again the next change is saved.
Needs the right to mount (the CI runs as root); skipped without it."""

import json
import os
import signal
import subprocess
import time
import unittest

from dbus_menu import DbusMenu, describe, find
from desktop import Desktop


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"),
                                                                      "wimbler")))


def mount(folder, *options):
    return subprocess.run(["mount", "-t", "tmpfs", "-o", ",".join(("size=512k", "mode=0700") + options), "tmpfs",
                           folder], capture_output=True).returncode == 0


def fill_up(path):
    with open(path, "wb") as f:
        try:
            while True:
                f.write(b"f" * 65536)
                f.flush()
        except OSError:
            pass


class FullDiskTest(unittest.TestCase):
    def setUp(self):
        self.d = Desktop().start()
        self.folder = os.path.join(self.d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
        os.makedirs(self.folder)
        if not mount(self.folder):
            self.d.stop()
            self.skipTest("cannot mount a tmpfs here")

    def tearDown(self):
        subprocess.run(["umount", "-l", self.folder], capture_output=True)
        self.d.stop()

    def size_row(self, menu, owner):
        rows = menu.layout(owner)
        return describe(find(rows, "Size") or {"props": {}, "children": []})

    def click(self, menu, owner, label):
        menu.click(owner, find(menu.layout(owner), label)["dbus_id"])

    def settings(self):
        with open(os.path.join(self.folder, "settings.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_saves_fail_and_the_program_goes_on(self):
        program = self.d.spawn([wimbler_path()], env={"WIMBLER_STATS_OFF": "1"})
        menu = DbusMenu(self.d.env["DBUS_SESSION_BUS_ADDRESS"])
        owner = self.d.wait_for(menu.owner, timeout=30, what="the tray menu on the bus")
        self.d.wait_for(lambda: find(menu.layout(owner), "Giant"), timeout=30, what="the size items")
        self.click(menu, owner, "Large")
        self.d.wait_for(lambda: self.settings()["size_factor"] == 0.65, what="the first save")

        fill_up(os.path.join(self.folder, "filler"))
        self.click(menu, owner, "Giant")
        self.d.wait_for(lambda: "Giant [x]" in self.size_row(menu, owner), what="the new size in the menu")
        time.sleep(0.5)
        self.assertIsNone(program.poll())
        self.assertEqual(self.settings()["size_factor"], 0.65)

        os.remove(os.path.join(self.folder, "filler"))
        subprocess.run(["mount", "-o", "remount,ro", self.folder], check=True)
        self.click(menu, owner, "Small")
        self.d.wait_for(lambda: "Small [x]" in self.size_row(menu, owner), what="the next size in the menu")
        time.sleep(0.5)
        self.assertIsNone(program.poll())
        self.assertEqual(self.settings()["size_factor"], 0.65)

        subprocess.run(["mount", "-o", "remount,rw", self.folder], check=True)
        self.click(menu, owner, "Medium")
        self.d.wait_for(lambda: self.settings()["size_factor"] == 0.5, what="a save with room again")
        program.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(15), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
