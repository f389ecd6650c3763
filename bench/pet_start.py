"""How long the pet takes to appear: the real program started on a composited virtual desktop, from
exec to the first frame of the intro (the page reports "phase → intro" once that frame is presented),
with where the time goes; beside it, in the same rounds, Chromium started on the same page (the page
tests' stub bridge, served from ui/ on loopback) until that page presents the same frame.

    /usr/bin/python3 bench/pet_start.py [path/to/wimbler] [rounds]

Stages of the program, from its log and its process tree (polled every 2 ms):
  exec → launch line        loading the libraries, GTK, the single-instance check, settings and log
  launch → web process      the pet window and its web view created, WebKit's web process started
  web process → intro      the page, its scripts and the intro clip loaded, its first frame presented
"""

import datetime
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

from desktop import Desktop  # noqa: E402
from pet_sleep import CHROMIUM_FLAGS, WINDOW, PageServer, fresh_data_folder, loadavg, tree  # noqa: E402

GOAL_MS = 800.0
POLL_S = 0.002


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def log_times(text):
    """Wall-clock time (s) of the first log line containing each text."""
    out = {}
    for line in text.splitlines():
        try:
            at = datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()
        except ValueError:
            continue
        for key in ("| launch v=", "phase \u2192 intro"):
            if key in line and key not in out:
                out[key] = at
    return out


def start_program(d, program):
    log = fresh_data_folder(d)
    t0 = time.time()
    proc = d.spawn([program], env={"WIMBLER_STATS_OFF": "1"})
    web = None
    deadline = time.monotonic() + 60
    while "phase \u2192 intro" not in read(log):
        if web is None and any(s[0].startswith("WebKitWebProces") for s in tree(proc.pid).values()):
            web = time.time()
        if proc.poll() is not None or time.monotonic() > deadline:
            sys.exit(f"pet start benchmark: the program ended or never showed the intro ({proc.returncode})")
        time.sleep(POLL_S)
    times = log_times(read(log))
    d.end(proc, grace=10)
    launch = times["| launch v="] - t0
    intro = times["phase \u2192 intro"] - t0
    web = (web or t0 + intro) - t0
    return {"total": intro * 1000, "stages": [launch * 1000, (web - launch) * 1000, (intro - web) * 1000]}


def start_chromium(d):
    import tempfile
    with PageServer() as server, tempfile.TemporaryDirectory(prefix="wimbler-bench-") as profile:
        x, y, w, h = WINDOW
        t0 = time.time()
        proc = d.spawn(["/usr/bin/chromium", *CHROMIUM_FLAGS, f"--user-data-dir={profile}",
                        f"--window-position={x},{y}", f"--window-size={w},{h}", f"--app={server.url}"])
        if not server.intro.wait(60) or proc.poll() is not None:
            sys.exit("pet start benchmark: Chromium never showed the intro")
        total = (server.intro_at - t0) * 1000
        d.end(proc, grace=10)
        return {"total": total}


def spread(values):
    return f"{statistics.median(values):7.0f} ms [{min(values):.0f}–{max(values):.0f}]"


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "wimbler"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print(f"pet start benchmark: {rounds} rounds, program and Chromium interleaved; {os.cpu_count()} CPUs")
    print(f"load average at start: {loadavg()}  (the machine is shared with other work)")
    ours, theirs = [], []
    with Desktop(compositor=True, window_manager=True, margins=(0, 0, 40, 0)) as d:
        for i in range(rounds):
            # alternate which one goes first, so that neither always meets a warmer cache
            if i % 2 == 0:
                ours.append(start_program(d, program))
                theirs.append(start_chromium(d))
            else:
                theirs.append(start_chromium(d))
                ours.append(start_program(d, program))
            print(f"  round {i + 1}: wimbler {ours[-1]['total']:.0f} ms "
                  f"({' + '.join(f'{s:.0f}' for s in ours[-1]['stages'])}), chromium {theirs[-1]['total']:.0f} ms")
    print(f"load average at end:   {loadavg()}")
    names = ["exec → launch line", "launch → web process", "web process → intro frame"]
    print(f"wimbler, exec → first intro frame:  {spread([r['total'] for r in ours])}")
    for k, name in enumerate(names):
        print(f"    {name:26s} {spread([r['stages'][k] for r in ours])}")
    print(f"chromium --app, same page:          {spread([r['total'] for r in theirs])}")
    med = statistics.median(r["total"] for r in ours)
    print(f"goal <= {GOAL_MS:.0f} ms from exec: {med:.0f} ms  {'met' if med <= GOAL_MS else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
