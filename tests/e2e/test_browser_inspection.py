"""Browser inspection against real Chromium and Firefox ESR on a virtual desktop with accessibility.

Both browsers are started the way users start them (no accessibility switches of their own; the
session has accessibility on), show pages served over TLS on loopback under the guarded sites'
real names, and are read and driven through the probe: windows, tabs, selection, address bars,
selecting a background tab, closing a tab through its close button, Ctrl+W into a minimised
window, and the command running_browsers.
"""

import signal
import sys
import time

from browsers import SiteServer, start_chromium, start_firefox
from desktop import Desktop, wait_for
from guard_probe import probe, selected_tab, tab_names, window

TIME_LIMIT_S = 240


def starts_with_each(names, prefixes):
    return len(names) == len(prefixes) and all(n.startswith(p) for n, p in zip(names, prefixes))


def main():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(TIME_LIMIT_S)
    started = time.monotonic()
    with Desktop(atspi=True, window_manager=True) as d, SiteServer(d.root) as s:
        chromium_tabs = [("www.youtube.com", "/watch?v=1", "Cats - YouTube"),
                         ("example.org", "/", "Plain page"),
                         ("www.reddit.com", "/r/funny", "Funny : r/funny"),
                         ("www.twitch.tv", "/somebody", "Somebody - Twitch")]
        firefox_tabs = [("www.reddit.com", "/r/cats", "Cats : r/cats"),
                        ("docs.example.net", "/", "Docs"),
                        ("www.netflix.com", "/browse", "Home - Netflix"),
                        ("m.youtube.com", "/watch?v=2", "Dogs - YouTube")]
        start_chromium(d, s, [s.url(*t) for t in chromium_tabs], accessibility=False)
        start_firefox(d, s, [s.url(*t) for t in firefox_tabs], accessibility=False)

        last = {}

        def both_loaded():
            listing = last["listing"] = probe(d, "windows")
            c, f = window(listing, "chromium"), window(listing, "firefox-esr")
            ok = (starts_with_each(tab_names(c), [t[2] for t in chromium_tabs]) and
                  starts_with_each(tab_names(f), [t[2] for t in firefox_tabs]) and
                  c.get("address") and f.get("address") and
                  # the window titles follow the selected tab a moment later
                  c["title"].startswith("Cats") and f["title"].startswith("Cats"))
            return listing if ok else None

        try:
            listing = wait_for(both_loaded, timeout=120, interval=0.5, what="both browsers' tabs")
        except Exception:
            print("last listing:", last.get("listing"))
            raise
        print(f"browsers readable after {time.monotonic() - started:.1f} s")
        c, f = window(listing, "chromium"), window(listing, "firefox-esr")

        # Windows: titles follow the selected tab; image names from /proc.
        assert c["title"] == "Cats - YouTube - Chromium", c["title"]
        assert f["title"] == "Cats : r/cats \u2014 Mozilla Firefox", f["title"]
        assert "unseen" not in listing, listing.get("unseen")
        # Tabs with names and the selected one; page content (an ARIA tab list) is not a tab.
        assert selected_tab(c).startswith("Cats - YouTube"), tab_names(c)
        assert selected_tab(f) == "Cats : r/cats", tab_names(f)
        assert not any("Page tab" in n for n in tab_names(c) + tab_names(f))
        # The address bar gives the selected tab's address, not a page's input field.
        assert "youtube.com" in c["address"] and "page-input" not in c["address"], c["address"]
        assert "reddit.com" in f["address"] and "page-input" not in f["address"], f["address"]
        for w in (c, f):
            assert w["state"] == 0 and w.get("native_window"), w
            assert all(t["buttons"] for t in w["tabs"]), w["tabs"]

        # Selecting a background tab: selection and address follow at once.
        for exe, name, host in (("chromium", "Plain page", "example.org"), ("firefox-esr", "Docs", "docs.example.net")):
            result = probe(d, "select", exe, name)
            assert result.get("outcome") == "selected", result

            def selected_now():
                w = window(probe(d, "windows"), exe)
                return w if selected_tab(w) == name and host in (w.get("address") or "") else None

            w = wait_for(selected_now, timeout=10, interval=0.1, what=f"{name} selected in {exe}")
            assert w["title"].startswith(name), w["title"]

        # Closing a background tab through its close button, confirmed by its leaving the tree.
        for exe, name in (("chromium", "Somebody - Twitch"), ("firefox-esr", "Home - Netflix")):
            result = probe(d, "close-button", exe, name)
            assert result["invoked"], result
            wait_for(lambda: not any(n.startswith(name) for n in tab_names(window(probe(d, "windows"), exe))),
                     timeout=10, interval=0.1, what=f"{name} to leave {exe}'s tree")

        # Ctrl+W after activating a minimised window closes its selected tab.
        for exe, name in (("chromium", "Plain page"), ("firefox-esr", "Docs")):
            w = window(probe(d, "windows"), exe)
            d.run(["xdotool", "windowminimize", str(w["native_window"])], check=True)
            wait_for(lambda: window(probe(d, "windows"), exe)["state"] == 2, timeout=10, interval=0.1,
                     what=f"{exe} minimised")
            result = probe(d, "ctrl-w", exe)
            assert result.get("sent") and result.get("state_before") == 2, result

            def closed():
                w = window(probe(d, "windows"), exe)
                return w if w and w["state"] == 0 and not any(n.startswith(name) for n in tab_names(w)) else None

            try:
                w = wait_for(closed, timeout=10, interval=0.1, what=f"Ctrl+W to close {name} in {exe}")
            except Exception:
                print(probe(d, "windows"), d.run(["xprop", "-root"], capture_output=True, text=True).stdout[-3000:])
                raise
            assert len(w["tabs"]) == 2, tab_names(w)

        # The page command, answered off the calling thread.
        result = probe(d, "running")
        assert result["reply"] == ["chromium", "firefox-esr"], result
        assert result["other_thread"] and result["returned_ms"] < 50, result
    print(f"done in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
