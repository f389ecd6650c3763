"""The program on a virtual desktop, for a machine without one (make demo): Xvfb, a compositor, a
window manager and the program, with a screenshot of the whole screen written every few seconds.

    /usr/bin/python3 scripts/demo.py [--program PATH] [--out FOLDER] [--every SECONDS] [--seconds N]

Pictures go to FOLDER (build/demo by default) as screen-0001.png, screen-0002.png, … and latest.png;
it runs until Ctrl-C, or for N seconds. The program gets a HOME of its own, so nothing of the user's
settings is touched.
"""

import argparse
import os
import shutil
import signal
import sys
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop import Desktop  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "wimbler"))
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "demo"))
    parser.add_argument("--every", type=float, default=5.0)
    parser.add_argument("--seconds", type=float, default=0.0, help="0: until Ctrl-C")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    stop = []
    signal.signal(signal.SIGINT, lambda *_: stop.append(True))
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    with Desktop(compositor=True, window_manager=True, margins=(0, 0, 40, 0)) as d:
        program = d.spawn([os.path.abspath(args.program)], env={"WIMBLER_STATS_OFF": "1"})
        print(f"demo: the program runs on display {d.display}; screenshots every {args.every:g} s in {args.out}",
              flush=True)
        started, n = time.monotonic(), 0
        while not stop and program.poll() is None:
            if args.seconds and time.monotonic() - started > args.seconds:
                break
            n += 1
            path = os.path.join(args.out, f"screen-{n:04d}.png")
            d.screenshot(path)
            shutil.copyfile(path, os.path.join(args.out, "latest.png"))
            print(path, flush=True)
            deadline = time.monotonic() + args.every
            while not stop and time.monotonic() < deadline:
                time.sleep(0.1)
        if program.poll() is not None:
            print(f"demo: the program ended with {program.returncode}", flush=True)
        d.end(program, grace=10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
