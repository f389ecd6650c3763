"""The sleeping pet dragged to another place, end to end: the real program on a composited virtual
desktop with a window manager, the dog asleep under the program's loop. A press on its body, moves of
the pointer and a release (the window manager moves the window and takes the release): once dropped,
the program draws the sleeping dog again, and 12 to 20 s after the drop the program and all its
processes cost no more than they did asleep before the drag, measured the same way in the same run."""

import os
import time
import unittest

from desktop import Desktop, DesktopError, wait_for  # noqa: E402
from proc_tree import below, processes  # noqa: E402
import test_sleep_loop as sl  # noqa: E402

TIME_LIMIT_S = 240
MEASURE_S = 8.0
# The costs are compared once the drop is this far behind.
AFTER_DROP_S = 20.0
# What the measurement's noise allows beyond the cost asleep (a sleeping pet costs 1-3 % of one core;
# a page that kept the picture after a drag cost 200 % and more).
SLACK = 1.5
SLACK_POINTS = 0.5
TICK = os.sysconf("SC_CLK_TCK")


def setUpModule():
    sl.limited_with_the_dog(TIME_LIMIT_S)


def tree_ticks(root):
    """utime + stime (clock ticks) of the process and every live process below it."""
    table = processes()
    return sum(table[pid][3] for pid in below(root, table) if pid in table)


def cpu(root, seconds):
    """% of one core the process tree used over the next `seconds`."""
    t0, c0 = time.monotonic(), tree_ticks(root)
    time.sleep(seconds)
    return 100.0 * (tree_ticks(root) - c0) / TICK / (time.monotonic() - t0)


class SleepingDragTest(unittest.TestCase):
    def test_a_dragged_sleeping_pet_is_drawn_by_the_program_again(self):
        with Desktop(compositor=True, window_manager=True) as d:
            # (the page stays: a page at rest leaves drags to the program)
            run = sl.SleepLoopTest.closed_first(
                d, sl.Run("drag", d, sl.base_settings(0.5), env={"WIMBLER_PAGE_REST_S": "0"}))
            run.find_window()
            run.wait_native(run.wait_line("phase \u2192 sleep", timeout=60))
            asleep = cpu(run.program.pid, MEASURE_S)

            x, y = (int(c) for c in run.screen_point(False, *sl.DOG_SLEEP_BODY))
            start = run.x11.position(run.window)
            steps = []
            for _ in range(8):
                steps += ["mousemove_relative", "--", "12", "-3", "sleep", "0.03"]
            d.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.3", "mousedown", "1", *steps, "mouseup", "1"],
                  check=True)
            dropped = time.monotonic()
            run.rest_pointer()
            try:
                wait_for(lambda: run.x11.position(run.window)[0] >= start[0] + 60, timeout=10, interval=0.1,
                         what="the window dragged")
            except DesktopError:
                raise AssertionError(f"the drag did not move the window from {start}; the log ends:\n{run.tail()}") from None
            try:
                wait_for(run.native_shape, timeout=AFTER_DROP_S, interval=0.1, what="the program's own input shape")
            except DesktopError:
                raise AssertionError(f"{AFTER_DROP_S:.0f} s after the drop the program does not draw the sleeping pet; "
                                     f"the log ends:\n{run.tail()}") from None
            time.sleep(max(0.0, dropped + AFTER_DROP_S - MEASURE_S - time.monotonic()))
            after = cpu(run.program.pid, MEASURE_S)
            print(f"drag: moved {start} -> {run.x11.position(run.window)}; CPU asleep {asleep:.2f} %, "
                  f"after the drop {after:.2f} % of one core (x{after / max(asleep, 0.01):.2f})", flush=True)
            self.assertTrue(run.native_shape(), "the program's loop went again")
            self.assertLessEqual(after, SLACK * asleep + SLACK_POINTS,
                                 f"after the drop {after:.2f} % against {asleep:.2f} % asleep before it")
            self.assertIsNone(run.program.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
