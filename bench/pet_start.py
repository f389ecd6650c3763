"""How long the pet takes to appear: the real program started on a composited virtual desktop, from
exec until the entering pet is on the screen, with where the time goes; beside it, in the same rounds,
Chromium started on the same page (the page tests' stub bridge, served from ui/ on loopback).

    /usr/bin/python3 bench/pet_start.py [path/to/wimbler [path/to/reference-wimbler ...]] [rounds]

Builds given after the first (e.g. one built from an earlier commit) run in the same rounds, the order
turned each round, each summed up on its own beside the same Chromium figures. With --first, first
starts instead: a fresh HOME each time (no settings, no caches), exec → the pet-pick question on screen.

Stages of the program, from its log, its process tree (polled every 2 ms) and the screen:
  exec → launch line        loading the libraries, GTK, the single-instance check, settings and log
  launch → web process      the pet window and its web view created, WebKit's web process started
  web process → intro asked the page and its scripts loaded, the intro asked for (its "phase → intro",
                            sent when the page starts loading the clip, before any frame of it)
  intro asked → on screen   the intro clip loaded and played until the pet's pixels are on the screen
                            (read every 4 ms, or as fast as a busy X server answers); the clip's first
                            3 frames (125 ms) are empty: the dog walks in from the edge
"""

import ctypes
import ctypes.util
import datetime
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

from desktop import Desktop  # noqa: E402
from pet_sleep import CHROMIUM_FLAGS, GEOMETRY, WINDOW, PageServer, fresh_data_folder, loadavg, tree  # noqa: E402

GOAL_MS = 800.0
GOAL_RATIO = 0.6
POLL_S = 0.002
SCREEN_POLL_S = 0.004
# The pet shows once this many pixels of the dog's area differ from its background.
PET_PIXELS = 100


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.POINTER(_XImage)
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XFree.argtypes = [ctypes.c_void_p]


class PetArea:
    """The dog's part of the pet window (the bottom of WINDOW) as the screen shows it, read from the
    composited root window in bands small enough for the X server to answer in well under a ms."""

    BAND = 130

    def __init__(self, display, box=None):
        self.dpy = _x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open X display {display}")
        self.root = _x11.XDefaultRootWindow(self.dpy)
        # a few pixels in from the sides and the bottom: a window manager's frame around Chromium's
        # window may reach into the area
        x, y, w, h = WINDOW
        self.box = box or (x + 4, y + h - GEOMETRY["dog_height"], w - 8, GEOMETRY["dog_height"] - 8)

    def close(self):
        _x11.XCloseDisplay(self.dpy)

    def pixels(self):
        x, y, w, h = self.box
        out = []
        for top in range(y, y + h, self.BAND):
            image = _x11.XGetImage(self.dpy, self.root, x, top, w, min(self.BAND, y + h - top), 0xFFFFFFFF, 2)
            if not image:
                raise RuntimeError("XGetImage failed")
            im = image.contents
            row = w * 4
            data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            out.append(data if im.bytes_per_line == row else
                       b"".join(data[i:i + row] for i in range(0, len(data), im.bytes_per_line)))
            _x11.XFree(im.data)
            _x11.XFree(image)
        return b"".join(out)

    def pet_shown(self):
        """Whether the pet is there: pixels other than the colour of the area's far corner (the top
        right, which the entering pet does not reach in its first frames). The desktop shows through
        the program's transparent window; Chromium's window paints its own background."""
        data = self.pixels()
        w = self.box[2]
        corner = data[(w - 1) * 4:w * 4]
        return len(data) // 4 - data.count(corner) >= PET_PIXELS

    def wait_for_pet(self, alive, deadline):
        while not self.pet_shown():
            if not alive() or time.monotonic() > deadline:
                return None
            time.sleep(SCREEN_POLL_S)
        return time.time()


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


def start_program(d, area, program):
    log = fresh_data_folder(d)
    d.wait_for(lambda: not area.pet_shown(), timeout=10, what="the pet's part of the screen to be empty")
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
    shown = area.wait_for_pet(lambda: proc.poll() is None, deadline)
    if shown is None:
        sys.exit(f"pet start benchmark: the pet never appeared on the screen ({proc.returncode})")
    times = log_times(read(log))
    d.end(proc, grace=10)
    launch = times["| launch v="] - t0
    intro = times["phase \u2192 intro"] - t0
    web = (web or t0 + intro) - t0
    shown -= t0
    return {"total": shown * 1000, "intro": intro * 1000,
            "stages": [launch * 1000, (web - launch) * 1000, (intro - web) * 1000, (shown - intro) * 1000]}


def first_start(d, program):
    """A first start on a fresh HOME (no settings, no caches: the media framework's plugin registry is
    built anew): exec → the first pixels of the window on the screen, the pet-pick question."""
    shutil.rmtree(d.env["XDG_CACHE_HOME"], ignore_errors=True)
    os.makedirs(d.env["XDG_CACHE_HOME"], mode=0o700)
    log = fresh_data_folder(d)
    os.remove(os.path.join(os.path.dirname(log), "settings.json"))
    # the window's whole corner of the work area: where the window goes depends on the default size
    area = PetArea(d.display, box=(0, 0, 1400, 1040))
    try:
        d.wait_for(lambda: not area.pet_shown(), timeout=10, what="the screen to be empty")
        t0 = time.time()
        proc = d.spawn([program], env={"WIMBLER_STATS_OFF": "1"})
        shown = area.wait_for_pet(lambda: proc.poll() is None, time.monotonic() + 60)
        if shown is None:
            sys.exit(f"pet start benchmark: nothing appeared on a first start ({proc.returncode})")
        d.end(proc, grace=10)
        return (shown - t0) * 1000
    finally:
        area.close()


def first_starts(variants, rounds):
    print(f"pet start benchmark, first starts: {rounds} rounds of {', '.join(n for n, _ in variants)} interleaved")
    got = {name: [] for name, _ in variants}
    with Desktop(compositor=True, window_manager=True, margins=(0, 0, 40, 0)) as d:
        for i in range(rounds):
            order = variants if i % 2 == 0 else list(reversed(variants))
            for name, path in order:
                got[name].append(first_start(d, path))
            print("  round " + str(i + 1) + ": " + ", ".join(f"{n} {got[n][-1]:.0f} ms" for n, _ in variants), flush=True)
    for name, _ in variants:
        print(f"{name + ', first start, exec → the question on screen:':56s}{spread(got[name])}")
    return 0


def start_chromium(d, area):
    import tempfile
    with PageServer() as server, tempfile.TemporaryDirectory(prefix="wimbler-bench-") as profile:
        x, y, w, h = WINDOW
        t0 = time.time()
        proc = d.spawn(["/usr/bin/chromium", *CHROMIUM_FLAGS, f"--user-data-dir={profile}",
                        f"--window-position={x},{y}", f"--window-size={w},{h}", f"--app={server.url}"])
        if not server.intro.wait(60) or proc.poll() is not None:
            sys.exit("pet start benchmark: Chromium never showed the intro")
        shown = area.wait_for_pet(lambda: proc.poll() is None, time.monotonic() + 60)
        if shown is None:
            sys.exit("pet start benchmark: the pet never appeared on the screen in Chromium")
        d.end(proc, grace=10)
        return {"total": (shown - t0) * 1000, "intro": (server.intro_at - t0) * 1000}


def spread(values):
    return f"{statistics.median(values):7.0f} ms [{min(values):.0f}–{max(values):.0f}]"


def variants_and_rounds(args):
    """The builds to compare (the first is this one) and the rounds, from the command line."""
    rounds = int(args[-1]) if args and args[-1].isdigit() else 5
    paths = [a for a in args if not a.isdigit()] or [os.path.join(ROOT, "build", "wimbler")]
    names = ["wimbler"] + [f"reference {k}" if len(paths) > 2 else "reference" for k in range(1, len(paths))]
    return list(zip(names, map(os.path.abspath, paths))), rounds


def summary(name, runs):
    names = ["exec → launch line", "launch → web process", "web process → intro asked",
             "intro asked → on screen"]
    print(f"{name + ', exec → pet on screen:':36s}{spread([r['total'] for r in runs])}")
    for k, stage in enumerate(names):
        print(f"    {stage:26s} {spread([r['stages'][k] for r in runs])}")
    print(f"    (exec → intro asked        {spread([r['intro'] for r in runs])})")


def main():
    first = "--first" in sys.argv
    variants, rounds = variants_and_rounds([a for a in sys.argv[1:] if a != "--first"])
    if first:
        return first_starts(variants, rounds)
    print(f"pet start benchmark: {rounds} rounds, {', '.join(n for n, _ in variants)} and Chromium interleaved; "
          f"{os.cpu_count()} CPUs")
    print(f"load average at start: {loadavg()}  (the machine is shared with other work)")
    ours = {name: [] for name, _ in variants}
    theirs = []
    with Desktop(compositor=True, window_manager=True, margins=(0, 0, 40, 0)) as d:
        area = PetArea(d.display)
        try:
            # not counted: the desktop's first start builds the media framework's plugin registry
            warm = start_program(d, area, variants[0][1])
            print(f"  warm-up start (not counted): {warm['total']:.0f} ms", flush=True)
            for i in range(rounds):
                # turn the order each round, so that none always meets a warmer cache
                runs = [(name, lambda path=path: start_program(d, area, path)) for name, path in variants]
                runs.append(("chromium", lambda: start_chromium(d, area)))
                shift = i % len(runs)
                line = []
                for name, run in runs[shift:] + runs[:shift]:
                    r = run()
                    if name == "chromium":
                        theirs.append(r)
                    else:
                        ours[name].append(r)
                for name, _ in variants:
                    r = ours[name][-1]
                    line.append(f"{name} {r['total']:.0f} ms ({' + '.join(f'{s:.0f}' for s in r['stages'])})")
                line.append(f"chromium {theirs[-1]['total']:.0f} ms (intro asked {theirs[-1]['intro']:.0f})")
                print(f"  round {i + 1}: " + ", ".join(line), flush=True)
        finally:
            area.close()
    print(f"load average at end:   {loadavg()}")
    for name, _ in variants:
        summary(name, ours[name])
    print(f"chromium --app, same page:          {spread([r['total'] for r in theirs])}")
    print(f"    (exec → intro asked        {spread([r['intro'] for r in theirs])})")
    chromium = statistics.median(r["total"] for r in theirs)
    for name, _ in variants:
        med = statistics.median(r["total"] for r in ours[name])
        print(f"{name}: {med:.0f} ms, {med / chromium:.2f} x chromium's {chromium:.0f} ms")
    for name, _ in variants[1:]:
        # per round, so that what the shared machine did in a round falls on both sides
        diff = [a["total"] - b["total"] for a, b in zip(ours["wimbler"], ours[name])]
        print(f"wimbler − {name}, same round: {statistics.median(diff):+.0f} ms [{min(diff):+.0f}–{max(diff):+.0f}]")
    med = statistics.median(r["total"] for r in ours["wimbler"])
    print(f"goal <= {GOAL_MS:.0f} ms from exec to the pet on screen: {med:.0f} ms  {'met' if med <= GOAL_MS else 'NOT met'}")
    print(f"goal <= {GOAL_RATIO} x chromium: {med / chromium:.2f}  {'met' if med <= GOAL_RATIO * chromium else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
