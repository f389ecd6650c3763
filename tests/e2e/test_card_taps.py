"""Presses that come with the pointer, end to end: on a reminder card's "Done", and in the sleeping
pet's sleep box. The real program and pet page on a composited desktop with a window manager, over a
window of the test's own (a desktop-type window below everything, which reports every press that
reaches it).

The pointer rests away from the pet and its card, so that the page's pointer probe has let the
pointer through the window; then it jumps onto "Done" and presses in the same instant, as a tap on a
touch screen does or a pointer moved by an assistive tool. The press ends the reminder and the window
beneath gets nothing: while the pet barks with the card up, and after it lay down again with the card
over the sleeping pet (the program drawing the loop). A press in the sleep box where no frame has a
pixel is taken by the pet while the first-run TV hint is up over it, and in the hop after a click,
while the page draws the sleeping pet.

"Done" is found on a screenshot: the lowest amber blob inside the dark card."""

import time
import unittest

from desktop import Desktop, wait_for  # noqa: E402
import test_sleep_loop as sl  # noqa: E402

TIME_LIMIT_S = 420
AMBER = (0xE8, 0xA3, 0x4A)
AMBER_BY = 40


def setUpModule():
    sl.limited_with_the_dog(TIME_LIMIT_S)


def card_box(picture):
    """(x, y, w, h) of the dark card in picture, to a few pixels (every 4th column of every 2nd row:
    fast enough for a card gliding after the head), or None."""
    def dark(r, i):
        return all(abs(r[i + k] - sl.CARD[k]) <= sl.CARD_BY for k in range(3))
    rows = []
    for y in range(0, picture.h, 2):
        r = picture.rows[y]
        xs = [x for x in range(0, picture.w, 4) if dark(r, 3 * x)]
        if len(xs) >= 15:
            rows.append((y, xs[0], xs[-1]))
    if not rows:
        return None
    x0, x1 = min(r[1] for r in rows), max(r[2] for r in rows)
    return x0, rows[0][0], x1 - x0 + 1, rows[-1][0] - rows[0][0] + 1


def done_point(picture, box):
    """The centre of the card's "Done" (screen pixels of picture), or None: the lowest run of rows
    holding amber inside the card, away from its amber ring."""
    x0, y0, w, h = box

    def amber(r, i):
        return all(abs(r[i + k] - AMBER[k]) <= AMBER_BY for k in range(3))
    rows = []
    for y in range(y0 + 6, y0 + h - 6):
        r = picture.rows[y]
        xs = [x for x in range(x0 + 6, x0 + w - 6) if amber(r, 3 * x)]
        if len(xs) >= 20:
            rows.append((y, xs[0], xs[-1]))
    if not rows:
        return None
    blob = [rows[-1]]
    for row in reversed(rows[:-1]):
        if row[0] != blob[-1][0] - 1:
            break
        blob.append(row)
    ys = [r[0] for r in blob]
    return (min(r[1] for r in blob) + max(r[2] for r in blob)) // 2, (min(ys) + max(ys)) // 2


def pointer_away(run):
    """The pointer off the pet and its cards, once the page's probe has seen it there: the window lets
    it through at its top-left corner, over nothing."""
    run.rest_pointer()
    wait_for(lambda: not run.x11.takes_input_at(run.window, 5, 5), timeout=10, interval=0.01,
             what="the window to let the pointer through")


def presses_beneath(run):
    """The presses that reached the window beneath since the last look."""
    out = []
    while not run.backdrop.lines.empty():
        m = run.backdrop.lines.get()
        if "x" in m:
            out.append(m)
    return out


class CardTapTest(unittest.TestCase):
    def ring(self, d, case):
        settings = sl.base_settings(0.5)
        settings["reminders"] = [sl.one_off_reminder("a", "Stretch your legs", int(time.time()) + 20)]
        run = sl.SleepLoopTest.closed_first(d, sl.Run(case, d, settings))
        run.find_window()
        rang = run.wait_line('reminder: sequence + bubble "Stretch your legs"', timeout=90)
        run.rest_pointer()
        return run, rang

    def tap_done(self, run, case, still=None):
        """Rests the pointer off the pet, then jumps onto "Done" and presses at once; checks that the
        reminder ended and that nothing reached the window beneath. With `still`, the phase the pet
        must still be in after the press: a card that moved meanwhile (the pet lay down) may not have
        been where the press went, and the case says so and skips."""
        d = run.d
        pointer_away(run)
        # (the card glides after the head: "Done" is looked for right before the press)
        wx, wy = run.x11.position(run.window)
        w, h = run.window_size(run.window)
        whole = run.shot(wx, wy, w, h)
        box = card_box(whole)
        if box is None:
            self.fail(f"{case}: no card (kept in {run.keep(whole, 'no-card')})")
        at = done_point(whole, box)
        if at is None:
            self.fail(f"{case}: no Done on the card {box} (kept in {run.keep(whole, 'no-done')})")
        x, y = wx + at[0], wy + at[1]
        print(f"{case}: before the press the window takes the pointer on Done: "
              f"{run.x11.takes_input_at(run.window, x - wx, y - wy)}", flush=True)
        before = len(run.messages())
        # the move and the press in one go: no time for a probe between them
        d.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        try:
            done = run.wait_line("reminder: done id=aaaaaaaa", before, timeout=5)
        except AssertionError:
            done = None
        time.sleep(0.5)
        beneath = presses_beneath(run)
        phases = [m for m in run.messages() if m.startswith("phase \u2192")]
        if still is not None and done is None and phases[-1:] != [f"phase \u2192 {still}"]:
            self.assertEqual(beneath, [], f"{case}: the press at {(x, y)} reached the window beneath")
            self.skipTest(f"{case}: the pet left {still} ({phases[-1:]}) about the press, on a busy machine")
        print(f"{case}: press on Done at {(x, y)} (card {box}): done {done is not None}, "
              f"presses beneath {beneath}", flush=True)
        self.assertEqual(beneath, [], f"{case}: the press on Done at {(x, y)} reached the window beneath")
        self.assertIsNotNone(done, f"{case}: the press on Done at {(x, y)} did not end the reminder:\n{run.tail()}")

    def test_a_tap_on_done_while_the_pet_barks(self):
        with Desktop(compositor=True, window_manager=True) as d:
            run, rang = self.ring(d, "tap-awake")
            barks = run.wait_line("phase \u2192 guardBark", rang, timeout=20)
            wait_for(lambda: card_box(run.shot(*run.x11.position(run.window), *run.window_size(run.window))),
                     timeout=10, interval=0.1, what="the reminder's card")
            time.sleep(0.5)  # its pop over
            self.tap_done(run, "tap-awake", still="guardBark")
            lines = run.messages()[barks:]
            self.assertNotIn("phase \u2192 sleep", lines[:next(i for i, m in enumerate(lines) if m.startswith("reminder: done"))],
                             "the pet lay down before the press")
            self.assertIsNone(run.program.poll())

    def test_a_tap_on_done_over_the_sleeping_pet(self):
        with Desktop(compositor=True, window_manager=True) as d:
            run, rang = self.ring(d, "tap-asleep")
            barks = run.wait_line("phase \u2192 guardBark", rang, timeout=20)
            asleep = run.wait_line("phase \u2192 sleep", barks, timeout=60)
            # the loop handed over to the program, the card up over it
            time.sleep(3)
            self.assertFalse(any(m.startswith("ui: sleep loop: not drawn") for m in run.messages()[asleep:]), run.tail())
            self.tap_done(run, "tap-asleep")
            self.assertIsNone(run.program.poll())


class SleepBoxTapTest(unittest.TestCase):
    """A press in the sleeping pet's sleep box (where no frame has a pixel) that comes with the pointer,
    while the page draws the sleeping pet (the hop after a click) and while a card is up over it (the
    first-run TV hint): the pet takes it, the window beneath gets nothing."""

    def jump_click(self, run, at, case):
        x, y = at
        before = run.stored().get("pet_count", 0)
        run.d.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        time.sleep(0.8)
        beneath = presses_beneath(run)
        print(f"{case}: press at {at}: presses beneath {beneath}", flush=True)
        self.assertEqual(beneath, [], f"{case}: the press in the sleep box at {at} reached the window beneath")
        wait_for(lambda: run.stored().get("pet_count", 0) > before, timeout=10, interval=0.1,
                 what=f"{case}: the click at {at} counted")


    def test_a_quick_click_in_the_sleep_box(self):
        with Desktop(compositor=True, window_manager=True) as d:
            settings = sl.base_settings(0.5)
            settings["tv_hint_done"] = False
            run = sl.SleepLoopTest.closed_first(d, sl.Run("tap-box", d, settings))
            run.find_window()
            asleep = run.wait_line("phase \u2192 sleep", timeout=90)
            run.wait_line("ui: tv-hint: shown", asleep, timeout=20)
            time.sleep(1)
            beside = sl.sleep_box_points(run)[0][0]
            # with the hint up over the sleeping pet
            pointer_away(run)
            before = len(run.messages())
            self.jump_click(run, beside, "hint up")
            # in the hop after that click, while the page draws the pet
            run.wait_line("ui: sleep loop: taken back at f", before, timeout=10)
            pointer_away(run)
            self.jump_click(run, beside, "during the hop")
            self.assertIsNone(run.program.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
