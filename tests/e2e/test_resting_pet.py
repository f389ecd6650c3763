"""The pet page at rest, end to end: the real program on a composited virtual desktop, told to give its
page's web process back after 2 s of sleep under its own loop (WIMBLER_PAGE_REST_S) instead of 10
minutes.

While the page rests the program has no web process, and the sleeping pet still moves in its box,
drawn by the program, with the desktop untouched around it; the window takes the pointer on the pet
and in its sleep box. Whatever arrives meanwhile wakes the page,
which comes back straight into sleep and serves it, in the order it came:
- a click on the pet: the pet hops (the page takes its picture back) and the click is counted once;
- a drag: the window follows the pointer at once, and no click is counted;
- a tray action (the size "Small"): the window takes the new size and the page draws the pet there;
- a double click and the tray's "Send for a walk" right after it: the TV opens, then the pet walks off
  and the TV goes with it;
- a reminder ringing: the pet wakes with its clips, barks and shows the reminder's card.

Failing shots are kept under /tmp/wimbler-sleep-loop-rest-*.png."""

import signal
import sys
import time
import unittest

from dbus_menu import DbusMenu, find  # noqa: E402
from desktop import Desktop, DesktopError, wait_for  # noqa: E402
import test_sleep_loop as sl  # noqa: E402
from test_page_rest import web_processes  # noqa: E402

TIME_LIMIT_S = 540
REST_S = "2"


def setUpModule():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(TIME_LIMIT_S)
    sl.SHEET = sl.Sheet("golden")


class RestingPetTest(unittest.TestCase):
    def test_what_arrives_while_the_page_rests_is_served_in_order(self):
        with Desktop(compositor=True, window_manager=True) as d:
            run = sl.SleepLoopTest.closed_first(
                d, sl.Run("rest", d, sl.base_settings(0.5), env={"WIMBLER_PAGE_REST_S": REST_S}))
            run.find_window()
            menu = DbusMenu(d.env["DBUS_SESSION_BUS_ADDRESS"])
            owner = d.wait_for(menu.owner, timeout=20, what="the tray menu on the bus")
            seen = 0

            def rests():
                """The page rests again: the program's loop, then its web process given back."""
                nonlocal seen
                run.wait_native(seen, timeout=40)
                seen = run.wait_line("pet page: resting", seen, timeout=40) + 1
                wait_for(lambda: not web_processes(run.program.pid), timeout=10, what="the web process gone")

            def body():
                x, y = run.screen_point(False, *sl.DOG_SLEEP_BODY)
                return int(x), int(y)

            def served(prefix):
                nonlocal seen
                seen = run.wait_line(prefix, seen, timeout=20) + 1
                return run.messages()[seen - 1]

            def tray(label):
                menu.click(owner, find(menu.layout(owner), label)["dbus_id"])

            # At rest the pet is the program's picture alone: moving, in its box, nothing around it.
            rests()
            sl.check_sleeping(self, run, False, "resting")
            self.assertEqual(web_processes(run.program.pid), [])
            # Its sleep box takes the pointer where no frame has a pixel, up to the box's top.
            wx, wy = run.x11.position(run.window)
            in_box, (ax, ay) = sl.sleep_box_points(run)
            for x, y in in_box:
                self.assertTrue(run.x11.takes_input_at(run.window, x - wx, y - wy), (x, y))
            self.assertFalse(run.x11.takes_input_at(run.window, ax - wx, ay - wy), (ax, ay))

            # A click: the page comes back for the hop, the click counted once.
            t0 = time.monotonic()
            d.run(["xdotool", "mousemove", *map(str, body()), "click", "1"], check=True)
            served("pet page: waking (press)")
            served("ui: woken asleep under the program's loop, 1 held")
            line = served("ui: sleep loop: taken back at f")
            print(f"rest: click → the page's picture back after {time.monotonic() - t0:.2f} s ({line})", flush=True)
            wait_for(lambda: run.stored().get("pet_count") == 1, timeout=10, interval=0.1, what="the click counted")
            self.assertTrue(web_processes(run.program.pid))

            # A drag: the window follows at once; nothing is counted.
            rests()
            x0, y0 = run.x11.position(run.window)
            x, y = body()
            d.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"], check=True)
            for step in range(1, 13):
                d.run(["xdotool", "mousemove", str(x + 10 * step), str(y)], check=True)
            d.run(["xdotool", "mouseup", "1"], check=True)
            wait_for(lambda: run.x11.position(run.window)[0] >= x0 + 100, timeout=10, interval=0.05,
                     what="the window dragged to the right")
            served("pet page: waking (press)")
            served("ui: woken asleep under the program's loop, 0 held")
            time.sleep(1.5)
            self.assertEqual(run.stored().get("pet_count"), 1, "a drag is no click")

            # A tray action: the pet shrinks, and the page draws it at the new size.
            rests()
            width = run.window_size(run.window)[0]
            t0 = time.monotonic()
            tray("Small")
            served("pet page: waking (geometry)")
            wait_for(lambda: run.window_size(run.window)[0] != width, timeout=10, interval=0.05,
                     what="the window at the size Small")
            rests()
            print(f"rest: tray size → resting again at the new size after {time.monotonic() - t0:.2f} s", flush=True)
            sl.check_sleeping(self, run, False, "resting-small")

            # A double click, then the tray's "Send for a walk", all while the page is away or on its
            # way back: the TV opens, then the pet walks off (and the TV goes with it).
            t0 = time.monotonic()
            d.run(["xdotool", "mousemove", *map(str, body()), "click", "--repeat", "2", "--delay", "120", "1"],
                  check=True)
            tray("Send for a walk")
            served("pet page: waking (press)")
            served("ui: woken asleep under the program's loop")
            served("tv: open (double_click)")
            served("phase \u2192 exit")
            print(f"rest: double click and tray walk → phase exit after {time.monotonic() - t0:.2f} s", flush=True)
            served("tv: close (dog_left)")
            served("phase \u2192 off")
            wait_for(lambda: run.stored().get("pet_count") == 2, timeout=10, interval=0.1,
                     what="the double click's first click counted")
            self.assertIsNone(run.program.poll())
            self.assertFalse([m for m in run.messages() if m.startswith(("ui: held", "pet page: not back"))],
                             run.tail())


    def test_a_reminder_ringing_while_the_page_rests_shows_its_card(self):
        with Desktop(compositor=True, window_manager=True) as d:
            settings = sl.base_settings(0.5)
            # A one-off reminder for later: the scan every 15 s rings it once the page has rested (the
            # pet is asleep some 15 s after the start and its page rests some 12 s after that).
            settings["reminders"] = [{"id": "e" * 32, "message": "Drink water", "fire_at": int(time.time()) + 75,
                                      "repeat": "once", "enabled": True, "last_fired": None, "health": False,
                                      "icon": None}]
            run = sl.SleepLoopTest.closed_first(
                d, sl.Run("rest-reminder", d, settings, env={"WIMBLER_PAGE_REST_S": REST_S}))
            run.find_window()
            run.wait_native(run.wait_line("phase \u2192 sleep", timeout=60))
            rested = run.wait_line("pet page: resting", timeout=60)
            wait_for(lambda: not web_processes(run.program.pid), timeout=10, what="the web process gone")
            ring = 'reminder: sequence + bubble "Drink water"'
            self.assertNotIn(ring, run.messages(), "the reminder rang before the page rested: the start took too long")

            # The reminder's card is the one large dark thing in the window: the pet's outlines are
            # thin (some 100–200 of these samples), the card some 6,000.
            wx, wy = run.x11.position(run.window)
            pw, ph = run.window_size(run.window)

            def dark_samples():
                pic = run.shot(wx, wy, pw, ph)
                return sum(1 for y in range(0, ph, 2) for x in range(0, 3 * pw, 6)
                           if max(pic.rows[y][x:x + 3]) < 64)

            rang = run.wait_line(ring, rested, timeout=90)
            t0 = time.monotonic()
            # (the ring's first order wakes the page, and what follows it is held for the page)
            run.wait_line("pet page: waking (", rested, timeout=10)
            woken = run.wait_line("ui: woken asleep under the program's loop", rang, timeout=20)
            self.assertNotEqual(run.messages()[woken], "ui: woken asleep under the program's loop, 0 held",
                                "the reminder's orders were not held for the page")
            stare = run.wait_line("phase \u2192 stareIn", woken, timeout=10)
            taken = run.wait_line("ui: sleep loop: taken back at f", woken, timeout=10)
            print(f"rest: reminder rang → {run.messages()[taken]}", flush=True)
            run.wait_line("phase \u2192 guardBark", stare, timeout=20)
            try:
                wait_for(lambda: dark_samples() > 3000, timeout=10, interval=0.1, what="the reminder's card")
            except DesktopError:
                run.keep(run.shot(wx, wy, pw, ph), "no-card")
                raise AssertionError(f"no card after the bark; the log ends:\n{run.tail()}") from None
            print(f"rest: reminder rang → its card on screen after {time.monotonic() - t0:.2f} s", flush=True)
            self.assertIsNone(run.program.poll())
            self.assertFalse([m for m in run.messages() if m.startswith(("ui: held", "pet page: not back"))],
                             run.tail())


if __name__ == "__main__":
    unittest.main(verbosity=2)
