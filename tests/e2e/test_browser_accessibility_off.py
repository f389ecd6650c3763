"""A browser started while the session's accessibility is off stays invisible to inspection: the
guard reports it ("restart Chromium to let the guard see its tabs") instead of seeing nothing
silently. Turning accessibility on lets browsers started afterwards be seen. This desktop has no
window manager: activation for Ctrl+W takes the other path (map, raise, focus)."""

import signal
import sys
import time

from browsers import SiteServer, start_chromium, start_firefox
from desktop import Desktop, wait_for
from guard_probe import probe, tab_names, window

TIME_LIMIT_S = 180


def main():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(TIME_LIMIT_S)
    started = time.monotonic()
    with Desktop(atspi=True, accessibility_on=False, window_manager=False) as d, SiteServer(d.root) as s:
        assert not d.accessibility_enabled()
        start_chromium(d, s, [s.url("www.youtube.com", "/watch?v=1", "Cats - YouTube")], accessibility=False)

        def reported():
            listing = probe(d, "windows")
            return listing if listing.get("unseen") else None

        listing = wait_for(reported, timeout=40, interval=0.3, what="the unseen Chromium to be reported")
        assert listing["unseen"] == "restart Chromium to let the guard see its tabs", listing
        assert window(listing, "chromium") is None, listing

        result = probe(d, "enable-accessibility")
        assert result["ok"], result
        assert d.accessibility_enabled()

        # Started now, Firefox shows its tabs without any switch of its own; Chromium stays unseen.
        start_firefox(d, s, [s.url("www.reddit.com", "/r/cats", "Cats : r/cats"), s.url("example.org", "/", "Plain")],
                      accessibility=False)

        def firefox_seen():
            listing = probe(d, "windows")
            return listing if tab_names(window(listing, "firefox-esr")) == ["Cats : r/cats", "Plain"] else None

        listing = wait_for(firefox_seen, timeout=60, interval=0.3, what="Firefox's tabs")
        assert listing.get("unseen") == "restart Chromium to let the guard see its tabs", listing
        assert probe(d, "running")["reply"] == ["firefox-esr"]

        # Without a window manager: focus the window by hand and close its selected tab with Ctrl+W.
        result = probe(d, "ctrl-w", "firefox-esr")
        assert result.get("sent"), result
        wait_for(lambda: tab_names(window(probe(d, "windows"), "firefox-esr")) == ["Plain"], timeout=10,
                 interval=0.1, what="Ctrl+W to close the selected tab without a window manager")
    print(f"done in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
