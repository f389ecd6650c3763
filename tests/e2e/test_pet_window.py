"""The program's pet window on a desktop whose window manager keeps a 40-pixel panel at the bottom: it
is created at the size and place of its geometry (the dog at size 0.5 on a 1920 x 1040 work area:
931 x 845 at (0, 195)), lets the pointer pass through, tells its page the geometry, and the tray's
"Large" (clicked over D-Bus, as a tray host does) re-sizes and re-places it. The program runs with a
stand-in pet page (tests/e2e/pet_app) so that nothing the real page does changes what is measured."""

import json
import os
import re
import signal
import unittest

from desktop import Desktop
from probe import Probe

MENU_PATH = "/org/ayatana/NotificationItem/main/Menu"


def program_path():
    return os.path.join(os.path.abspath(os.environ.get("WIMBLER_BUILD", "build")), "wimbler_standin")


class PetWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = Desktop(window_manager=True, margins=(0, 0, 40, 0)).start()
        folder = os.path.join(cls.d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        cls.settings = os.path.join(folder, "settings.json")
        with open(cls.settings, "w") as f:
            json.dump({"pet": "dog", "pet_chosen": True, "size_factor": 0.5}, f)
        cls.log = os.path.join(folder, "wimbler.log")
        env = dict(cls.d.env, WIMBLER_STATS_OFF="1")
        cls.program = cls.d.spawn([program_path()], env=env)

    @classmethod
    def tearDownClass(cls):
        if cls.program.poll() is None:
            cls.program.send_signal(signal.SIGTERM)
            cls.program.wait(15)
        cls.d.stop()

    # ---- reading the desktop -----------------------------------------------------------------
    def log_text(self):
        if not os.path.exists(self.log):
            return ""
        with open(self.log, encoding="utf-8") as f:
            return f.read()

    def log_lines(self, prefix):
        return [line.split(" | ", 1)[1] for line in self.log_text().splitlines()
                if " | " in line and line.split(" | ", 1)[1].startswith(prefix)]

    def pet_window_id(self):
        out = self.d.run(["xdotool", "search", "--name", "^Wimbler$"], capture_output=True, text=True)
        ids = out.stdout.split()
        return ids[0] if len(ids) == 1 else None

    def xwininfo(self, *args):
        window = self.d.wait_for(self.pet_window_id, timeout=30, what="the pet window")
        out = self.d.run(["xwininfo", "-id", window, *args], capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout

    def frame(self):
        info = self.xwininfo()
        value = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))

    def wait_frame(self, want, what):
        self.d.wait_for(lambda: self.frame() == want, timeout=20, interval=0.1, what=what)
        self.assertEqual(self.frame(), want)

    # ---- the tray over D-Bus -----------------------------------------------------------------
    def gdbus(self, *args):
        out = self.d.run(["gdbus", "call", "--session", *args], capture_output=True, text=True, timeout=10)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout

    def menu_owner(self):
        names = self.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                           "--method", "org.freedesktop.DBus.ListNames")
        for name in re.findall(r"'(:[0-9.]+)'", names):
            probe = self.d.run(["gdbus", "introspect", "--session", "--dest", name, "--object-path", MENU_PATH],
                               capture_output=True, text=True, timeout=10)
            if probe.returncode == 0 and "com.canonical.dbusmenu" in probe.stdout:
                return name
        return None

    def click_tray(self, label):
        owner = self.d.wait_for(self.menu_owner, timeout=10, what="the tray menu on the bus")
        layout = self.gdbus("--dest", owner, "--object-path", MENU_PATH, "--method",
                            "com.canonical.dbusmenu.GetLayout", "0", "@i -1", "@as []")
        m = re.search(r"\((\d+), \{[^}]*'label': <'" + re.escape(label) + "'>", layout)
        self.assertIsNotNone(m, layout)
        self.gdbus("--dest", owner, "--object-path", MENU_PATH, "--method", "com.canonical.dbusmenu.Event",
                   m.group(1), "clicked", "<0>", "0")

    # ---- the tests, in order -----------------------------------------------------------------
    def test_1_created_on_the_bottom_left_at_its_geometry(self):
        self.assertEqual(self.d.work_area(), (0, 0, 1920, 1040))
        self.wait_frame((0, 195, 931, 845), "the pet window at 931 x 845 on (0, 195)")
        ready = self.d.wait_for(lambda: self.log_lines("ui: stand-in: ready "), timeout=30, what="the page's dog_ready")
        reply = json.loads(ready[0][len("ui: stand-in: ready "):])
        self.assertEqual(reply["geometry"], {"width": 931, "dog_height": 520, "headroom": 210, "sky": 115, "factor": 0.5})
        self.assertEqual((reply["pet"], reply["wanted"], reply["pick_pet"]), ("dog", True, False))

    def test_2_pointer_passes_through(self):
        # A window of another program below the pet, on the same corner of the work area: a click on
        # the pet's transparent window lands on it, and the pet's page sees nothing.
        self.wait_frame((0, 195, 931, 845), "the pet window")
        probe = Probe(self.d)
        try:
            probe.send(op="open", label="below", page="below.html", w=400, h=300, at="bottom-left",
                       decorations=False)
            probe.report("below-loaded", timeout=30)
            self.d.run(["xdotool", "mousemove", "30", str(1040 - 270), "click", "1"], check=True)
            got = probe.report("below-click")
            self.assertEqual((got["x"], got["y"]), (30, 30))
        finally:
            self.d.end(probe.proc)
            probe.proc.stdin.close()
        self.assertEqual(self.log_lines("ui: stand-in: click"), [])

    def test_3_large_in_the_tray_resizes_and_replaces(self):
        self.wait_frame((0, 195, 931, 845), "the first placement")
        self.click_tray("Large")
        self.wait_frame((0, 37, 1105, 1003), "the pet window at 1105 x 1003 on (0, 37)")
        moved = self.d.wait_for(lambda: self.log_lines("ui: stand-in: geometry "), timeout=20,
                                what="the geometry event on the page")
        self.assertEqual(json.loads(moved[-1][len("ui: stand-in: geometry "):]),
                         {"width": 1105, "dog_height": 617, "headroom": 210, "sky": 176, "factor": 0.65})
        with open(self.settings) as f:
            self.assertEqual(json.load(f)["size_factor"], 0.65)
        self.assertEqual(len(self.log_lines("ui: stand-in: ready ")), 1, "a new size does not reload the page")
        self.assertIsNone(self.program.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
