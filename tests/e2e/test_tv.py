"""The TV of a build that names no live-camera service, end to end: the real program on a composited
virtual desktop with the accessibility bus. A double click on the sleeping pet opens the TV, whose
frame shows the program's own notice (read through AT-SPI as a screen reader would) in the card's dark
tone, and the program does not reach the frame's notice from its bridge.

With WIMBLER_SHOTS set, the screenshot of the open TV is kept there as tv_no_camera.png."""

import os
import shutil
import tempfile
import time
import unittest

import atspi_tree  # noqa: E402
from desktop import Desktop, DesktopError, wait_for  # noqa: E402
import test_sleep_loop as sl  # noqa: E402

TIME_LIMIT_S = 300
NOTICE = "This build has no live-camera service."


def setUpModule():
    sl.limited_with_the_dog(TIME_LIMIT_S)


class TvTest(unittest.TestCase):
    def test_a_build_without_a_camera_service_shows_its_own_notice(self):
        with Desktop(compositor=True, window_manager=True, atspi=True) as d:
            run = sl.SleepLoopTest.closed_first(d, sl.Run("tv", d, sl.base_settings(0.5)))
            run.find_window()
            pid = run.program.pid
            run.wait_native(run.wait_line("phase \u2192 sleep", timeout=60))
            x, y = run.screen_point(False, *sl.DOG_SLEEP_BODY)
            before = len(run.messages())
            d.run(["xdotool", "mousemove", str(int(x)), str(int(y)), "click", "--repeat", "2", "--delay", "120", "1"],
                  check=True)
            run.wait_line("tv: open (double_click)", before, timeout=20)
            run.rest_pointer()

            def notice():
                return any(NOTICE in t for t in atspi_tree.texts(atspi_tree.read_tree(d, pid), anywhere=True))
            try:
                wait_for(notice, timeout=20, interval=0.3, what="the notice in the TV's frame")
            except DesktopError:
                raise AssertionError(f"no notice in the frame; the log ends:\n{run.tail()}") from None
            # The frame: the card's dark tone, a light line of text across its middle (the page draws
            # it once its clip is back from the program's loop, some seconds on a busy machine).
            wx, wy = run.x11.position(run.window)
            pw, ph = run.window_size(run.window)
            tmp = tempfile.mkdtemp(prefix="wimbler-tv-")
            shot = os.path.join(tmp, "tv.png")

            def counted():
                d.screenshot(shot)
                pic = sl.Picture(sl.GdkPixbuf.Pixbuf.new_from_file(shot)).crop(wx, wy, pw, ph)
                dark = sum(1 for row in pic.rows[::2] for i in range(0, len(row), 6)
                           if abs(row[i] - 28) < 8 and abs(row[i + 1] - 24) < 8 and abs(row[i + 2] - 20) < 8)
                light = sum(1 for row in pic.rows[::2] for i in range(0, len(row), 6)
                            if row[i] > 200 and row[i + 1] > 190 and row[i + 2] > 170)
                return dark, light
            # a TV some 400 x 360 px, dark all over: thousands of the samples taken
            try:
                wait_for(lambda: counted()[0] > 5000, timeout=20, interval=0.5, what="the TV drawn")
            except DesktopError:
                pass
            time.sleep(0.6)  # the card's pop is over
            dark, light = counted()
            if os.environ.get("WIMBLER_SHOTS"):
                shutil.copy(shot, os.path.join(os.environ["WIMBLER_SHOTS"], "tv_no_camera.png"))
            shutil.rmtree(tmp, ignore_errors=True)
            self.assertGreater(dark, 5000, "the notice's dark frame")
            self.assertGreater(light, 20, "its line of text")
            self.assertFalse([m for m in run.messages() if "command" in m and "refused" in m], run.tail())
            self.assertIsNone(run.program.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
