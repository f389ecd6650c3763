"""Cards over the sleeping pet drawn whole while the program draws the sleep loop, end to end: the real
program on a composited virtual desktop whose background is one light colour (a desktop-type window
below everything), once per pet, each at two sizes (the second one chosen from the tray menu while the
pet sleeps with the card up).

A card's soft shadow reaches well beyond its box: in a band 4-10 px under its bottom edge and beside
its sides no pixel keeps the desktop's own colour where the page draws the card (measured on the
reminder card while the pet barks, the page drawing everything). With the pet asleep under the
program's loop the same band must look the same: the shadow is not lost where the loop's rectangle
lies. Checked for a reminder card that stays up as the pet lies down again (dog, cat, pelican, at two
sizes each) and for the pelican's first-run TV hint (with its tail), shown as the pet falls asleep.
Each shot of the sleeping pet is taken once the page has handed the loop over (it logs each hand-over;
none may be taken back until the checks are done), the card rests, and the hint has stopped blinking.

Shots are kept under /tmp/wimbler-cards-loop-*.png when a check fails, and under $WIMBLER_SHOTS (when
set) always."""

import os
import signal
import shutil
import sys
import time
import unittest

from dbus_menu import DbusMenu, find
from desktop import Desktop, DesktopError, wait_for  # noqa: F401
import test_sleep_loop as loop

TIME_LIMIT_S = 540
LIGHT = (238, 236, 230)
# The cards' background, rgba(28, 24, 20, .94), over the light desktop; a pixel within CARD_BY a channel
# counts as the card (6 % of whatever lies beneath shows through).
CARD = tuple(round(0.94 * c + 0.06 * b) for c, b in zip((28, 24, 20), LIGHT))
CARD_BY = 18
# A row of the card holds a run of its colour at least this long (the cards are 200 px wide and more;
# the pets hold no such run of that dark a colour).
CARD_RUN = 150
# A pixel within this of the desktop's colour in every channel is the desktop's own (the faintest
# part of the shadow in the band darkens it by 5 or more).
DESKTOP_BY = 2
# The band: from 4 to 10 px off the card's edge.
BAND = (4, 10)
# Share of the band's pixels at the desktop's colour allowed beyond what the page's own drawing shows.
# (Where the loop covers the shadow, 70-95 % of them are.)
SHARE_MORE = 0.05
# The first-run TV hint's "LIVE" badge, #e0332d (opaque), and its blinking dot: the badge's pixels are
# the same in every shot over more than one blink (1.5 s) once the blink is over.
BADGE = (224, 51, 45)
BLINK_S = 1.5
# The pet's parts on the screen, each started once: pet, clip prefix, tray label and factor of the
# first size, of the second one, and whether its first-run TV hint is checked too.
PETS = [
    ("dog", "golden", ("Small", 0.35), ("Large", 0.65), False),
    ("cat", "tabby", ("Giant", 0.85), ("Medium", 0.5), False),
    ("bird", "pelican", ("Medium", 0.5), ("Small", 0.35), True),
]


def keep(picture, name, ok):
    folder = os.environ.get("WIMBLER_SHOTS")
    if not ok or folder:
        path = os.path.join(folder or "/tmp", f"wimbler-cards-loop-{name}.png")
        if folder:
            os.makedirs(folder, exist_ok=True)
        picture.pixbuf().savev(path, "png", [], [])
        return path
    return None


def card_box(picture):
    """(x, y, w, h) of the dark card's body in picture (rows with a long run of its colour), or None."""
    def dark(r, x):
        return all(abs(r[3 * x + k] - CARD[k]) <= CARD_BY for k in range(3))
    rows = []
    for y, r in enumerate(picture.rows):
        # (a run that long holds one of every CARD_RUN // 2 pixels: rows without any are skipped)
        if not any(dark(r, x) for x in range(0, picture.w, CARD_RUN // 2)):
            continue
        best = run = 0
        first = last = start = None
        for x in range(picture.w):
            if dark(r, x):
                if run == 0:
                    start = x
                run += 1
                if run > best:
                    best, first, last = run, start, x
            else:
                run = 0
        if best >= CARD_RUN:
            rows.append((y, first, last))
    if not rows:
        return None
    # the longest stretch of such rows one after another: the card
    groups, group = [], [rows[0]]
    for row in rows[1:]:
        if row[0] == group[-1][0] + 1:
            group.append(row)
        else:
            groups.append(group)
            group = [row]
    groups.append(group)
    group = max(groups, key=len)
    x0, x1 = min(r[1] for r in group), max(r[2] for r in group)
    return x0, group[0][0], x1 - x0 + 1, group[-1][0] - group[0][0] + 1


def band(picture, box):
    """The band's pixels around the card (x, y, w, h): under its bottom edge over its width, and beside
    its sides over its lower half, as (r, g, b) tuples within the picture."""
    x, y, w, h = box
    near, far = BAND
    spots = [(px, py) for py in range(y + h - 1 + near, y + h + far) for px in range(x, x + w)]
    for py in range(y + h // 2, y + h):
        spots += [(px, py) for px in range(x - far, x - near + 1)]
        spots += [(px, py) for px in range(x + w - 1 + near, x + w + far)]
    out = []
    for px, py in spots:
        if 0 <= px < picture.w and 0 <= py < picture.h:
            r = picture.rows[py]
            out.append((r[3 * px], r[3 * px + 1], r[3 * px + 2]))
    return out


def desktop_share(pixels):
    return sum(all(abs(p[k] - LIGHT[k]) <= DESKTOP_BY for k in range(3)) for p in pixels) / max(len(pixels), 1)


def badge(picture, box):
    """The TV hint's badge in picture: the pixels of the badge's colour in the card's columns (the card
    found by card_box is the part below its text, the badge above it), or None."""
    x0, y0, w, h = box
    colour = bytes(BADGE)
    xs, ys = [], []
    for y in range(min(picture.h, y0 + h)):
        row = picture.rows[y][3 * x0:3 * (x0 + w)]
        i = row.find(colour)
        while i >= 0:
            if i % 3 == 0:
                xs.append(x0 + i // 3)
                ys.append(y)
            i = row.find(colour, i + 1)
    if not xs:
        return None
    return picture.crop(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


def same(a, b, by=24):
    """Whether two pictures are alike: the same size, no channel of a pixel more than `by` apart."""
    return (a.w, a.h) == (b.w, b.h) and all(ra == rb or max(abs(p - q) for p, q in zip(ra, rb)) <= by
                                            for ra, rb in zip(a.rows, b.rows))


class CardsOverTheLoop(unittest.TestCase):
    def setUp(self):
        signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
        signal.alarm(TIME_LIMIT_S)
        self.results = []

    def window_shot(self, run):
        """The pet window's part of the screen, and its top-left corner."""
        wx, wy = run.x11.position(run.window)
        w, h = run.window_size(run.window)
        x0, y0 = max(0, wx), max(0, wy)
        return run.shot(x0, y0, min(run.d.width, wx + w) - x0, min(run.d.height, wy + h) - y0), (x0, y0)

    def card_shot(self, run, what):
        """A shot of the pet window once a card shows in it and rests there (its pop or glide over:
        the same box in three shots one after another, to a pixel or two while it follows the head),
        its top-left corner and the card's box."""
        boxes = []

        def still():
            pic, corner = self.window_shot(run)
            boxes.append(card_box(pic))
            last = boxes[-3:]
            return (len(last) == 3 and None not in last
                    and all(max(abs(a - b) for a, b in zip(box, last[0])) <= 2 for box in last)
                    and (pic, corner, last[-1]))
        try:
            return wait_for(still, timeout=20, interval=0.05, what=f"the card at rest ({what})")
        except DesktopError:
            path = keep(self.window_shot(run)[0], f"{run.case}-{what}-no-card", False)
            raise AssertionError(f"{run.case} {what}: no card at rest (the last boxes {boxes[-3:]}; kept in {path}); "
                                 f"the log ends:\n{run.tail()}") from None

    def blink_over(self, run, what):
        """Waits until the TV hint's badge looks the same in every shot over more than a blink."""
        seen = []

        def still():
            pic, _ = self.window_shot(run)
            box = card_box(pic)
            now, got = time.monotonic(), box and badge(pic, box)
            if not got:
                seen.clear()
                return False
            if seen and same(got, seen[0][1]):
                seen.append((now, got))
            else:
                seen[:] = [(now, got)]
            return now - seen[0][0] > BLINK_S + 0.2
        try:
            wait_for(still, timeout=30, interval=0.1, what=f"the TV hint's blink over ({what})")
        except DesktopError as e:
            path = keep(self.window_shot(run)[0], f"{run.case}-{what}-blinking", False)
            raise AssertionError(f"{run.case} {what}: {e} (kept in {path})") from None

    def check_band(self, run, what, reference_share):
        """The card over the sleeping pet, the program drawing the loop: its band as the page draws it."""
        pic, (x0, y0), box = self.card_shot(run, what)
        share = desktop_share(band(pic, box))
        # The loop is drawn, and reaches the card's band: what the check is about.
        bx, by, bw, bh = run.drawn_box(False)
        lx, ly = int(bx) - x0, int(by) - y0
        body = pic.crop(max(0, lx), max(0, ly), min(pic.w - max(0, lx), int(bw)), min(pic.h - max(0, ly), int(bh)))
        drawn = 1 - desktop_share([(r[i], r[i + 1], r[i + 2]) for r in body.rows[::4] for i in range(0, len(r), 12)])
        ok = share <= reference_share + SHARE_MORE and drawn > 0.1
        path = keep(pic, f"{run.case}-{what}", ok)
        line = (f"{run.case} {what}: window {run.window_size(run.window)}, card {box}, loop's box from y {ly}: band at the desktop's colour {share:.2f} "
                f"(the page's own drawing {reference_share:.2f}); pet drawn in {drawn:.2f} of its box")
        print(line, flush=True)
        self.results.append(line)
        with self.subTest(what):
            self.assertGreater(drawn, 0.1, f"{line}: the sleeping pet is not drawn (kept in {path})")
            self.assertLess(ly, box[1] + box[3] + BAND[1], f"{line}: the loop's box lies below the band")
            self.assertLessEqual(share, reference_share + SHARE_MORE, f"{line}: the shadow is cut (kept in {path})")

    def program_draws_the_loop(self, run, since):
        lines = run.messages()[since:]
        self.assertFalse(any(m.startswith("ui: sleep loop: not drawn") for m in lines), run.tail())
        self.assertFalse(any(m.startswith("ui: sleep loop: taken back") for m in lines), run.tail())

    def click_tray(self, d, menu, label):
        owner = wait_for(menu.owner, timeout=10, interval=0.2, what="the tray menu on the bus")
        row = find(menu.layout(owner), label)
        self.assertIsNotNone(row, label)
        menu.click(owner, row["dbus_id"])

    def one_pet(self, pet, prefix, first, second, hint):
        with Desktop(compositor=True, window_manager=True) as d:
            now = int(time.time())
            settings = {"pet": pet, "pet_chosen": True, "tv_hint_done": not hint, "size_factor": first[1],
                        "reminders": [loop.one_off_reminder("c", "Stretch your legs", now + (35 if hint else 20))]}
            run = loop.SleepLoopTest.closed_first(d, loop.Run(f"{pet}", d, settings, background=LIGHT))
            run.sheet = loop.Sheet(prefix)
            run.find_window()
            menu = DbusMenu(d.env["DBUS_SESSION_BUS_ADDRESS"])
            size = first[0]

            if hint:
                # The first-run TV hint pops as the pet falls asleep, over the program's loop.
                asleep = run.wait_line("phase \u2192 sleep", timeout=60)
                run.wait_line("ui: tv-hint: shown", asleep, timeout=20)
                run.wait_handed_over(asleep)
                # (its dot blinks three times, 1.5 s each, and the page paints meanwhile)
                self.blink_over(run, f"{size}-tv-hint")
                self.check_band(run, f"{size}-tv-hint", 0.0)
                self.program_draws_the_loop(run, asleep)

            # The reminder rings: the card as the page draws it while the pet barks.
            rang = run.wait_line('reminder: sequence + bubble "Stretch your legs"', timeout=90)
            run.rest_pointer()
            barks = run.wait_line("phase \u2192 guardBark", rang, timeout=20)
            pic, _, box = self.card_shot(run, f"{size}-barking")
            reference = desktop_share(band(pic, box))
            keep(pic, f"{pet}-{size}-barking", True)
            print(f"{pet} {size} barking: card {box}, band at the desktop's colour {reference:.2f}", flush=True)
            self.assertLessEqual(reference, SHARE_MORE, "the page draws the card's shadow all round it")

            # The pet lies down again with the card up, and the program takes the loop over.
            asleep = run.wait_line("phase \u2192 sleep", barks, timeout=60)
            run.wait_handed_over(asleep)
            self.check_band(run, f"{size}-reminder", reference)

            # The other size, from the tray, while the pet sleeps on with the card up.
            before = run.window_size(run.window)
            shape = run.x11.input_rects(run.window)
            self.click_tray(d, menu, second[0])
            wait_for(lambda: run.window_size(run.window) != before, timeout=20, interval=0.2,
                     what=f"the window at size {second[0]}")
            # the program's loop at the new size: the window's input shape made anew, the loop not taken back
            wait_for(lambda: run.x11.input_rects(run.window) != shape, timeout=20, interval=0.1,
                     what=f"the input shape at size {second[0]}")
            run.wait_handed_over(asleep)
            self.check_band(run, f"{second[0]}-reminder", reference)
            self.program_draws_the_loop(run, asleep)
            self.assertIsNone(run.program.poll())

    def test_dog(self):
        self.one_pet(*PETS[0])

    def test_cat(self):
        self.one_pet(*PETS[1])

    def test_pelican(self):
        self.one_pet(*PETS[2])


if __name__ == "__main__":
    unittest.main(verbosity=2)
