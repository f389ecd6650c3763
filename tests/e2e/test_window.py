"""A transparent pet-like window on the bottom-left of the work area (openbox margins set it): the
screenshot shows what lies below through its transparent pixels, and pointer pass-through decides
whether a click lands on the window below or on the page."""

import os
import re
import subprocess
import unittest

from desktop import Desktop
from probe import Probe

W, H = 400, 300
BOTTOM_MARGIN = 40


def pixel(desktop, path, x, y):
    out = desktop.run(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                      capture_output=True, text=True, check=True).stdout
    m = re.search(r"#([0-9A-Fa-f]{6})", out)
    return tuple(int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4))


def close_to(color, want, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(color, want))


class TransparentWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(compositor=True, window_manager=True, margins=(0, 0, BOTTOM_MARGIN, 0)).start()
        cls.probe = Probe(cls.desktop)
        common = dict(w=W, h=H, at="bottom-left", decorations=False)
        cls.probe.send(op="open", label="below", page="below.html", **common)
        cls.probe.report("below-loaded", timeout=30)
        cls.probe.send(op="open", label="pet", page="pet.html", transparent=True, on_top=True,
                       skip_taskbar=True, focus=False, resizable=False, **common)
        cls.probe.report("pet-loaded", timeout=30)
        cls.top = cls.desktop.height - BOTTOM_MARGIN - H
        cls.shot = os.path.join(cls.desktop.root, "shot.png")

        def painted():
            cls.desktop.screenshot(cls.shot)
            return close_to(pixel(cls.desktop, cls.shot, 200, cls.top + 150), (255, 0, 0))
        cls.desktop.wait_for(painted, timeout=30, interval=0.2, what="the pet page on screen")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def test_window_stands_on_the_bottom_left_of_the_work_area(self):
        self.assertEqual(self.desktop.work_area(), (0, 0, self.desktop.width, self.desktop.height - BOTTOM_MARGIN))
        self.probe.send(op="where", label="pet")
        where = self.probe.expect(lambda m: m["kind"] == "where")
        self.assertTrue(where["ok"])
        self.assertEqual((where["x"], where["y"]), (0, self.top))
        self.assertEqual(where["scale"], 1)
        self.assertEqual(where["area"], [0, 0, self.desktop.width, self.desktop.height - BOTTOM_MARGIN])

    def test_transparent_pixels_show_what_lies_below(self):
        self.desktop.screenshot(self.shot)
        self.assertTrue(close_to(pixel(self.desktop, self.shot, 200, self.top + 150), (255, 0, 0)),
                        "the page's opaque body is drawn")
        for x, y in [(20, self.top + 20), (380, self.top + 280), (200, self.top + 40)]:
            self.assertTrue(close_to(pixel(self.desktop, self.shot, x, y), (0, 255, 0)),
                            f"({x}, {y}) shows the window below")

    def test_y_a_press_on_the_body_drags_the_window(self):
        self.probe.send(op="ignore", label="pet", on=False)
        self.probe.expect(lambda m: m["kind"] == "ignored")
        x, y = 200, self.top + 150
        self.desktop.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"], check=True)
        self.assertTrue(self.probe.report("drag-started")["ok"])
        for step in range(1, 11):
            self.desktop.run(["xdotool", "mousemove", str(x + 10 * step), str(y - 5 * step)], check=True)
        self.desktop.run(["xdotool", "mouseup", "1"], check=True)

        def moved_to():
            self.probe.send(op="where", label="pet")
            where = self.probe.expect(lambda m: m["kind"] == "where")
            return (where["x"], where["y"]) == (100, self.top - 50)
        self.desktop.wait_for(moved_to, timeout=10, interval=0.1, what="the dragged window")
        self.probe.send(op="move", label="pet", x=0, y=self.top)
        self.probe.expect(lambda m: m["kind"] == "moved")

    def test_zz_moves_reach_the_page(self):
        self.probe.send(op="move", label="pet", x=-50, y=100)
        self.assertTrue(self.probe.expect(lambda m: m["kind"] == "moved")["ok"])
        # Earlier moves (the drag) were reported too; this one must arrive with its negative x kept.
        self.probe.expect(lambda m: m["kind"] == "report" and m["data"] == {"case": "moved", "x": -50, "y": 100},
                          what="the page told of the move to (-50, 100)")

    def click(self, x, y):
        self.desktop.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)

    def test_pass_through_sends_clicks_to_the_window_below(self):
        x, y = 30, self.top + 30
        self.probe.send(op="ignore", label="pet", on=True)
        self.assertTrue(self.probe.expect(lambda m: m["kind"] == "ignored")["ok"])
        self.click(x, y)
        self.assertEqual(self.probe.report("below-click")["x"], 30)

        self.probe.send(op="ignore", label="pet", on=False)
        self.assertTrue(self.probe.expect(lambda m: m["kind"] == "ignored")["ok"])
        self.click(x, y)
        got = self.probe.report("pet-click")
        self.assertEqual((got["x"], got["y"]), (30, 30))
        self.assertEqual([m for m in self.probe.drain()
                          if m["kind"] == "report" and m["data"]["case"] == "below-click"], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
