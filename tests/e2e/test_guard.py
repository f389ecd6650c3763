"""The Site Guard end to end: the real program on a virtual desktop with accessibility, real Chromium
and Firefox ESR showing TLS pages under guarded and unguarded hosts (Firefox minimised, guarded tabs
in the background and in front). With the guard on, a 6 s threshold and a 5 s countdown, the log
shows the threshold, the stare, the countdown, the closed tabs and the end; the browsers themselves,
read through the probe, keep exactly the unguarded tabs with the earlier selected tab selected
again; the tray's status line and tooltip follow the guard over D-Bus; and a new guarded tab
afterwards raises a second alarm."""

import json
import os
import shutil
import signal
import subprocess
import sys
import time

from browsers import SiteServer, start_chromium, start_firefox
from dbus_menu import DbusMenu, GLib
from desktop import Desktop, wait_for
from guard_probe import probe, selected_tab, tab_names, window

TIME_LIMIT_S = 420
ITEM_PATH = "/org/ayatana/NotificationItem/main"


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


def starts_with_each(names, prefixes):
    return len(names) == len(prefixes) and all(n.startswith(p) for n, p in zip(names, prefixes))


def messages(log):
    """The log's messages, without their times."""
    return [line.split(" | ", 1)[1] for line in read(log).splitlines() if " | " in line]


def in_order(lines, prefixes):
    """Whether a line starting with each prefix follows the previous one's."""
    at = 0
    for p in prefixes:
        while at < len(lines) and not lines[at].startswith(p):
            at += 1
        if at == len(lines):
            return False
        at += 1
    return True


class Tray:
    """The status line (first menu row) and the tooltip (the item's title) as a tray host reads them."""

    def __init__(self, d):
        self.menu = DbusMenu(d.env["DBUS_SESSION_BUS_ADDRESS"])
        self.owner = wait_for(self.menu.owner, timeout=60, interval=0.3, what="the tray menu on the bus")
        self.seen = []

    def read(self):
        try:
            rows = self.menu.layout(self.owner)
            (title,) = self.menu._call(self.owner, ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
                                       GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Title")), "(v)")
        except GLib.Error:
            return None
        status = rows[0]["props"].get("label", "").replace("__", "_") if rows else ""
        pair = (status, title)
        if not self.seen or self.seen[-1] != pair:
            self.seen.append(pair)
        return pair


def main():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(TIME_LIMIT_S)
    started = time.monotonic()
    with Desktop(atspi=True, window_manager=True, compositor=True) as d, SiteServer(d.root) as s:
        chromium_tabs = [("example.org", "/", "Plain page"),
                         ("www.youtube.com", "/watch?v=1", "Cats - YouTube"),
                         ("www.reddit.com", "/r/funny", "Funny : r/funny")]
        firefox_tabs = [("m.youtube.com", "/watch?v=2", "Dogs - YouTube"),
                        ("docs.example.net", "/", "Docs")]
        chromium_profile = os.path.join(d.root, "chromium-profile-%d" % len(d._procs))
        start_chromium(d, s, [s.url(*t) for t in chromium_tabs])
        start_firefox(d, s, [s.url(*t) for t in firefox_tabs])

        def both_loaded():
            listing = probe(d, "windows")
            c, f = window(listing, "chromium"), window(listing, "firefox-esr")
            ok = (starts_with_each(tab_names(c), [t[2] for t in chromium_tabs]) and
                  starts_with_each(tab_names(f), [t[2] for t in firefox_tabs]) and
                  c.get("address") and f.get("address"))
            return listing if ok else None

        listing = wait_for(both_loaded, timeout=120, interval=0.5, what="both browsers' tabs")
        assert selected_tab(window(listing, "chromium")).startswith("Plain page"), listing
        assert selected_tab(window(listing, "firefox-esr")).startswith("Dogs - YouTube"), listing
        f = window(listing, "firefox-esr")
        d.run(["xdotool", "windowminimize", str(f["native_window"])], check=True)
        wait_for(lambda: window(probe(d, "windows"), "firefox-esr")["state"] == 2, timeout=10, interval=0.2,
                 what="Firefox minimised")
        print(f"browsers ready after {time.monotonic() - started:.1f} s")

        folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "settings.json"), "w") as fh:
            json.dump({"pet": "dog", "pet_chosen": True, "tv_hint_done": True,
                       "guard": {"enabled": True, "presets": ["youtube", "reddit"], "custom": [],
                                 "minutes": 1, "seconds": 6, "countdown": 5}}, fh)
        log = os.path.join(folder, "wimbler.log")
        program = d.spawn([wimbler_path()], env={"WIMBLER_STATS_OFF": "1"})
        tray = Tray(d)

        # The countdown ends while the pet barks: the pet chases the tab and the tabs close at the
        # hit ("chase: hit"); when the tab cannot be located they close at once ("countdown done").
        def is_end(m):
            return m.startswith("guard: countdown done") or m.startswith("chase: hit \u2014 closed=")

        def closed_count(m):
            return int(m.split("closed=")[1].split()[0])

        first_road = ["guard: threshold reached", "guard: stare begin", "guard: countdown start 5s",
                      "guard: countdown fired"]

        def finished(count):
            def check():
                tray.read()
                lines = messages(log)
                done = [i for i, m in enumerate(lines) if is_end(m)]
                return lines if len(done) >= count else None
            return check

        try:
            lines = wait_for(finished(1), timeout=150, interval=0.25, what="the first countdown's end")
        except Exception:
            print("\n".join(messages(log)[-60:]))
            raise
        print(f"first countdown over after {time.monotonic() - started:.1f} s")
        assert in_order(lines, first_road), "\n".join(lines)
        closed = [m for m in lines if m.startswith("guard: ") and ": closed '" in m]
        assert len(closed) == 3, closed  # which tabs went is checked in the browsers themselves below
        done = next(m for m in lines if is_end(m))
        assert closed_count(done) == 3, done
        print("\n".join(m for m in lines if m.startswith("guard: ")))

        # The browsers themselves: only the unguarded tabs are left, and Chromium's earlier tab is
        # selected again (Firefox's selected tab was itself guarded and is gone).
        def left():
            listing = probe(d, "windows")
            c, f = window(listing, "chromium"), window(listing, "firefox-esr")
            return listing if len(tab_names(c)) == 1 and len(tab_names(f)) == 1 else None

        listing = wait_for(left, timeout=20, interval=0.3, what="only the unguarded tabs")
        c, f = window(listing, "chromium"), window(listing, "firefox-esr")
        assert tab_names(c)[0].startswith("Plain page") and selected_tab(c).startswith("Plain page"), c
        assert tab_names(f)[0].startswith("Docs"), f

        # The finish: 2.5 s on, the guard is armed again and counts from zero.
        wait_for(lambda: (tray.read() or ("",))[0].startswith("Watching"), timeout=20, interval=0.25,
                 what="the guard watching again")
        statuses = [st for st, _ in tray.seen]
        assert any(" open (" in st and "barks in 0:0" in st for st in statuses), tray.seen
        assert "Barking / countdown running" in statuses, tray.seen
        # The status row and the tooltip are two reads over the bus: a refresh may fall between them.
        shown = {st for st, _ in tray.seen}
        assert all(title.startswith("Lumo Kest \u2014 ") and title[len("Lumo Kest \u2014 "):] in shown
                   for _, title in tray.seen), tray.seen
        print("tray:", tray.seen)

        # A new guarded tab: a second alarm, and it closes too.
        d.spawn(["/usr/lib/chromium/chromium", "--no-sandbox", "--user-data-dir=" + chromium_profile,
                 s.url("www.youtube.com", "/watch?v=3", "Birds - YouTube")], env={"ACCESSIBILITY_ENABLED": "1"})
        lines = wait_for(finished(2), timeout=90, interval=0.25, what="the second countdown's end")
        assert len([m for m in lines if m.startswith("guard: threshold reached")]) == 2, lines
        second = [m for m in lines if is_end(m)][1]
        assert closed_count(second) == 1, second
        listing = wait_for(left, timeout=20, interval=0.3, what="the new guarded tab closed")
        assert selected_tab(window(listing, "chromium")).startswith("Plain page"), listing

        program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(20)
        except subprocess.TimeoutExpired:
            # what it was doing when it did not end: its last lines and every thread's stack
            print("\n".join(messages(log)[-40:]))
            if shutil.which("gdb"):
                subprocess.run(["gdb", "-batch", "-p", str(program.pid), "-ex", "thread apply all bt"], timeout=120)
            program.kill()
            raise
        assert code == 0, code
    print(f"done in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
