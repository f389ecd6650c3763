"""The real program's tray icon in a real XEmbed tray: tint2, with a panel of its own (only the system
tray, 32 pixels high on the bottom-right corner of the screen, icons of 24 pixels) and no StatusNotifierItem host
on the bus, so the program's tray falls back to an XEmbed icon. The icon the panel shows is the
program's own picture (icons/128x128.png at the tray's size), and a click on it opens the tray menu."""

import json
import os
import re
import subprocess
import unittest

import atspi_tree
from desktop import Desktop

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ICON = os.path.join(SOURCE, "icons", "128x128.png")
PANEL_COLOUR = "204060"
ICON_SIZE = 24
# Mean absolute difference per colour channel (0..255) between the screen and the icon composited over
# the panel colour. The program's icon measures about 4 (the host's scaling); the bare panel over the
# same box about 64.
TOLERANCE = 12

# The panel stands on the bottom-right corner, away from the pet window on the bottom-left (there is
# no window manager to keep the pet out of the panel's strip, and without a compositor the pet
# window's transparent part would hide what is below it).
TINT2RC = f"""# Only the system tray, on the bottom-right corner of the screen.
rounded = 0
border_width = 0
background_color = #{PANEL_COLOUR} 100
border_color = #000000 0

panel_items = S
panel_position = bottom right horizontal
panel_size = 480 32
panel_margin = 0 0
panel_padding = 0 0 0
panel_background_id = 1
panel_layer = top
panel_dock = 0
strut_policy = follow_size
wm_menu = 0
autohide = 0
disable_transparency = 1
mouse_effects = 0

systray_padding = 4 4 4
systray_background_id = 0
systray_sort = ascending
systray_icon_size = {ICON_SIZE}
systray_icon_asb = 100 0 0
systray_monitor = 1
"""

# A line of `xwininfo -tree`: id, name, class, size, place in the parent, place on the screen.
TREE_LINE = re.compile(r"^(\s*)(0x[0-9a-f]+) (\(has no name\)|\".*\"): \((.*)\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)"
                       r"\s+\+(-?\d+)\+(-?\d+)")


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def tree(text):
    """The windows of an `xwininfo -tree` listing: dicts of id, name, class, depth, size and screen place."""
    out = []
    for line in text.splitlines():
        m = TREE_LINE.match(line)
        if not m:
            continue
        name = m.group(3)
        out.append({"id": m.group(2), "name": name[1:-1] if name.startswith('"') else "", "class": m.group(4),
                    "depth": len(m.group(1)), "w": int(m.group(5)), "h": int(m.group(6)),
                    "x": int(m.group(9)), "y": int(m.group(10))})
    return out


class TrayHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = Desktop(atspi=True).start()
        try:
            config = os.path.join(cls.d.root, "tint2rc")
            with open(config, "w") as f:
                f.write(TINT2RC)
            cls.tint2_log = os.path.join(cls.d.root, "tint2.log")
            with open(cls.tint2_log, "wb") as log:
                cls.tint2 = cls.d.spawn(["tint2", "-c", config], stdout=log, stderr=subprocess.STDOUT)
            cls.d.wait_for(lambda: "systray started" in read(cls.tint2_log) or cls.tint2.poll() is not None,
                           timeout=20, interval=0.05, what="tint2's system tray")
            assert cls.tint2.poll() is None, read(cls.tint2_log)

            folder = os.path.join(cls.d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
            os.makedirs(folder, mode=0o700)
            with open(os.path.join(folder, "settings.json"), "w") as f:
                json.dump({"pet": "dog", "pet_chosen": True, "size_factor": 0.5}, f)
            cls.log = os.path.join(folder, "wimbler.log")
            cls.program = cls.d.spawn([wimbler_path()], env={"WIMBLER_STATS_OFF": "1"})
        except BaseException:
            cls.d.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.d.stop()

    # ---- reading the desktop -----------------------------------------------------------------
    def windows(self, *args):
        out = self.d.run(["xwininfo", *args, "-tree"], capture_output=True, text=True)
        return tree(out.stdout) if out.returncode == 0 else []

    def tray_icon(self):
        """The program's icon window inside tint2's system tray (its name is the tray's title), or None."""
        panels = self.d.run(["xdotool", "search", "--classname", "^tint2$"], capture_output=True, text=True)
        for panel in panels.stdout.split():
            icons = [w for w in self.windows("-id", panel) if w["name"].startswith("Lumo Kest")]
            if len(icons) == 1:
                return icons[0]
        return None

    def pixels(self, *args, size):
        out = self.d.run(["convert", *args, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        self.assertEqual(len(out), size * size * 3)
        return out

    def difference(self, shot, box, reference):
        x, y = box
        seen = self.pixels(shot, "-crop", f"{ICON_SIZE}x{ICON_SIZE}+{x}+{y}", "+repage", size=ICON_SIZE)
        return sum(abs(a - b) for a, b in zip(seen, reference)) / len(seen)

    def reference(self):
        """icons/128x128.png at the tray's icon size, composited over the panel colour."""
        return self.pixels(ICON, "-filter", "Triangle", "-resize", f"{ICON_SIZE}x{ICON_SIZE}", "-background",
                           "#" + PANEL_COLOUR, "-flatten", size=ICON_SIZE)

    # ---- the tests, in order -----------------------------------------------------------------
    def test_1_the_panel_shows_the_programs_icon(self):
        icon = self.d.wait_for(self.tray_icon, timeout=30, interval=0.1, what="the program's icon in tint2's tray")
        self.assertEqual((icon["w"], icon["h"]), (ICON_SIZE, ICON_SIZE))
        self.assertGreaterEqual(icon["y"], 1080 - 32, "the icon stands in the panel along the bottom")
        self.assertGreaterEqual(icon["x"], 1920 - 480, "the icon stands in the panel on the right")
        reference = self.reference()
        bare_panel = bytes.fromhex(PANEL_COLOUR) * (ICON_SIZE * ICON_SIZE)
        self.assertGreater(sum(abs(a - b) for a, b in zip(bare_panel, reference)) / len(reference), 3 * TOLERANCE,
                           "the comparison tells the icon from an empty panel")
        shot = os.path.join(self.d.root, "tray.png")
        measured = []

        def drawn():
            self.d.screenshot(shot)
            measured.append(self.difference(shot, (icon["x"], icon["y"]), reference))
            return measured[-1] <= TOLERANCE

        try:
            self.d.wait_for(drawn, timeout=15, interval=0.2, what="the program's picture in the tray")
        finally:
            if os.environ.get("WIMBLER_SHOTS") and os.path.exists(shot):
                os.replace(shot, os.path.join(os.environ["WIMBLER_SHOTS"], "tray_host.png"))
        self.assertLessEqual(measured[-1], TOLERANCE, measured)

    def test_2_a_click_on_the_icon_opens_the_menu(self):
        icon = self.d.wait_for(self.tray_icon, timeout=30, interval=0.1, what="the program's icon in tint2's tray")
        before = {w["id"] for w in self.windows("-root")}
        centre = (icon["x"] + icon["w"] // 2, icon["y"] + icon["h"] // 2)
        self.d.run(["xdotool", "mousemove", str(centre[0]), str(centre[1]), "click", "1"], check=True)

        def menu():
            windows = self.windows("-root")
            top = min((w["depth"] for w in windows), default=0)
            for w in windows:
                if w["id"] in before or w["depth"] != top:
                    continue
                info = self.d.run(["xwininfo", "-id", w["id"]], capture_output=True, text=True).stdout
                if "Override Redirect State: yes" in info and "Map State: IsViewable" in info and w["h"] > 100:
                    return w
            return None

        popup = self.d.wait_for(menu, timeout=10, interval=0.1, what="a new override-redirect menu window")
        self.assertIn('"com.varneth.wimbler"', popup["class"])
        self.assertLessEqual(popup["y"] + popup["h"], icon["y"], "the menu opens above the icon")

        # Its items, as a screen reader reads them.
        nodes = self.d.wait_for(
            lambda: (lambda n: n if atspi_tree.find(n, "menu item", name="Quit Lumo Kest") else None)(
                atspi_tree.read_tree(self.d, self.program.pid)),
            timeout=30, interval=0.5, what="the menu's items over AT-SPI")
        self.assertIsNotNone(atspi_tree.find(nodes, "menu item", name="About Lumo Kest"))

        self.d.run(["xdotool", "key", "Escape"], check=True)
        self.d.wait_for(lambda: "Map State: IsUnMapped" in self.d.run(["xwininfo", "-id", popup["id"]],
                                                                       capture_output=True, text=True).stdout,
                        timeout=10, interval=0.1, what="the menu to close on Escape")
        self.assertIsNone(self.program.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
