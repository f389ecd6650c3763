"""A page whose web process ends comes back, end to end: the real program and pet page on a composited
desktop with a window manager and the accessibility bus, over a backdrop of one colour. Each web process
is killed with SIGKILL, as the kernel kills one when memory runs out; the program never ends for it.

- The pet asleep under the program's loop: within 10 s a new web process serves the pet page (a new
  "dog.html ready"), which goes on asleep under the loop, the pet drawn as before.
- The settings window's page, while the window is shown: it comes back and still saves a change.
- The pet awake, staring for a reminder before its card is up: within 10 s the page is back, the pet
  enters anew and falls asleep, and the reminder's card is up and takes its "Done".
- A reminder's card up over the sleeping pet (the program's loop beneath the page): back within 10 s
  asleep under the loop, the card up again, and its "Done" ends the reminder.

Failing shots are kept under /tmp/wimbler-sleep-loop-comes-back-*.png."""

import json
import os
import signal
import time
import unittest

from dbus_menu import DbusMenu
from desktop import Desktop, wait_for  # noqa: E402
from settings_ui import Program
import test_reminders as reminders
import test_sleep_loop as sl
from test_card_taps import card_box
from test_page_rest import web_processes

TIME_LIMIT_S = 420
# From the kill to the new page's "dog.html ready".
BACK_WITHIN_S = 10
SETTINGS_SIZE = (560, 720)
# Where the settings window is put, off the pet and its cards.
SETTINGS_AWAY = (1320, 100)


def setUpModule():
    sl.limited_with_the_dog(TIME_LIMIT_S)


class Windows(Program):
    """settings_ui's handles on the settings window, for the program the run started."""

    def __init__(self, d, run):  # pylint: disable=super-init-not-called
        self.d, self.folder, self.log, self.settings_path = d, run.folder, run.log, run.settings_path
        self.proc = run.program
        self.menu = DbusMenu(d.env["DBUS_SESSION_BUS_ADDRESS"])


class PageComesBackTest(unittest.TestCase):
    def test_the_pet_page_and_the_settings_page_come_back(self):
        with Desktop(compositor=True, window_manager=True, atspi=True) as d:
            settings = sl.base_settings(0.5)
            settings["guard"] = {"enabled": False, "presets": [], "custom": [], "minutes": 5, "countdown": 15}
            run = self.run_ = sl.SleepLoopTest.closed_first(d, sl.Run("comes-back", d, settings, env={"TZ": "UTC"}))
            run.find_window()
            asleep = run.wait_line("phase \u2192 sleep", timeout=90)
            run.wait_native(asleep)
            pet = self.only(web_processes(run.program.pid))

            # Asleep under the program's loop.
            back, pet = self.kill_pet_page(pet, "asleep")
            run.wait_line("ui: woken asleep under the program's loop", back, timeout=10)
            self.assertNotIn("phase \u2192 intro", run.messages()[back:], "the pet sleeps on")
            run.wait_native(back, timeout=10)
            sl.check_sleeping(self, run, False, "back asleep")

            # The settings window's page, while it is shown.
            w = Windows(d, run)
            w.tray("Reminders\u2026")
            w.wait_node(w.settings_window, "toggle button", "Reminders")
            self.move_settings_away()
            page = self.only(set(web_processes(run.program.pid)) - {pet})
            before = len(run.messages())
            killed = time.monotonic()
            os.kill(page, signal.SIGKILL)
            wait_for(lambda: set(web_processes(run.program.pid)) - {pet, page}, timeout=BACK_WITHIN_S, interval=0.1,
                     what="a new web process for the settings page")
            w.wait_node(w.settings_window, "toggle button", "Site Guard", timeout=BACK_WITHIN_S)
            ended = [m for m in run.messages()[before:] if m.startswith("page settings: its web process ")]
            self.assertEqual(len(ended), 1, run.tail())
            print(f"settings: back in {time.monotonic() - killed:.1f} s", flush=True)
            w.press(w.settings_window, "toggle button", "Site Guard")
            w.press(w.settings_window, "check box", "Site Guard on")
            d.wait_for(lambda: run.stored()["guard"]["enabled"] is True, timeout=20, interval=0.2,
                       what="the change saved from the page that came back")
            w.press(w.settings_window, "toggle button", "Reminders")

            # Awake: a reminder's stare under way, its card not up yet.
            rung = len(run.messages())
            w.press(w.settings_window, "push button", "Ring now")
            rang = run.wait_line("reminder: sequence + bubble (test) ", rung, timeout=20)
            run.wait_line("phase \u2192 stareIn", rang, timeout=20)
            back, pet = self.kill_pet_page(pet, "awake")
            entered = run.wait_line("phase \u2192 intro", back, timeout=20)
            run.wait_line("phase \u2192 sleep", entered, timeout=30)
            self.done(back)
            run.wait_native(back, timeout=20)

            # The card up over the sleeping pet, the program's loop beneath the page.
            rung = len(run.messages())
            w.press(w.settings_window, "push button", "Ring now")
            rang = run.wait_line("reminder: sequence + bubble (test) ", rung, timeout=20)
            bark = run.wait_line("phase \u2192 guardBark", rang, timeout=20)
            lay = run.wait_line("phase \u2192 sleep", bark, timeout=30)
            run.wait_native(lay, timeout=20)
            self.assertTrue(self.card_up(), "the card is up over the sleeping pet")
            back, pet = self.kill_pet_page(pet, "card up")
            run.wait_line("ui: woken asleep under the program's loop", back, timeout=10)
            wait_for(self.card_up, timeout=10, interval=0.2, what="the card up again")
            self.assertTrue(run.native_shape(), "the program's loop draws the sleeping pet")
            self.assertNotIn("phase \u2192 intro", run.messages()[back:], "the pet sleeps on")
            self.done(back)

            ends = [m for m in run.messages() if m.startswith("page ")]
            print("\n".join(ends), flush=True)
            self.assertEqual(len(ends), 4, "one line an end")
            self.assertIsNone(run.program.poll(), "the program goes on")

    # ---- helpers ------------------------------------------------------------------------------
    def only(self, pids):
        pids = list(pids)
        self.assertEqual(len(pids), 1, pids)
        return pids[0]

    def kill_pet_page(self, pid, case):
        """Kills the pet page's web process and waits for the page in a new one: (the log's length at
        the kill, the new process)."""
        run = self.run_
        before = len(run.messages())
        others = set(web_processes(run.program.pid)) - {pid}
        killed = time.monotonic()
        os.kill(pid, signal.SIGKILL)
        ready = run.wait_line("ui: dog.html ready", before, timeout=BACK_WITHIN_S)
        took = time.monotonic() - killed
        ended = [m for m in run.messages()[before:ready] if m.startswith("page dog: its web process ")]
        self.assertEqual(len(ended), 1, f"{case}: one line for the end:\n{run.tail()}")
        print(f"{case}: {ended[0]}; back in {took:.1f} s", flush=True)
        return before, self.only(set(web_processes(run.program.pid)) - others - {pid})

    def move_settings_away(self):
        """Puts the settings window off the pet and its cards."""
        run = self.run_

        def settings_window():
            out = run.d.run(["xdotool", "search", "--onlyvisible", "--name", "^Wimbler$"], capture_output=True,
                            text=True)
            ids = [int(i) for i in out.stdout.split() if run.window_size(int(i)) == SETTINGS_SIZE]
            return ids[0] if ids else None
        window = wait_for(settings_window, timeout=20, interval=0.2, what="the settings window")
        run.d.run(["xdotool", "windowmove", str(window), *map(str, SETTINGS_AWAY)], check=True)
        wait_for(lambda: run.x11.position(window)[0] >= SETTINGS_AWAY[0] - 20, timeout=10, interval=0.1,
                 what="the settings window moved")

    def card_up(self):
        run = self.run_
        wx, wy = run.x11.position(run.window)
        w, h = run.window_size(run.window)
        return card_box(run.shot(wx, wy, w, h)) is not None

    def done(self, after):
        """Clicks the card's "Done" (found through the accessibility tree) until the reminder ends."""
        run = self.run_
        for _ in range(5):
            out = run.d.run(["/usr/bin/python3", "-c", reminders.CLICK_DONE], capture_output=True, text=True,
                            timeout=60)
            self.assertEqual(out.returncode, 0, out.stderr)
            if json.loads(out.stdout):
                try:
                    return run.wait_line("reminder: done id=", after, timeout=3)
                except AssertionError:
                    pass
            time.sleep(0.5)
        self.fail(f"the card's Done did not end the reminder:\n{run.tail()}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
