"""How fast the sleeping pet answers when its page rests (its web process given back) and when it does
not, in the same rounds (interleaved, the order turned each round): the real program asleep on a
composited virtual desktop, told to let its page rest 5 s into the sleep (WIMBLER_PAGE_REST_S) instead of
10 minutes, or never (0). Timed from the action (the click, or the tray item clicked over D-Bus) to the
program's log line of the page's own picture being back ("sleep loop: taken back"), after which the
hop, the walk-out or the stare shows; for a rest also the page's return ("pet page: back in N ms").
  press  the pointer comes onto the sleeping pet and clicks
  walk   the tray's "Send for a walk"
  size   the tray's size "Large" (window re-sized, the page draws the pet there): to the page's next
         hand-over of the loop at the new size is not logged, so to the page back (rest) / not timed (awake)
  ring   a reminder rings (a run of its own, the reminder due once the page rests): from the program's
         log line of the ring to the page's picture back (the stare, then the reminder's card)
The goal for a rest: every answer within 1.5 s.

    /usr/bin/python3 bench/pet_rest.py [path/to/wimbler] [rounds]
"""

import datetime
import json
import os
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

from dbus_menu import DbusMenu, find  # noqa: E402
from desktop import Desktop  # noqa: E402
from pet_sleep import GEOMETRY, WINDOW, loadavg, read  # noqa: E402

ROUNDS = 3
PRESSES = 3  # per run
GOAL_S = 1.5
BODY = (0.52, 0.72)  # a point on the sleeping dog (fractions of the clip)
REST = (1500, 4)  # where the pointer waits, off the pet
TAKEN = re.compile(r"ui: sleep loop: taken back at f\d+")
BACK = re.compile(r"pet page: back in (\d+) ms")
RESTING = re.compile(r"pet page: resting")
RING = re.compile(r"reminder: sequence")
RING_AFTER_S = 50  # the pet asleep some 15 s after the start, its page resting some 15 s later


def body_point():
    x, y, w, h = WINDOW
    return round(x + BODY[0] * w), round(y + h - GEOMETRY["dog_height"] + BODY[1] * GEOMETRY["dog_height"])


def entries(log):
    """(wall-clock seconds, message) of every log line."""
    out = []
    for line in read(log).splitlines():
        if " | " not in line:
            continue
        try:
            at = datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()
        except ValueError:
            continue
        out.append((at, line.split(" | ", 1)[1]))
    return out


def wait_entry(d, log, pattern, after, timeout=30):
    def seen():
        return next(((at, m) for at, m in entries(log)[after:] if pattern.search(m)), None)
    try:
        return d.wait_for(seen, timeout=timeout, interval=0.02, what=pattern.pattern)
    except Exception:
        print("\n".join(m for _, m in entries(log)[-15:]))
        raise


def asleep(d, log, resting):
    """Waits until the page rests (resting) or has handed the loop over a few seconds ago; the count of
    log lines by then."""
    d.run(["xdotool", "mousemove", *map(str, REST)], check=True)
    if resting:
        wait_entry(d, log, RESTING, len(entries(log)) - 1 if entries(log) else 0, timeout=90)
        time.sleep(1.0)
    else:
        time.sleep(8.0)  # the hop is over and the loop is the program's again
    return len(entries(log))


def start(d, program, resting, **settings):
    """The program started afresh (its data folder emptied) with the pointer off the pet: (process,
    log path)."""
    folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    with open(os.path.join(folder, "settings.json"), "w") as f:
        json.dump({"pet": "dog", "pet_chosen": True, "size_factor": 0.5, "tv_hint_done": True, **settings}, f)
    d.run(["xdotool", "mousemove", *map(str, REST)], check=True)
    proc = d.spawn([program], env={"WIMBLER_STATS_OFF": "1", "WIMBLER_PAGE_REST_S": "5" if resting else "0"})
    return proc, os.path.join(folder, "wimbler.log")


def run_once(d, program, resting, menu_bus):
    proc, log = start(d, program, resting)
    d.wait_for(lambda: "phase \u2192 sleep" in read(log), timeout=120, interval=0.1, what="the pet asleep")
    menu = DbusMenu(menu_bus)
    owner = d.wait_for(menu.owner, timeout=20, what="the tray menu on the bus")
    out = {"press": [], "walk": [], "size": [], "back": []}
    px, py = body_point()
    for _ in range(PRESSES):
        after = asleep(d, log, resting)
        t0 = time.time()
        d.run(["xdotool", "mousemove", str(px), str(py), "click", "1"], check=True)
        out["press"].append(wait_entry(d, log, TAKEN, after)[0] - t0)
        if resting:
            out["back"].append(int(BACK.search(wait_entry(d, log, BACK, after)[1]).group(1)))
    if resting:
        after = asleep(d, log, resting)
        t0 = time.time()
        menu.click(owner, find(menu.layout(owner), "Large")["dbus_id"])
        out["size"].append(wait_entry(d, log, BACK, after)[0] - t0)
    after = asleep(d, log, resting)
    t0 = time.time()
    menu.click(owner, find(menu.layout(owner), "Send for a walk")["dbus_id"])
    out["walk"].append(wait_entry(d, log, TAKEN, after)[0] - t0)
    d.end(proc, grace=10)
    return out


def run_ring(d, program, resting):
    """A run in which a reminder rings once the pet sleeps (and, resting, once its page rests): the
    seconds from the ring to the page's picture back, or None when the page was not at rest yet."""
    reminder = {"id": "c" * 32, "message": "Stretch", "fire_at": int(time.time()) + RING_AFTER_S, "repeat": "once",
                "enabled": True, "last_fired": None, "health": False, "icon": None}
    proc, log = start(d, program, resting, reminders=[reminder])
    rang = wait_entry(d, log, RING, 0, timeout=RING_AFTER_S + 60)
    lines = [m for _, m in entries(log)]
    at = next(i for i, m in enumerate(lines) if RING.search(m))
    # at rest: the page's last rest before the ring was not ended by its coming back
    rested = [i for i, m in enumerate(lines[:at]) if RESTING.search(m)]
    back = [i for i, m in enumerate(lines[:at]) if BACK.search(m)]
    at_rest = bool(rested) and (not back or back[-1] < rested[-1])
    taken = wait_entry(d, log, TAKEN, at)
    d.end(proc, grace=10)
    return taken[0] - rang[0] if at_rest or not resting else None


def spread(values):
    if not values:
        return "none"
    return f"{statistics.median(values) * 1000:.0f} ms [{min(values) * 1000:.0f}–{max(values) * 1000:.0f}]"


def main():
    args = sys.argv[1:]
    program = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "wimbler"))
    rounds = int(args[1]) if len(args) > 1 else ROUNDS
    print(f"pet rest benchmark: {rounds} rounds, the program at rest and awake interleaved, {PRESSES} presses, "
          f"a tray size and a tray walk per run, a reminder ringing in a run of its own; load average {loadavg()}")
    got = {name: {"press": [], "walk": [], "size": [], "back": [], "ring": []} for name in ("rest", "awake")}
    with Desktop(compositor=True, window_manager=True, margins=(0, 0, 40, 0)) as d:
        bus = d.env["DBUS_SESSION_BUS_ADDRESS"]
        for i in range(rounds):
            for name in ("rest", "awake") if i % 2 == 0 else ("awake", "rest"):
                r = run_once(d, program, name == "rest", bus)
                ring = run_ring(d, program, name == "rest")
                r["ring"] = [ring] if ring is not None else []
                if ring is None:
                    print(f"  round {i + 1} {name}: the reminder rang before the page rested: not counted")
                print(f"  round {i + 1} {name}: " + ", ".join(
                    f"{k} {[round(v * 1000) if k != 'back' else v for v in vals]}" for k, vals in r.items() if vals),
                    flush=True)
                for k, v in r.items():
                    got[name][k] += v
    print(f"load average at end: {loadavg()}")
    for name in ("rest", "awake"):
        g = got[name]
        print(f"{name:5s} to the page's picture back: press {spread(g['press'])}; tray walk {spread(g['walk'])}; "
              f"reminder ring {spread(g['ring'])}"
              + (f"; tray size → page back {spread(g['size'])}; page back after a press "
                 f"{statistics.median(g['back']):.0f} ms [{min(g['back'])}–{max(g['back'])}]" if g["back"] else ""))
    worst = max(got["rest"]["press"] + got["rest"]["walk"] + got["rest"]["size"] + got["rest"]["ring"])
    print(f"goal: every answer at rest within {GOAL_S} s: slowest {worst:.2f} s  "
          f"{'met' if worst <= GOAL_S else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
