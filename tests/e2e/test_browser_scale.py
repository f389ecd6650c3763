"""Chromium at device scale 2 reports its accessible extents in logical pixels; inspection hands
out physical screen pixels (the factor follows from the width of the window's X window), as the
tab locator's arithmetic expects."""

import signal
import sys
import time

from browsers import SiteServer, start_chromium
from desktop import Desktop, wait_for
from guard_probe import probe, window

TIME_LIMIT_S = 120


def main():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(TIME_LIMIT_S)
    started = time.monotonic()
    with Desktop(atspi=True, window_manager=True) as d, SiteServer(d.root) as s:
        start_chromium(d, s, [s.url("www.youtube.com", "/watch?v=1", "Cats - YouTube")], accessibility=False,
                       extra_args=["--force-device-scale-factor=2", "--window-size=800,500"])

        def listed():
            w = window(probe(d, "windows"), "chromium")
            return w if w and w["tabs"] and w["tabs"][0]["name"].startswith("Cats") else None

        w = wait_for(listed, timeout=60, interval=0.3, what="Chromium's tab")
        info = d.run(["xwininfo", "-id", str(w["native_window"])], capture_output=True, text=True).stdout
        x_width = int(info.split("Width:")[1].split()[0])
        left, top, right, bottom = w["rect"]
        assert abs((right - left + 1) - x_width) <= 2, (w["rect"], x_width)
        tab_left, tab_top, tab_right, tab_bottom = w["tabs"][0]["rect"]
        # Chromium's tabs are about 40 logical pixels high: 80 physical pixels at scale 2.
        assert 70 <= tab_bottom - tab_top + 1 <= 100, w["tabs"][0]["rect"]
        assert left <= tab_left < tab_right <= right, (w["rect"], w["tabs"][0]["rect"])
    print(f"done in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
