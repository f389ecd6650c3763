"""A day of the sleeping pet in a quarter of an hour: the real program with the dog asleep on a composited
virtual desktop with a window manager, for DURATION_S (12 minutes) after it first fell asleep, while the
bench opens and closes its TV 20 times (a double click on the pet each way), rings 10 reminders (the dog
stares, barks and lies down again with the card up, and the bench presses the card's "Done", found on a
screenshot), and drags the sleeping dog 10 times (press, moves, release), spread evenly over the run.

Four times a second it notes whether the pet sleeps (the program's log) and whether the program draws it
(the pet window's input shape is the program's own: the outline of the sleep frames, many rectangles).
The pet counts as asleep and idle from IDLE_AFTER_S after it lay down and after the bench's last action
ended. Printed: the share of that time the program drew the pet (goal: at least 95 %), the longest
stretch of it the page drew the pet itself, and per minute the CPU of the program and all its processes
(utime+stime, as a share of one core), with what the bench did in that minute.

    /usr/bin/python3 bench/pet_day.py [path/to/wimbler [path/to/reference-wimbler]] [minutes]

A reference build (e.g. one built from an earlier commit) runs the same day after it, on a new desktop.
"""

import json
import os
import signal
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop import Desktop, DesktopError, wait_for  # noqa: E402
from proc_tree import below, processes  # noqa: E402
import test_card_taps as taps  # noqa: E402
import test_sleep_loop as sl  # noqa: E402

DURATION_S = 12 * 60
SAMPLE_S = 0.25
IDLE_AFTER_S = 2.0
# At least this long between two of the bench's actions (those held up by a ring catch up no faster).
MIN_GAP_S = 5.0
TV_TOGGLES = 40  # 20 opens, 20 closes
RINGS = 10
DRAGS = 10
GOAL_SHARE = 0.95
TICK = os.sysconf("SC_CLK_TCK")
ASLEEP = "phase \u2192 sleep"


class LogTail:
    """The program's log, read as it grows: the phase now and the lines seen so far."""

    def __init__(self, path):
        self.path, self.offset, self.lines, self.phase = path, 0, [], "off"

    def read(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                f.seek(self.offset)
                chunk = f.read()
        except OSError:
            return
        end = chunk.rfind("\n") + 1
        self.offset += len(chunk[:end].encode("utf-8"))
        for line in chunk[:end].splitlines():
            text = line.split(" | ", 1)[1] if " | " in line else line
            self.lines.append((time.monotonic(), text))
            if text.startswith("phase \u2192 "):
                self.phase = text[len("phase \u2192 "):]

    def count(self, prefix):
        return sum(1 for _, t in self.lines if t.startswith(prefix))

    def grows(self, prefix, before, timeout):
        """Whether lines beginning with prefix come to number more than `before` within timeout."""
        def more():
            self.read()
            return self.count(prefix) > before
        try:
            wait_for(more, timeout=timeout, interval=0.1, what=prefix)
            return True
        except DesktopError:
            return False


def tree_ticks(root):
    table = processes()
    return sum(table[pid][3] for pid in below(root, table) if pid in table)


def plan(start):
    """The pointer's actions in order, evenly spread: TV toggles and drags, one every few seconds."""
    actions = []
    for i in range(TV_TOGGLES + DRAGS):
        # a drag after every fourth toggle (after a close: the TV is shut)
        actions.append("drag" if i % 5 == 4 else "tv")
    gap = (DURATION_S - 30) / len(actions)
    return [(start + 15 + k * gap, a) for k, a in enumerate(actions)]


class Day:
    def __init__(self, d, program, minutes):
        self.d = d
        os.environ["WIMBLER_BIN"] = program
        self.duration = minutes * 60
        now = int(time.time())
        settings = sl.base_settings(0.5)
        # Rung by the scan every 15 s: the first some 90 s in, the last some 90 s before the end.
        gap = (self.duration - 180) / (RINGS - 1)
        settings["reminders"] = [sl.one_off_reminder(str(k), f"Ring {k}", now + 60 + 40 + int(k * gap))
                                 for k in range(RINGS)]
        self.run = sl.SleepLoopTest.closed_first(d, sl.Run("day", d, settings))
        self.log = LogTail(self.run.log)
        self.samples = []  # (t, asleep, idle, native)
        self.minutes = []  # (cpu, actions)
        self.done = {"tv": 0, "drag": 0, "done": 0, "moved": 0}
        self.busy_until = 0.0
        self.asleep_at = None

    def sample(self):
        self.log.read()
        now = time.monotonic()
        asleep = self.log.phase == "sleep"
        if asleep and self.asleep_at is None:
            self.asleep_at = now
        if not asleep:
            self.asleep_at = None
        idle = asleep and now >= self.busy_until + IDLE_AFTER_S and now >= self.asleep_at + IDLE_AFTER_S
        self.samples.append((now, asleep, idle, self.run.native_shape()))

    def wait(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.sample()
            time.sleep(min(SAMPLE_S, max(0.0, end - time.monotonic())))

    def act(self, args):
        self.d.run(["xdotool", *args], check=True)
        self.run.rest_pointer()
        self.busy_until = time.monotonic()

    def body(self):
        return [str(int(c)) for c in self.run.screen_point(False, *sl.DOG_SLEEP_BODY)]

    def card_pending(self):
        return self.log.count("reminder: sequence") > self.log.count("reminder: done")

    def press_done(self):
        """Presses the card's "Done" once the pet lies asleep with it; True when the reminder ended."""
        run = self.run
        for _ in range(3):
            wx, wy = run.x11.position(run.window)
            w, h = run.window_size(run.window)
            pic = run.shot(wx, wy, w, h)
            box = taps.card_box(pic)
            blob = box and taps.done_blob(pic, box)
            if blob:
                at = ((blob[0] + blob[2]) // 2, (blob[1] + blob[3]) // 2)
                before = self.log.count("reminder: done")
                self.act(["mousemove", str(wx + at[0]), str(wy + at[1]), "click", "1"])
                if self.log.grows("reminder: done", before, 5):
                    self.done["done"] += 1
                    return True
            self.wait(1.0)
        return False

    def tv(self):
        self.act(["mousemove", *self.body(), "click", "--repeat", "2", "--delay", "120", "1"])
        self.done["tv"] += 1

    def drag(self):
        x, y = self.body()
        start = self.run.x11.position(self.run.window)
        # to the right and back, turn about: the window stays on the screen
        dx = 12 if self.done["drag"] % 2 == 0 else -12
        steps = []
        for _ in range(8):
            steps += ["mousemove_relative", "--", str(dx), "-2", "sleep", "0.03"]
        self.act(["mousemove", x, y, "sleep", "0.3", "mousedown", "1", *steps, "mouseup", "1"])
        self.done["drag"] += 1
        if self.run.x11.position(self.run.window) != start:
            self.done["moved"] += 1

    def go(self):
        run = self.run
        run.find_window()
        run.wait_line(ASLEEP, timeout=90)
        run.rest_pointer()
        start = time.monotonic()
        actions = plan(start)
        ticks, minute_at, minute_acts = tree_ticks(run.program.pid), start, []
        while time.monotonic() < start + self.duration:
            now = time.monotonic()
            if now >= minute_at + 60:
                t = tree_ticks(run.program.pid)
                self.minutes.append((100.0 * (t - ticks) / TICK / (now - minute_at), minute_acts))
                ticks, minute_at, minute_acts = t, now, []
            if self.log.phase == "sleep" and self.card_pending() and now >= (self.asleep_at or now) + 3:
                minute_acts.append("done" if self.press_done() else "done?")
            elif (actions and now >= actions[0][0] and now >= self.busy_until + MIN_GAP_S
                  and self.log.phase == "sleep" and not self.card_pending()):
                _, what = actions.pop(0)
                getattr(self, what)()
                minute_acts.append(what)
            self.wait(SAMPLE_S)
        now = time.monotonic()
        if now - minute_at >= 10:  # the last, part of a minute
            self.minutes.append((100.0 * (tree_ticks(run.program.pid) - ticks) / TICK / (now - minute_at), minute_acts))
        self.log.read()
        return self.report()

    def report(self):
        asleep = [s for s in self.samples if s[1]]
        idle = [s for s in self.samples if s[2]]
        share = sum(s[3] for s in idle) / max(len(idle), 1)
        longest = run_len = 0.0
        for (t0, *_rest), (t1, _a, idle1, native1) in zip(self.samples, self.samples[1:]):
            run_len = run_len + (t1 - t0) if idle1 and not native1 else 0.0
            longest = max(longest, run_len)
        log = self.log
        return {
            "share": share, "share_asleep": sum(s[3] for s in asleep) / max(len(asleep), 1),
            "idle_s": len(idle) * SAMPLE_S, "asleep_s": len(asleep) * SAMPLE_S, "longest_s": longest,
            "minutes": self.minutes, "done": dict(self.done),
            "tv_open": log.count("tv: open"), "tv_close": log.count("tv: close"),
            "rings": log.count("reminder: sequence"), "dones": log.count("reminder: done"),
            "stuck_logs": [t for _, t in log.lines if t.startswith("ui: sleep loop: the page drew")],
            "cpu": [c for c, _ in self.minutes],
        }


def day(program, minutes):
    with Desktop(compositor=True, window_manager=True) as d:
        return Day(d, program, minutes).go()


def show(name, r):
    cpu = r["cpu"]
    print(f"{name}: asleep {r['asleep_s']:.0f} s, of it idle {r['idle_s']:.0f} s; TV opened {r['tv_open']}, "
          f"closed {r['tv_close']}; rang {r['rings']}, done {r['dones']}; drags {r['done']['drag']} "
          f"(window moved {r['done']['moved']})")
    for k, (c, acts) in enumerate(r["minutes"], start=1):
        print(f"    minute {k:2d}: CPU {c:7.2f} % of one core   {' '.join(acts)}")
    if cpu:
        print(f"  CPU per minute: median {statistics.median(cpu):.2f} % [{min(cpu):.2f}-{max(cpu):.2f}]")
    print(f"  the program drew the pet {100 * r['share']:.1f} % of the time asleep and idle "
          f"({100 * r['share_asleep']:.1f} % of all the time asleep); the longest stretch idle drawn by the page "
          f"{r['longest_s']:.1f} s")
    for line in r["stuck_logs"][:5]:
        print(f"  page: {line}")


def main():
    args = sys.argv[1:]
    minutes = float(args.pop()) if args and args[-1].replace(".", "", 1).isdigit() else DURATION_S / 60
    program = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "wimbler"))
    reference = os.path.abspath(args[1]) if len(args) > 1 else None
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("pet day benchmark: time limit reached"))
    signal.alarm(int((2 if reference else 1) * (minutes * 60 + 300)))
    sl.SHEET = sl.Sheet("golden")
    print(f"pet day benchmark: {minutes:.0f} min after the dog fell asleep; {TV_TOGGLES // 2} TV opens and closes, "
          f"{RINGS} rings, {DRAGS} drags; {os.cpu_count()} CPUs; load average {open('/proc/loadavg').read().split()[:3]}",
          flush=True)
    results = {"wimbler": day(program, minutes)}
    show("wimbler", results["wimbler"])
    if reference:
        print(f"load average {open('/proc/loadavg').read().split()[:3]}", flush=True)
        results["reference"] = day(reference, minutes)
        show("reference", results["reference"])
    print(f"load average at end {open('/proc/loadavg').read().split()[:3]}")
    share = results["wimbler"]["share"]
    print(f"goal: the pet asleep and idle drawn by the program >= {100 * GOAL_SHARE:.0f} % of the time: "
          f"{100 * share:.1f} %  {'met' if share >= GOAL_SHARE else 'NOT met'}")
    print(json.dumps({k: {m: v[m] for m in ('share', 'share_asleep', 'longest_s', 'cpu')} for k, v in results.items()}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
