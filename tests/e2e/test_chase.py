"""The chase end to end: the real program and its pet page on a virtual desktop with a compositor and
accessibility, with real Chromium showing a guarded tab. The countdown ends while the pet barks, so
the pet window runs to the tab, jumps so that the paw comes down on it, drops back and runs home.

The pet window's X position is sampled every 16 ms from a thread, and Chromium's own tab list is read
over its DevTools endpoint on loopback every 40 ms. Checked, for a tab to the pet's right (the pet
asleep where it starts, bottom-left) and, after a real drag of the pet to the right edge, for a tab
to its left: the window stays put until the run onset, runs toward the tab on the run line, stops
with the paw over the tab's rectangle, rises and falls there, runs home and stops within two pixels
of where it started; the guarded tab is still open at the pounce's hit and closes after it, the
unguarded tab stays; "chase: home" ends the chase and the guard counts afresh from zero."""

import json
import os
import re
import signal
import sys
import threading
import time
import urllib.request
from datetime import datetime

from browsers import SiteServer, start_chromium
from desktop import Desktop, DesktopError, wait_for
from guard_probe import probe
from x_window import PositionSampler, XWindows

TIME_LIMIT_S = 360
THRESHOLD_S = 6
COUNTDOWN_S = 3
# How long after a log line the window's last move may still be on its way to the X server.
SETTLE_S = 0.3

# The dog's chase profile as its clips draw it: the standing body's centre line and the front paw's
# place in the pounce's hit frame, as fractions of the window width.
DOG_MIRROR_AXIS = 610 / 1290
DOG_REACH_U = 0.603
# The sleeping dog's body in its clip (fractions of the clip's width and height), where a press
# lands on the pet rather than passing through.
DOG_SLEEP_BODY = (0.52, 0.72)
CLIP_ASPECT = 1290 / 720


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


# ---- the program's log -------------------------------------------------------------------------
def log_entries(path):
    """(Unix time, message) for every line of the log."""
    if not os.path.exists(path):
        return []
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            stamp, sep, message = line.rstrip("\n").partition(" | ")
            if sep:
                out.append((datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f").timestamp(), message))
    return out


def print_tail(path, count=60):
    for t, m in log_entries(path)[-count:]:
        print(f"{datetime.fromtimestamp(t).strftime('%H:%M:%S.%f')[:-3]} {m}")


def find(entries, prefix, after=0.0, contains=""):
    """The first (time, message) at or after `after` that starts with prefix, or None."""
    for t, m in entries:
        if t >= after and m.startswith(prefix) and contains in m:
            return t, m
    return None


def need(entries, prefix, after=0.0, contains=""):
    hit = find(entries, prefix, after, contains)
    assert hit, f"no log line {prefix!r} after {after}:\n" + "\n".join(m for t, m in entries if t >= after)
    return hit


# ---- Chromium's own tab list over DevTools ------------------------------------------------------
def devtools_port(profile):
    path = os.path.join(profile, "DevToolsActivePort")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        first = f.readline().strip()
    return int(first) if first.isdigit() else None


def page_urls(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=2) as r:
        return [t["url"] for t in json.load(r) if t.get("type") == "page"]


class TabWatch:
    """Chromium's open pages, read every `period` seconds on a thread: [(Unix time, [url, ...])]."""

    def __init__(self, port, period=0.04):
        self.port, self.period = port, period
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._samples = []
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(5)
        return False

    @property
    def samples(self):
        with self._lock:
            return list(self._samples)

    def _run(self):
        while not self._stop.is_set():
            asked = time.time()
            try:
                urls = page_urls(self.port)
            except OSError:
                urls = None
            if urls is not None:
                with self._lock:
                    self._samples.append((asked, urls))
            self._stop.wait(self.period)


# ---- the desktop --------------------------------------------------------------------------------
def start_browser(d, s, x, tabs):
    """Chromium in a 620 x 700 window at (x, 0) with the given tabs and DevTools on loopback."""
    profile = os.path.join(d.root, "chromium-profile-%d" % len(d._procs))
    start_chromium(d, s, [s.url(*t) for t in tabs],
                   extra_args=[f"--window-position={x},0", "--window-size=620,700", "--remote-debugging-port=0"])
    port = wait_for(lambda: devtools_port(profile), timeout=60, interval=0.2, what="Chromium's DevTools port")
    return profile, port


def browser_window_with(d, names):
    """The probe's reading of the Chromium window whose tabs start with `names`, once it shows them."""
    def ready():
        for w in probe(d, "windows")["windows"]:
            tabs = [t["name"] for t in w["tabs"]]
            if w["exe"] == "chromium" and len(tabs) == len(names) and all(
                    t.startswith(n) for t, n in zip(tabs, names)) and all("rect" in t for t in w["tabs"]):
                return w
        return None
    return wait_for(ready, timeout=90, interval=0.5, what=f"Chromium showing {names}")


def pet_window(d):
    """The pet window once it is shown (the program's small unmapped helper windows may carry the
    same name for a moment while they are set up)."""
    def shown():
        out = d.run(["xdotool", "search", "--onlyvisible", "--name", "^Wimbler$"], capture_output=True, text=True)
        ids = [int(i) for i in out.stdout.split() if window_size(d, int(i))[0] > 100]
        return ids[0] if len(ids) == 1 else None
    return wait_for(shown, timeout=60, interval=0.2, what="the pet window")


def window_size(d, window):
    info = d.run(["xwininfo", "-id", str(window)], capture_output=True, text=True, check=True).stdout
    value = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
    return value("Width"), value("Height")


def drag_pet(d, x11, window, size, to_x):
    """Drags the sleeping pet by its body with the pointer until its left edge is at to_x."""
    w, h = size
    left, top = x11.position(window)
    dog_height = w / CLIP_ASPECT
    px, py = int(w * DOG_SLEEP_BODY[0]), int(h - dog_height + dog_height * DOG_SLEEP_BODY[1])
    d.run(["xdotool", "mousemove", "--sync", str(left + px), str(top + py)], check=True)
    # The page lets the pointer through except over the pet; it checks where the pointer is every
    # 33 ms and then takes the press.
    wait_for(lambda: x11.takes_input_at(window, px, py), timeout=10, interval=0.02,
             what="the pet taking the pointer over its body")
    d.run(["xdotool", "mousedown", "1"], check=True)
    step = 1 if to_x > left else -1
    moved = [0]

    def following():
        moved[0] += 12 * step
        d.run(["xdotool", "mousemove", str(left + px + moved[0]), str(top + py)], check=True)
        return x11.position(window)[0] != left
    wait_for(following, timeout=10, interval=0.05, what="the window manager moving the pet with the pointer")
    for x in range(left + px + moved[0], to_x + px + step, 60 * step):
        d.run(["xdotool", "mousemove", str(x), str(top + py)], check=True)
    d.run(["xdotool", "mousemove", str(to_x + px), str(top + py)], check=True)
    wait_for(lambda: abs(x11.position(window)[0] - to_x) <= 12, timeout=10, interval=0.05,
             what=f"the pet dragged to x={to_x}")
    d.run(["xdotool", "mouseup", "1"], check=True)
    # The pointer leaves the pet, so that nothing rests on it during the chase.
    d.run(["xdotool", "mousemove", "960", "4"], check=True)
    return x11.position(window)


# ---- the checks of one chase --------------------------------------------------------------------
def monotone(values, rising):
    return all((b >= a) if rising else (b <= a) for a, b in zip(values, values[1:]))


def check_chase(label, entries, since, sampler, tab_samples, tab_rect, width, guarded, kept):
    """Checks one chase through its log lines (from `since`), the window positions sampled so far
    and the sampled tab lists; returns the time of "chase: home"."""
    t_plan, plan = need(entries, "chase: \u2192 (", since)
    t_out, _ = need(entries, "chase: run onset (", t_plan, contains="to target")
    t_takeoff, _ = need(entries, "chase: cue takeoff", t_out)
    t_hit, _ = need(entries, "chase: cue hit", t_takeoff)
    t_closed, closed = need(entries, "chase: hit \u2014 closed=", t_hit)
    t_landed, _ = need(entries, "chase: landed at", t_hit)
    t_back, _ = need(entries, "chase: run onset (", t_landed, contains="home")
    t_home, _ = need(entries, "chase: home", t_back)
    assert "exact=true" in plan, plan
    assert closed.startswith("chase: hit \u2014 closed=1 "), closed
    going_left = "left=true" in plan
    # Readings for a moment after home, to see the window stay there.
    wait_for(lambda: sampler.samples[-1][0] > t_home + 0.3, timeout=5, what="positions after home")
    positions = sampler.samples

    def between(a, b):
        return [(x, y) for t, x, y in positions if a <= t <= b]

    before = [(x, y) for t, x, y in positions if t < t_plan]
    assert before, f"{label}: no position read before the chase"
    home = before[-1]
    print(f"{label}: home {home}, {len(positions)} positions, plan: {plan}")

    # Standing still until the page reports the run onset.
    assert set(between(t_plan, t_out)) <= {home}, (label, between(t_plan, t_out))

    # The run out: on the run line, steadily toward the tab.
    run = between(t_out, t_takeoff)
    assert len(run) >= 10, (label, run)
    assert all(y == home[1] for _, y in run), (label, run)
    assert monotone([x for x, _ in run], rising=not going_left), (label, run)
    run_x = run[-1][0]
    assert (run_x < home[0] - 100) if going_left else (run_x > home[0] + 100), (label, home, run_x)
    reach = (2 * DOG_MIRROR_AXIS - DOG_REACH_U) if going_left else DOG_REACH_U
    paw = run_x + reach * width
    left, _, right, _ = tab_rect
    assert left <= paw <= right, f"{label}: the paw at x={paw:.0f} is off the tab {tab_rect}"

    # The pounce: straight up and down again above the run point, back on the run line at the landing.
    jump = between(t_takeoff, t_landed)
    assert all(x == run_x for x, _ in jump), (label, jump)
    ys = [y for _, y in jump]
    top = ys.index(min(ys))
    assert min(ys) < home[1] - 100, (label, ys)
    assert monotone(ys[:top + 1], rising=False) and monotone(ys[top:], rising=True), (label, ys)
    # The X server shows the last step a moment after the program logs it.
    landed = between(t_landed + SETTLE_S, t_back)
    assert landed and set(landed) == {(run_x, home[1])}, (label, landed)

    # The run home, and the window stays home.
    back = between(t_back, t_home)
    assert all(y == home[1] for _, y in back), (label, back)
    assert monotone([x for x, _ in back], rising=going_left), (label, back)
    after = [(x, y) for t, x, y in positions if t > t_home + SETTLE_S]
    assert after and all(abs(x - home[0]) <= 2 and abs(y - home[1]) <= 2 for x, y in after), (label, home, after)

    # The guarded tab closes under the paw: open in every reading up to the hit, one of them at most
    # half a second before it, and gone only after it; the unguarded tab stays.
    def has(urls, part):
        return any(part in u for u in urls)
    up_to_hit = [(t, urls) for t, urls in tab_samples if t <= t_hit]
    assert up_to_hit and all(has(urls, guarded) for _, urls in up_to_hit), (label, up_to_hit[-5:])
    assert up_to_hit[-1][0] >= t_hit - 0.5, (label, up_to_hit[-1][0], t_hit)
    gone = [t for t, urls in tab_samples if not has(urls, guarded)]
    assert gone and gone[0] > t_hit, (label, gone[:1], t_hit)
    assert all(has(urls, kept) for _, urls in tab_samples), label
    print(f"{label}: run {t_takeoff - t_out:.2f} s to x={run_x}, top y={min(ys)}, tab gone "
          f"{gone[0] - t_hit:.2f} s after the hit ({t_closed - t_hit:.2f} s to the close line), "
          f"home {t_home - t_back:.2f} s after the turn")
    return t_home


def main():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(TIME_LIMIT_S)
    started = time.monotonic()
    with Desktop(atspi=True, window_manager=True, compositor=True) as d, SiteServer(d.root) as s, \
            XWindows(d.display) as x11:
        # The first chase: a guarded tab in a browser on the right of the screen.
        right_tabs = [("example.org", "/", "Plain page"), ("www.youtube.com", "/watch?v=1", "Cats - YouTube")]
        _, right_port = start_browser(d, s, 1300, right_tabs)
        right = browser_window_with(d, [t[2] for t in right_tabs])
        right_rect = right["tabs"][1]["rect"]
        print(f"browser on the right after {time.monotonic() - started:.1f} s: {right['rect']}, tab {right_rect}")

        folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "settings.json"), "w") as fh:
            json.dump({"pet": "dog", "pet_chosen": True, "tv_hint_done": True,
                       "guard": {"enabled": True, "presets": ["youtube"], "custom": [], "minutes": 1,
                                 "seconds": THRESHOLD_S, "countdown": COUNTDOWN_S}}, fh)
        log = os.path.join(folder, "wimbler.log")
        program = d.spawn([wimbler_path()], env={"WIMBLER_STATS_OFF": "1"})
        window = pet_window(d)
        size = window_size(d, window)

        def home_after(since):
            def check():
                entries = log_entries(log)
                if find(entries, "chase: watchdog", since):
                    print_tail(log)
                    raise AssertionError("the pet did not come home: the chase was ended by its watchdog")
                return entries if find(entries, "chase: home", since) else None
            return check

        with PositionSampler(d.display, window, period=0.016) as sampler, TabWatch(right_port) as tabs:
            try:
                entries = wait_for(home_after(0.0), timeout=120, interval=0.1, what="the first chase home")
            except DesktopError:
                print_tail(log)
                raise
            fired = need(entries, "guard: countdown fired")[1]
            assert "phase=guardBark" in fired, fired
            first_home = check_chase("right", entries, 0.0, sampler, tabs.samples, right_rect, size[0],
                                     "/watch?v=1", "example.org")
        print(f"first chase over after {time.monotonic() - started:.1f} s")

        # The pet goes back to sleep; then it is dragged to the right edge of the screen.
        try:
            wait_for(lambda: find(log_entries(log), "phase \u2192 sleep", first_home), timeout=20, interval=0.1,
                     what="the pet asleep again")
        except DesktopError:
            print_tail(log)
            raise
        placed = drag_pet(d, x11, window, size, d.width - size[0])
        print(f"pet dragged to {placed}")

        # The second chase: a new guarded tab in a browser on the left. The guard counts it from zero.
        left_tabs = [("docs.example.net", "/", "Docs"), ("www.youtube.com", "/watch?v=2", "Dogs - YouTube")]
        left_profile, left_port = start_browser(d, s, 0, left_tabs)
        with PositionSampler(d.display, window, period=0.016) as sampler, TabWatch(left_port) as tabs:
            left = browser_window_with(d, [t[2] for t in left_tabs])
            left_rect = left["tabs"][1]["rect"]
            print(f"browser on the left: {left['rect']}, tab {left_rect}")
            try:
                entries = wait_for(home_after(first_home + 0.001), timeout=120, interval=0.1,
                                   what="the second chase home")
            except DesktopError:
                print_tail(log)
                raise
            samples = tabs.samples
            opened = next(t for t, urls in samples if any("/watch?v=2" in u for u in urls))
            t_reached, _ = need(entries, "guard: threshold reached", first_home)
            # Counted afresh after the first chase: the threshold is not reached before the new tab
            # has been open for most of it (the guard counts in whole ticks).
            assert t_reached - opened >= THRESHOLD_S - 2, (t_reached - opened, opened, t_reached)
            second_home = check_chase("left", entries, t_reached, sampler, samples, left_rect, size[0],
                                      "/watch?v=2", "docs.example.net")
            assert abs(sampler.samples[-1][1] - placed[0]) <= 2, (sampler.samples[-1], placed)

        # After the second chase too the guard counts again: a third guarded tab reaches the threshold.
        d.spawn(["/usr/lib/chromium/chromium", "--no-sandbox", "--user-data-dir=" + left_profile,
                 s.url("www.youtube.com", "/watch?v=3", "Birds - YouTube")], env={"ACCESSIBILITY_ENABLED": "1"})
        wait_for(lambda: find(log_entries(log), "guard: threshold reached", second_home), timeout=60, interval=0.2,
                 what="the guard's threshold after the second chase")

        program.send_signal(signal.SIGTERM)
        assert program.wait(20) == 0
    print(f"done in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
