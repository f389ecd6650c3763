"""The real program with the real pet page on a composited desktop: a chosen pet enters and falls asleep
(the page's ready line and the phase lines reach the log), and a screenshot shows the pet at the
bottom-left of the work area with the desktop visible around and above it."""

import json
import os
import signal
import tempfile
import unittest

from desktop import Desktop

def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


class PetPageTest(unittest.TestCase):
    def colours(self, d, shot, width, height, x, y):
        """The number of distinct colours in a region of the screenshot, and the commonest one."""
        out = d.run(["/usr/bin/convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-format", "%k",
                     "info:"], capture_output=True, text=True, check=True).stdout.strip()
        top = d.run(["/usr/bin/convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-scale", "1x1!",
                     "-format", "%[hex:u.p{0,0}]", "info:"], capture_output=True, text=True, check=True).stdout.strip()
        return int(out), top.lower()

    def test_pet_enters_sleeps_and_the_desktop_shows_through(self):
        with Desktop(compositor=True, window_manager=True, margins=(0, 0, 40, 0)) as d:
            folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
            os.makedirs(folder, mode=0o700)
            with open(os.path.join(folder, "settings.json"), "w") as f:
                json.dump({"pet": "dog", "pet_chosen": True, "size_factor": 0.5}, f)
            log = os.path.join(folder, "wimbler.log")
            program = d.spawn([wimbler_path()], env={"WIMBLER_STATS_OFF": "1"})
            d.wait_for(lambda: "phase \u2192 sleep" in read(log), timeout=90, interval=0.2,
                       what="the pet to fall asleep")
            text = read(log)
            for line in ("ui: dog.html ready", "phase \u2192 intro", "phase \u2192 sleep"):
                self.assertIn(line, text)
            self.assertLess(text.index("phase \u2192 intro"), text.index("phase \u2192 sleep"))

            with tempfile.TemporaryDirectory() as tmp:
                shot = d.screenshot(os.path.join(tmp, "desktop.png"))
                # The window is 931 x 845 at (0, 195): its upper part is transparent, the pet lies at
                # its bottom; to its right and above it the desktop shows.
                _, desktop = self.colours(d, shot, 100, 100, 1800, 50)
                sky_colours, sky = self.colours(d, shot, 900, 250, 10, 200)
                pet_colours, _ = self.colours(d, shot, 931, 300, 0, 735)
                beside_colours, beside = self.colours(d, shot, 900, 300, 1000, 600)
                if os.environ.get("WIMBLER_SHOTS"):
                    os.replace(shot, os.path.join(os.environ["WIMBLER_SHOTS"], "pet_asleep.png"))
            self.assertEqual((sky_colours, sky), (1, desktop), "the desktop shows through the sky")
            self.assertEqual((beside_colours, beside), (1, desktop))
            self.assertGreater(pet_colours, 50, "the sleeping pet is drawn at the bottom-left")
            program.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(15), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
