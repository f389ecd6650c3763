"""How fast the sleeping pet answers: the real program asleep on a composited virtual desktop (the
program drawing the sleep loop), timed from the page's own log line "sleep loop: taken back at f<n> in
<ms>ms" (from the press, or the stare order, until the page's picture is on screen again and the
program's loop is gone; the hop starts then), for
  cold   the pointer comes onto the pet and clicks at once
  warm   the pointer rests on the pet for 1 s, then clicks
  stare  a reminder rings: the order wakes the pet into its stare
beside, in the same rounds (interleaved), a reference build of the program (by default the one given
second, e.g. one built from an earlier commit).

    /usr/bin/python3 bench/pet_wake.py path/to/wimbler [path/to/reference-wimbler] [rounds]
"""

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

from desktop import Desktop  # noqa: E402
from pet_sleep import GEOMETRY, WINDOW, loadavg, read  # noqa: E402

ROUNDS = 3
CLICKS = 3  # of each kind per run
# A point on the sleeping dog's body (fractions of the clip) and where the pointer rests meanwhile.
BODY = (0.52, 0.72)
REST = (1500, 4)
# The page keeps the sleep clip loaded this long after the pointer last moved over the pet.
NEAR_S = 5.0
TAKEN = re.compile(r"ui: sleep loop: taken back at f\d+(?: \(frame guessed\))? in (\d+)ms")


def body_point():
    x, y, w, h = WINDOW
    return round(x + BODY[0] * w), round(y + h - GEOMETRY["dog_height"] + BODY[1] * GEOMETRY["dog_height"])


def lines(log):
    return [line.split(" | ", 1)[1] for line in read(log).splitlines() if " | " in line]


def wait_line(d, log, pattern, after, timeout=20):
    def seen():
        found = lines(log)
        return next((m for m in (pattern.match(x) for x in found[after:]) if m), None)
    try:
        return d.wait_for(seen, timeout=timeout, interval=0.02, what=pattern.pattern)
    except Exception:
        print("\n".join(lines(log)[-15:]))
        raise


def run_once(d, program):
    folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    now = int(time.time())
    settings = {"pet": "dog", "pet_chosen": True, "size_factor": 0.5, "tv_hint_done": True,
                "reminders": [{"id": "b" * 32, "message": "Stretch", "fire_at": now + 75, "repeat": "once",
                               "enabled": True, "last_fired": None, "health": False, "icon": None}]}
    with open(os.path.join(folder, "settings.json"), "w") as f:
        json.dump(settings, f)
    log = os.path.join(folder, "wimbler.log")
    d.run(["xdotool", "mousemove", *map(str, REST)], check=True)
    proc = d.spawn([program], env={"WIMBLER_STATS_OFF": "1"})
    d.wait_for(lambda: "phase \u2192 sleep" in read(log), timeout=120, interval=0.1, what="the pet asleep")
    time.sleep(2)
    px, py = body_point()
    out = {"cold": [], "warm": [], "stare": []}
    for _ in range(CLICKS):
        for kind in ("cold", "warm"):
            d.run(["xdotool", "mousemove", *map(str, REST)], check=True)
            time.sleep(NEAR_S + 1.0)  # the hop is over, the loop is the program's, the clip given back
            after = len(lines(log))
            if kind == "warm":
                d.run(["xdotool", "mousemove", str(px - 3), str(py)], check=True)
                d.run(["xdotool", "mousemove", str(px), str(py)], check=True)
                time.sleep(1.0)
                d.run(["xdotool", "click", "1"], check=True)
            else:
                d.run(["xdotool", "mousemove", str(px), str(py), "click", "1"], check=True)
            out[kind].append(int(wait_line(d, log, TAKEN, after).group(1)))
    d.run(["xdotool", "mousemove", *map(str, REST)], check=True)
    rang = wait_line(d, log, re.compile(r"phase \u2192 stareIn"), 0, timeout=90)
    if rang:
        after = lines(log).index(rang.string)
        out["stare"].append(int(wait_line(d, log, TAKEN, after).group(1)))
    d.end(proc, grace=10)
    return out


def spread(values):
    return f"{statistics.median(values):.0f} ms [{min(values)}–{max(values)}]" if values else "none"


def main():
    args = sys.argv[1:]
    program = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "wimbler"))
    reference = os.path.abspath(args[1]) if len(args) > 1 else None
    rounds = int(args[2]) if len(args) > 2 else ROUNDS
    variants = [("this", program)] + ([("reference", reference)] if reference else [])
    print(f"pet wake benchmark: {rounds} rounds, {CLICKS} cold and {CLICKS} warm clicks and one stare per run; "
          f"load average {loadavg()}")
    got = {name: {"cold": [], "warm": [], "stare": []} for name, _ in variants}
    with Desktop(compositor=True, window_manager=True, margins=(0, 0, 40, 0)) as d:
        for i in range(rounds):
            for name, path in variants if i % 2 == 0 else list(reversed(variants)):
                r = run_once(d, path)
                print(f"  round {i + 1} {name}: " + ", ".join(f"{k} {v}" for k, v in r.items()), flush=True)
                for k, v in r.items():
                    got[name][k] += v
    print(f"load average at end: {loadavg()}")
    for name, _ in variants:
        print(f"{name:9s} press or order → the page's picture back: " +
              "; ".join(f"{k} {spread(v)}" for k, v in got[name].items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
