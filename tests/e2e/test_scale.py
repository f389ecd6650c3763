"""Physical and logical pixels on a scaled desktop (GDK_SCALE=2): monitors, the cursor, a window's
outer position and scale factor come out in physical pixels; windows are placed in logical ones."""

import unittest

from desktop import Desktop
from probe import Probe


class ScaledDesktopTest(unittest.TestCase):
    def test_positions_in_physical_pixels_at_scale_two(self):
        with Desktop(window_manager=True, margins=(0, 0, 40, 0), scale=2) as d:
            probe = Probe(d)
            d.run(["xdotool", "mousemove", "300", "200"], check=True)
            probe.send(op="screens")
            screens = probe.expect(lambda m: m["kind"] == "screens")
            self.assertEqual(screens["scale"], 2)
            self.assertEqual(screens["work_area"], [0, 0, 1920, 1040])
            self.assertEqual(screens["cursor"], [300, 200])

            probe.send(op="open", label="pet", page="pet.html", w=200, h=100, at="bottom-left",
                       decorations=False, resizable=False)
            probe.report("pet-loaded", timeout=30)

            def placed():
                probe.send(op="where", label="pet")
                return probe.expect(lambda m: m["kind"] == "where")
            where = d.wait_for(lambda: (w := placed())["ok"] and w["y"] == 1040 - 200 and w,
                               timeout=10, interval=0.1, what="the window on the work area's bottom")
            self.assertEqual((where["x"], where["scale"]), (0, 2))
            self.assertEqual(where["area"], [0, 0, 1920, 1040])


if __name__ == "__main__":
    unittest.main(verbosity=2)
