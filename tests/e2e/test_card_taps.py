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

Over the sleeping pet a press on the card's top, above the pet, shows that the card's own input box
takes it (its "Done" lies over the pet's own input shape). What reached the window beneath is counted
once the press has had its outcome (or OUTCOME_S went by), after a press of the test's own on the
window beneath, which X hands it after any earlier one.

"Done" is found on a screenshot: the lowest amber blob inside the dark card."""

import time
import unittest

from desktop import Desktop, DesktopError, wait_for  # noqa: E402
import test_sleep_loop as sl  # noqa: E402

TIME_LIMIT_S = 420
AMBER = (0xE8, 0xA3, 0x4A)
AMBER_BY = 40
# How long a press may take to show its outcome (the reminder done, the click counted) on a busy
# machine; a press with none by then went astray.
OUTCOME_S = 10
# How far inside "Done" (screen pixels) a press lies that is surely on it.
ON_DONE_PX = 2
# How far the card may glide between the shots about a press (screen pixels).
GLIDE_PX = 40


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


def done_blob(picture, box):
    """The card's "Done" (x0, y0, x1, y1, edges included, pixels of picture), or None: the lowest run
    of rows holding amber inside the card, away from its amber ring."""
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
    return min(r[1] for r in blob), min(ys), max(r[2] for r in blob), max(ys)


def card_popped(run):
    """Waits until the reminder's card is up and its pop is over: the same size, to a pixel (it may
    follow the head meanwhile), in three shots one after another."""
    boxes = []

    def still():
        boxes.append(card_box(run.shot(*run.x11.position(run.window), *run.window_size(run.window))))
        last = boxes[-3:]
        return len(last) == 3 and None not in last and all(
            max(abs(a - b) for a, b in zip(box[2:], last[0][2:])) <= 1 for box in last)
    try:
        wait_for(still, timeout=20, interval=0.05, what="the reminder's card popped")
    except DesktopError as e:
        raise AssertionError(f"{run.case}: {e}: the last boxes seen {boxes[-3:]}") from None


def pointer_away(run):
    """The pointer off the pet and its cards, once the page's probe has seen it there: the window lets
    it through at its top-left corner, over nothing."""
    run.rest_pointer()
    wait_for(lambda: not run.x11.takes_input_at(run.window, 5, 5), timeout=10, interval=0.01,
             what="the window to let the pointer through")


# The points of the presses presses_beneath made on the window beneath.
FLUSHES = []


def presses_beneath(run):
    """The presses that reached the window beneath since the last look. One more press goes to the
    window beneath where nothing else lies (by the pointer's rest, at a point of its own each time):
    X hands a window its presses in order, so once that one is reported, every earlier press that
    reached it has been too. (The window manager may hand the backdrop a press twice: a late second
    one of an earlier such press is neither taken for this one nor counted.)"""
    flush = (sl.POINTER_REST[0] + len(FLUSHES), sl.POINTER_REST[1])
    FLUSHES.append(flush)
    run.d.run(["xdotool", "mousemove", *map(str, flush), "click", "1"], check=True)
    out = []

    def seen(m):
        at = (m.get("x"), m.get("y"))
        if at == flush:
            return True
        if "x" in m and at not in FLUSHES:
            out.append(m)
        return False
    run.backdrop.next(seen, 20, f"the press at {flush} on the window beneath")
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

    def tap_done(self, run, case, gliding=False):
        """Rests the pointer off the pet, then jumps onto "Done" and presses at once; checks that the
        reminder ended and that nothing reached the window beneath. With `gliding`, the card may
        glide after the pet's head: one that was no longer where the press went right after it (the
        pet barking or lying down meanwhile, on a busy machine) may have been missed, and the case
        says so and skips."""
        d = run.d
        pointer_away(run)
        wx, wy = run.x11.position(run.window)
        w, h = run.window_size(run.window)
        whole = run.shot(wx, wy, w, h)
        box = card_box(whole)
        if box is None:
            self.fail(f"{case}: no card (kept in {run.keep(whole, 'no-card')})")
        # Around the card, with room for its glide: shots of it alone are quick.
        x0, y0 = max(0, box[0] - GLIDE_PX), max(0, box[1] - GLIDE_PX)
        x1, y1 = min(w, box[0] + box[2] + GLIDE_PX), min(h, box[1] + box[3] + GLIDE_PX)

        def done_now():
            """A shot around the card, and its "Done" there (window pixels) or None."""
            pic = run.shot(wx + x0, wy + y0, x1 - x0, y1 - y0)
            card = card_box(pic)
            blob = card and done_blob(pic, card)
            return pic, blob and (x0 + blob[0], y0 + blob[1], x0 + blob[2], y0 + blob[3])
        # (the card glides after the head: "Done" is looked for right before the press, until two
        # shots one after another agree on where it is)
        seen = []
        deadline = time.monotonic() + 5
        while len(seen) < 2 or None in seen[-2:] or max(abs(a - b) for a, b in zip(*seen[-2:])) > 1:
            if time.monotonic() > deadline:
                break
            pic, blob = done_now()
            seen.append(blob)
        if seen[-1] is None:
            self.fail(f"{case}: no Done on the card {box} (kept in {run.keep(pic, 'no-done')})")
        x, y = wx + (seen[-1][0] + seen[-1][2]) // 2, wy + (seen[-1][1] + seen[-1][3]) // 2
        print(f"{case}: before the press the window takes the pointer on Done: "
              f"{run.x11.takes_input_at(run.window, x - wx, y - wy)}", flush=True)
        before = len(run.messages())
        # the move and the press in one go: no time for a probe between them
        d.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        after, later = done_now()
        try:
            done = run.wait_line("reminder: done id=aaaaaaaa", before, timeout=OUTCOME_S)
        except AssertionError:
            done = None
        beneath = presses_beneath(run)
        if gliding and done is None:
            on = later and (later[0] + ON_DONE_PX <= x - wx <= later[2] - ON_DONE_PX
                            and later[1] + ON_DONE_PX <= y - wy <= later[3] - ON_DONE_PX)
            if not on:
                self.assertEqual(beneath, [], f"{case}: the press at {(x, y)} reached the window beneath")
                self.skipTest(f"{case}: right after the press Done lay at {later and (wx + later[0], wy + later[1])}-"
                              f"{later and (wx + later[2], wy + later[3])}, away from the press at {(x, y)} (the "
                              f"card glided after the head, on a busy machine; kept in {run.keep(after, 'moved')})")
        print(f"{case}: press on Done at {(x, y)} (card {box}): done {done is not None}, "
              f"presses beneath {beneath}", flush=True)
        self.assertEqual(beneath, [], f"{case}: the press on Done at {(x, y)} reached the window beneath")
        self.assertIsNotNone(done, f"{case}: the press on Done at {(x, y)} did not end the reminder:\n{run.tail()}")

    def tap_above_the_pet(self, run, case):
        """Rests the pointer off the pet, then jumps onto the card's top, above the sleeping pet's
        frames and its sleep box (where only the card's own box takes the pointer), and presses at
        once: the window beneath gets nothing."""
        pointer_away(run)
        wx, wy = run.x11.position(run.window)
        whole = run.shot(wx, wy, *run.window_size(run.window))
        box = card_box(whole)
        if box is None:
            self.fail(f"{case}: no card (kept in {run.keep(whole, 'no-card')})")
        # (at size 0.5 its top rows lie above the pet: 7 px of them)
        x, y = wx + box[0] + box[2] // 2, wy + box[1] + 3
        pet_top = min(run.drawn_box(False)[1], run.screen_point(False, 0.5, sl.DOG_SLEEP_BOX[2])[1])
        self.assertLess(y, pet_top - 1, f"{case}: the card {box} does not reach above the pet (from y {pet_top - wy:.0f})")
        run.d.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        beneath = presses_beneath(run)
        print(f"{case}: press on the card at {(x, y)}, above the pet: presses beneath {beneath}", flush=True)
        self.assertEqual(beneath, [], f"{case}: the press on the card at {(x, y)} reached the window beneath")

    def test_a_tap_on_done_while_the_pet_barks(self):
        with Desktop(compositor=True, window_manager=True) as d:
            run, rang = self.ring(d, "tap-awake")
            barks = run.wait_line("phase \u2192 guardBark", rang, timeout=20)
            card_popped(run)
            self.tap_done(run, "tap-awake", gliding=True)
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
            run.wait_native(asleep)
            self.assertFalse(any(m.startswith("ui: sleep loop: not drawn") for m in run.messages()[asleep:]), run.tail())
            self.tap_above_the_pet(run, "tap-asleep")
            self.tap_done(run, "tap-asleep")
            lines = run.messages()[asleep:]
            self.assertFalse(any(m.startswith("ui: sleep loop: taken back") for m in
                                 lines[:next(i for i, m in enumerate(lines) if m.startswith("reminder: done"))]),
                             f"the page took the loop back before the press:\n{run.tail()}")
            self.assertIsNone(run.program.poll())


class SleepBoxTapTest(unittest.TestCase):
    """A press in the sleeping pet's sleep box (where no frame has a pixel) that comes with the pointer,
    while the page draws the sleeping pet (the hop after a click) and while a card is up over it (the
    first-run TV hint): the pet takes it, the window beneath gets nothing."""

    def jump_click(self, run, at, case):
        x, y = at
        before = run.stored().get("pet_count", 0)
        run.d.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        try:
            counted = wait_for(lambda: run.stored().get("pet_count", 0) > before, timeout=OUTCOME_S, interval=0.1,
                               what=f"{case}: the click at {at} counted")
        except DesktopError:
            counted = False
        beneath = presses_beneath(run)
        print(f"{case}: press at {at}: counted {counted}, presses beneath {beneath}", flush=True)
        self.assertEqual(beneath, [], f"{case}: the press in the sleep box at {at} reached the window beneath")
        self.assertTrue(counted, f"{case}: the click at {at} was not counted:\n{run.tail()}")


    def test_a_quick_click_in_the_sleep_box(self):
        with Desktop(compositor=True, window_manager=True) as d:
            settings = sl.base_settings(0.5)
            settings["tv_hint_done"] = False
            run = sl.SleepLoopTest.closed_first(d, sl.Run("tap-box", d, settings))
            run.find_window()
            asleep = run.wait_line("phase \u2192 sleep", timeout=90)
            run.wait_line("ui: tv-hint: shown", asleep, timeout=20)
            run.wait_native(asleep)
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
