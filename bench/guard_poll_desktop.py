"""Starts a virtual desktop with Chromium and Firefox ESR showing 20 tabs and runs the guard-poll
benchmark program inside it (bench/guard_poll.cpp). Everything started here is stopped at the end."""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from browsers import SiteServer, start_chromium, start_firefox  # noqa: E402
from desktop import Desktop  # noqa: E402

SITES = [("www.youtube.com", "/watch?v={}", "Video {} - YouTube"), ("www.reddit.com", "/r/s{}", "Thread {} : r/s"),
         ("example.org", "/{}", "Plain page {}"), ("www.twitch.tv", "/c{}", "Channel {} - Twitch"),
         ("docs.example.net", "/d{}", "Docs {}")]


def tabs(server, offset):
    out = []
    for i in range(10):
        host, path, title = SITES[(i + offset) % len(SITES)]
        out.append(server.url(host, path.format(i), title.format(i)))
    return out


def tabs_with_one_film(server, offset):
    # The second browser's first (plain) tab shows a film instead: a guarded site only it has.
    out = tabs(server, offset)
    out[0] = server.url("www.netflix.com", "/title/1", "Film 1 - Netflix")
    return out


def main():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("guard poll benchmark: time limit reached"))
    signal.alarm(240)
    program = sys.argv[1]
    with Desktop(atspi=True, window_manager=True) as d, SiteServer(d.root) as s:
        start_chromium(d, s, tabs(s, 0), accessibility=False)
        start_firefox(d, s, tabs_with_one_film(s, 2), accessibility=False)
        result = d.run([program, "--inside", "20"], timeout=200)
        return result.returncode


if __name__ == "__main__":
    sys.exit(main())
