"""A reminder's "Done" as a screen reader meets it, end to end: the real program on a composited
virtual desktop with the accessibility bus, its page told to rest after 2 s of sleep under the
program's loop (WIMBLER_PAGE_REST_S).

While the pet stares in, before the reminder's card is shown, the card's "Done" is not in the
accessibility tree; once the card is up it is, and pressing it there through AT-SPI ends the
reminder. Whichever moment "Done" came, the pet then sleeps as cheaply as before: the program draws
its loop and the page rests (its web process given back)."""

import time
import unittest

import atspi_tree  # noqa: E402
from desktop import Desktop, wait_for  # noqa: E402
import test_sleep_loop as sl  # noqa: E402
from test_page_rest import web_processes  # noqa: E402

TIME_LIMIT_S = 400
REST_S = "2"
ASLEEP = "phase \u2192 sleep"


def setUpModule():
    sl.limited_with_the_dog(TIME_LIMIT_S)


class ReminderDoneTest(unittest.TestCase):
    def test_done_is_offered_only_with_its_card_and_the_pet_then_sleeps_cheaply(self):
        with Desktop(compositor=True, window_manager=True, atspi=True) as d:
            settings = sl.base_settings(0.5)
            # Rung by the scan every 15 s once the pet has fallen asleep (some 15 s after the start).
            settings["reminders"] = [sl.one_off_reminder("d", "Stretch", int(time.time()) + 40)]
            run = sl.SleepLoopTest.closed_first(
                d, sl.Run("done", d, settings, env={"WIMBLER_PAGE_REST_S": REST_S}))
            run.find_window()
            pid = run.program.pid

            def done_buttons():
                return [n for n in atspi_tree.read_tree(d, pid) if n["role"] == "push button" and n["name"] == "Done"]

            def phases_since(i):
                return [m for m in run.messages()[i:] if m.startswith("phase \u2192 ")]

            asleep = run.wait_line(ASLEEP, timeout=60)
            rang = run.wait_line('reminder: sequence + bubble "Stretch"', asleep, timeout=90)
            stare = run.wait_line("phase \u2192 stareIn", rang, timeout=20)
            # During the stare-in: what a screen reader finds of the card that is not shown yet.
            early = done_buttons()
            early_phases = phases_since(stare)
            if len(early_phases) > 1:
                # read only once the bark had begun: the card may be up, and this tells nothing
                print(f"done: the tree was read too late to tell ({early_phases})", flush=True)
                early = []
            if not early:
                run.wait_line("phase \u2192 guardBark", stare, timeout=20)
                wait_for(lambda: any(atspi_tree.shown(n) for n in done_buttons()), timeout=20, interval=0.2,
                         what="the card's Done in the accessibility tree")
            # (offered early, a screen reader's user may press it then, as one did)
            pressed_in = phases_since(stare)[-1]
            self.assertTrue(atspi_tree.press(d, pid, "push button", "Done"))
            done = run.wait_line("reminder: done id=", rang, timeout=20)
            t0 = time.monotonic()
            print(f"done: pressed in {pressed_in} ({'offered early' if early else 'with its card'})", flush=True)

            # The pet back asleep: the program's loop, then the page at rest.
            back = run.wait_line(ASLEEP, done, timeout=40)
            run.wait_native(back, timeout=40)
            run.wait_line("pet page: resting", back, timeout=60)
            wait_for(lambda: not web_processes(pid), timeout=10, what="the web process gone")
            print(f"done: pressed → resting, web process gone after {time.monotonic() - t0:.1f} s", flush=True)
            self.assertEqual(early, [], f"Done offered to a screen reader before its card showed ({early_phases})")
            self.assertIsNone(run.program.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
