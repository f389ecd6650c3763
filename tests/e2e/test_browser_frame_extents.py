"""A browser frame that reports no extent (0 x 0, as before it is laid out) is measured as an empty
rectangle, not as a failed read: the tab locator then says "window rect empty" for it. The frame is
a peer on the accessibility bus that passes for Chromium (bad_peer.py, mode flat); its tabs keep
their own extents."""

import os
import signal
import sys
import time

import bad_peer
from desktop import Desktop, wait_for
from guard_probe import probe, window

TIME_LIMIT_S = 90


def main():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(TIME_LIMIT_S)
    started = time.monotonic()
    with Desktop(atspi=True) as d:
        interpreter = bad_peer.browser_interpreter(d.root, "chromium")
        d.spawn([interpreter, bad_peer.__file__, "--mode", "flat", "--title", "Flat page", "--tabs", "2"],
                stderr=open(os.path.join(d.root, "peer.err"), "w"))

        def listed():
            w = window(probe(d, "windows"), "chromium")
            return w if w and len(w["tabs"]) == 2 else None

        w = wait_for(listed, timeout=30, interval=0.3, what="the flat peer's window")
        assert w.get("rect") == [0, 0, -1, -1], w
        for tab in w["tabs"]:
            left, top, right, bottom = tab["rect"]
            assert right - left + 1 == 120 and bottom - top + 1 == 30, tab
    print(f"done in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
