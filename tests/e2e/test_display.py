"""Without an X display the program says what it needs and ends; with WAYLAND_DISPLAY set beside an X
display it still runs as an X11 client (through XWayland on a Wayland desktop)."""

import os
import subprocess
import tempfile
import unittest


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_the_message_names_what_is_needed(self):
        with tempfile.TemporaryDirectory() as root:
            runtime = os.path.join(root, "run")
            os.makedirs(runtime, mode=0o700)
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": root,
                   "XDG_RUNTIME_DIR": runtime, "XDG_DATA_HOME": os.path.join(root, "data"),
                   "XDG_CONFIG_HOME": os.path.join(root, "config"), "WIMBLER_STATS_OFF": "1",
                   # a Wayland socket that is not there: the program must not try it
                   "WAYLAND_DISPLAY": "wayland-nonexistent"}
            done = subprocess.run([wimbler_path()], env=env, capture_output=True, text=True, timeout=30)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("no X display (DISPLAY is not set)", done.stderr)
            self.assertIn("needs an X11 desktop session (on Wayland, XWayland)", done.stderr)


if __name__ == "__main__":
    unittest.main()
