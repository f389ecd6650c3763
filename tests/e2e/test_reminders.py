"""The real program with the real pet page on a composited desktop rings its stored reminders: a daily
one whose time has passed rings at the first scan, a one-off one due 20 s after start comes due while
the first card is up and waits. The log shows each ring in turn, the pet's phases go stare -> bark ->
sleep with the card up; its "Done", clicked with a real pointer event at the place where the accessibility
tree puts the button on screen, ends it, and the second one rings after it. Afterwards settings.json
holds the daily reminder moved to the next day with last_fired set, and no one-off reminder."""

import calendar
import json
import os
import signal
import time
import unittest

from desktop import Desktop

DAILY_ID = "d" * 32
ONCE_ID = "0" * 31 + "1"

# Run in the desktop's session (accessibility bus included): finds the shown "Done" button, moves the
# pointer onto it, finds it again (the card follows the pet's head) and clicks at its centre at once.
# Prints the point clicked, or null when there was no button.
CLICK_DONE = r"""
import json
import subprocess
import time
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def find(node, depth):
    if node is None or depth > 60:
        return None
    try:
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == "Done":
            states = node.get_state_set()
            if states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE):
                e = node.get_extents(Atspi.CoordType.SCREEN)
                if e.width > 0 and e.height > 0:
                    return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), depth + 1)
            if found:
                return found
    except Exception:
        return None
    return None

def centre(button):
    e = button.get_extents(Atspi.CoordType.SCREEN)
    return [e.x + e.width // 2, e.y + e.height // 2]

root = Atspi.get_desktop(0)
button = None
for i in range(root.get_child_count()):
    button = find(root.get_child_at_index(i), 0)
    if button:
        break
point = None
if button:
    x, y = centre(button)
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
    time.sleep(0.2)  # the page lets the pointer through except over the pet and its cards; it looks every 33 ms
    point = centre(button)
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"], check=True)
print(json.dumps(point))
"""


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


class RemindersTest(unittest.TestCase):
    def messages(self):
        return [line.split(" | ", 1)[1] for line in read(self.log).splitlines() if " | " in line]

    def index_of(self, message, after=-1):
        lines = self.messages()
        for i in range(after + 1, len(lines)):
            if lines[i] == message:
                return i
        return None

    def wait_line(self, message, after=-1, timeout=60):
        try:
            return self.d.wait_for(lambda: self.index_of(message, after), timeout=timeout, interval=0.1,
                                   what=repr(message))
        except Exception as e:
            raise AssertionError(f"{e}; the log ends:\n" + "\n".join(self.messages()[-30:])) from None

    def click_done(self, done_line, after):
        """Clicks the card's Done until the program logs done_line (a click may land while the card
        glides after the head); returns the log index of that line."""
        for _ in range(5):
            out = self.d.run(["/usr/bin/python3", "-c", CLICK_DONE], capture_output=True, text=True, timeout=60)
            self.assertEqual(out.returncode, 0, out.stderr)
            point = json.loads(out.stdout)
            if point:
                self.clicks.append(point)
                try:
                    return self.wait_line(done_line, after, timeout=3)
                except Exception:
                    pass
            time.sleep(0.5)
        self.fail(f"no {done_line!r} after clicks at {self.clicks}")

    def test_two_reminders_ring_in_turn_and_done_ends_each(self):
        with Desktop(compositor=True, window_manager=True, atspi=True, margins=(0, 0, 40, 0)) as d:
            self.d = d
            folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
            os.makedirs(folder, mode=0o700)
            self.log = os.path.join(folder, "wimbler.log")
            settings_path = os.path.join(folder, "settings.json")
            now = int(time.time())
            midnight = now - now % 86400  # today 00:00 UTC: a daily time that has passed
            with open(settings_path, "w") as f:
                json.dump({"pet": "dog", "pet_chosen": True, "size_factor": 0.5, "reminders": [
                    {"id": DAILY_ID, "message": "Stretch your legs", "fire_at": midnight, "repeat": "daily",
                     "enabled": True, "last_fired": None, "health": False, "icon": None},
                    {"id": ONCE_ID, "message": "Water the plants", "fire_at": now + 20, "repeat": "once",
                     "enabled": True, "last_fired": None, "health": False, "icon": None},
                ]}, f)
            program = d.spawn([wimbler_path()], env={"WIMBLER_STATS_OFF": "1", "TZ": "UTC"})

            first = self.wait_line('reminder: sequence + bubble "Stretch your legs"', timeout=120)
            stare = self.wait_line("phase \u2192 stareIn", first)
            bark = self.wait_line("phase \u2192 guardBark", stare)
            # Three barks, then the pet lies down again with the card still up.
            self.wait_line("phase \u2192 sleep", bark)
            self.assertIsNone(self.index_of('reminder: sequence + bubble "Water the plants"'))

            # The one-off comes due while the card is up: the scan takes it out of the file and it waits.
            d.wait_for(lambda: all(r["id"] != ONCE_ID for r in json.loads(read(settings_path))["reminders"]),
                       timeout=60, interval=0.5, what="the scan to take the one-off")
            time.sleep(6)  # at least one retry while the card is up
            self.assertIsNone(self.index_of('reminder: sequence + bubble "Water the plants"'))

            self.clicks = []
            done = self.click_done("reminder: done id=dddddddd", bark)
            second = self.wait_line('reminder: sequence + bubble "Water the plants"', done, timeout=90)
            stare2 = self.wait_line("phase \u2192 stareIn", second)
            self.wait_line("phase \u2192 guardBark", stare2)
            self.click_done("reminder: done id=00000000", second)
            print(f"clicks at {self.clicks}", flush=True)

            stored = json.loads(read(settings_path))["reminders"]
            self.assertEqual([r["id"] for r in stored], [DAILY_ID], "no one-off reminder is left")
            daily = stored[0]
            self.assertIsNotNone(daily["last_fired"])
            self.assertGreaterEqual(daily["last_fired"], now)
            # Moved to the first midnight after it rang: the next day.
            self.assertEqual(daily["fire_at"] % 86400, 0)
            self.assertLess(daily["last_fired"], daily["fire_at"])
            self.assertLessEqual(daily["fire_at"] - daily["last_fired"], 86400)
            self.assertEqual(time.strftime("%Y-%m-%d", time.gmtime(daily["fire_at"])),
                             time.strftime("%Y-%m-%d", time.gmtime(daily["last_fired"] + 86400)))
            self.assertIsNone(program.poll())
            program.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(15), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
