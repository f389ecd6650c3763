"""The sleeping pet drawn by the program itself, end to end: the real program and pet page on a
composited virtual desktop whose background is one known colour (a desktop-type window below
everything, which also reports the clicks that reach it).

Once the dog is asleep, screenshots taken over a few seconds show it moving inside the box its sleep
frames are drawn in, the desktop untouched everywhere else in and around the window, and each shot
matching one frame of the sleep sheet (ui/loops/golden_sleep.png) composited over the background at
that place: no dark fringe, no trail of earlier frames. This holds at size 0.5 and 1.0 and at scale 2
(GDK_SCALE=2). The pet always falls asleep facing right (a chase turns it only while it runs), so the
mirrored loop is shown by the probe program (tests/e2e/probe) in a transparent window of its own,
through the same platform layer and from the same sheet: it holds the same frames mirrored, moves and
stays in its box like the program's, and its input shape is the mirrored body.

At size 0.5 the window's input shape is the sleeping pet and its sleep box: a click on it, or in the
box above its back, reaches the pet (the loop comes back to the page for the hop and the click is
counted), a click above the box lands on the window below (the box holds at size 1.0 too); a reminder ringing then wakes the pet with its clips ("phase → stareIn"),
the program's loop goes and the picture is no sleep frame any more.

Failing shots are kept under /tmp/wimbler-sleep-loop-*.png."""

import json
import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

import ctypes

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

from desktop import Desktop, DesktopError, wait_for  # noqa: E402
from probe import Probe  # noqa: E402
import x_window  # noqa: E402
from x_window import XWindows  # noqa: E402

TIME_LIMIT_S = 300
HERE = os.path.dirname(os.path.abspath(__file__))
UI = os.path.normpath(os.path.join(HERE, "..", "..", "ui"))
LOOPS = os.path.join(UI, "loops")
BACKGROUND = (176, 208, 232)
CLIP_W, CLIP_H = 1290, 720
DOG_MIRROR_AXIS = 610 / 1290
# A point on the sleeping dog's body (fractions of the clip), opaque in every sleep frame.
DOG_SLEEP_BODY = (0.52, 0.72)
# The sleeping dog's box (u from, to; v from, to): the window takes the pointer in it.
DOG_SLEEP_BOX = (0.22, 0.82, 0.49, 0.94)
# Where the pointer rests while nothing is to touch the pet (off every window but the backdrop).
POINTER_REST = (1000, 4)
SHOTS = 8
SHOT_GAP_S = 0.23
# Mean absolute difference (per channel, 0-255) of a shot from its best sheet frame, inside the box.
MATCH_MAE = 6.0
# A pixel this much darker (channel sum) than both the background and every nearby pixel of the
# expected frame is a dark fringe; one this far from the background where the frame shows nothing
# near it is a trail.
DARK_BY = 60
STRAY_BY = 45

# A full-screen window of the desktop type in one colour, below every other window; prints
# {"ready": true} once mapped and {"x", "y"} (root coordinates) for every press on it.
BACKDROP = r"""
import json, sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gtk, Gdk
r, g, b = sys.argv[1:4]
css = Gtk.CssProvider()
css.load_from_data(f"window {{ background-color: rgb({r}, {g}, {b}); }}".encode())
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
w = Gtk.Window(title="backdrop")
w.set_type_hint(Gdk.WindowTypeHint.DESKTOP)
w.set_decorated(False)
screen = w.get_screen()
w.set_default_size(screen.get_width(), screen.get_height())
w.move(0, 0)
w.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
w.connect("button-press-event",
          lambda _w, e: print(json.dumps({"x": int(e.x_root), "y": int(e.y_root)}), flush=True))
w.connect("map-event", lambda *_: print(json.dumps({"ready": True}), flush=True))
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


# ---- pictures ---------------------------------------------------------------------------------
class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_x11 = x_window._x11  # the one libX11 of the tests, with its error handler
_x11.XGetImage.restype = ctypes.POINTER(_XImage)
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_Z_PIXMAP = 2


class Screen(x_window.XWindows):
    """Reads rectangles of the root window (what the compositor shows) straight from the X server."""

    def grab(self, x, y, w, h):
        image = _x11.XGetImage(self._display, self._root, x, y, w, h, 0xFFFFFFFF, _Z_PIXMAP)
        if not image:
            raise AssertionError(f"cannot read the screen at {(x, y, w, h)}")
        try:
            im = image.contents
            assert im.bits_per_pixel == 32 and im.byte_order == 0, (im.bits_per_pixel, im.byte_order)
            data = ctypes.string_at(im.data, im.bytes_per_line * h)
            rows = []
            for row_y in range(h):
                row = data[row_y * im.bytes_per_line:row_y * im.bytes_per_line + 4 * w]
                out = bytearray(3 * w)
                out[0::3], out[1::3], out[2::3] = row[2::4], row[1::4], row[0::4]
                rows.append(bytes(out))
        finally:
            _x11.XFree(ctypes.c_void_p(im.data))
            _x11.XFree(image)
        return Picture.of_rows(w, h, rows)


class Picture:
    """RGB rows of a pixbuf (alpha dropped)."""

    @staticmethod
    def of_rows(w, h, rows):
        out = Picture.__new__(Picture)
        out.w, out.h, out.rows = w, h, rows
        return out

    def pixbuf(self):
        return GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(b"".join(self.rows)), GdkPixbuf.Colorspace.RGB, False,
                                               8, self.w, self.h, 3 * self.w)

    def __init__(self, pixbuf):
        self.w, self.h = pixbuf.get_width(), pixbuf.get_height()
        n, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
        data = pixbuf.read_pixel_bytes().get_data()
        self.rows = []
        for y in range(self.h):
            row = data[y * stride:y * stride + self.w * n]
            if n == 4:
                out = bytearray(3 * self.w)
                out[0::3], out[1::3], out[2::3] = row[0::4], row[1::4], row[2::4]
                row = out
            self.rows.append(bytes(row))

    def crop(self, x, y, w, h):
        return Picture.of_rows(w, h, [r[x * 3:(x + w) * 3] for r in self.rows[y:y + h]])


def mae(a, b, step=1):
    """Mean absolute difference per channel over every step-th row and pixel (same sizes)."""
    total = count = 0
    for y in range(0, a.h, step):
        ra, rb = a.rows[y], b.rows[y]
        if step > 1:
            ra = b"".join(ra[i:i + 3] for i in range(0, len(ra), 3 * step))
            rb = b"".join(rb[i:i + 3] for i in range(0, len(rb), 3 * step))
        total += sum(abs(p - q) for p, q in zip(ra, rb))
        count += len(ra)
    return total / max(count, 1)


def sums(rows):
    """Channel sums per pixel, row by row."""
    return [[r[i] + r[i + 1] + r[i + 2] for i in range(0, len(r), 3)] for r in rows]


def spread(values, pick):
    """values (rows of numbers) with each entry replaced by pick() of its 3 x 3 neighbourhood."""
    horiz = []
    for r in values:
        p = [r[0]] + r + [r[-1]]
        horiz.append(list(map(pick, p[:-2], p[1:-1], p[2:])))
    padded = [horiz[0]] + horiz + [horiz[-1]]
    return [list(map(pick, a, b, c)) for a, b, c in zip(padded[:-2], padded[1:-1], padded[2:])]


class Sheet:
    """The sleep loop's sheet and its description."""

    def __init__(self, prefix):
        with open(os.path.join(LOOPS, f"{prefix}_sleep.json")) as f:
            d = json.load(f)
        self.clip = d["clip"]
        self.box = d["box"]
        self.frames, self.columns = d["frames"], d["columns"]
        self.pixbuf = GdkPixbuf.Pixbuf.new_from_file(os.path.join(LOOPS, f"{prefix}_sleep.png"))
        self._alpha = None

    def frame(self, i):
        fw, fh = self.box[2], self.box[3]
        return self.pixbuf.new_subpixbuf((i % self.columns) * fw, (i // self.columns) * fh, fw, fh)

    def rendered(self, i, w, h, mirrored):
        """Frame i scaled to w x h (mirrored when asked) over the background colour."""
        colour = (BACKGROUND[0] << 16) | (BACKGROUND[1] << 8) | BACKGROUND[2]
        pb = self.frame(i).composite_color_simple(w, h, GdkPixbuf.InterpType.BILINEAR, 255, 64, colour, colour)
        if mirrored:
            pb = pb.flip(True)
        return Picture(pb)

    def alphas(self):
        """Per frame, the alpha rows of the frame (bytes, one per pixel)."""
        if self._alpha is None:
            self._alpha = []
            for i in range(self.frames):
                pb = self.frame(i)
                n, stride = pb.get_n_channels(), pb.get_rowstride()
                data = pb.read_pixel_bytes().get_data()
                self._alpha.append([data[y * stride + 3:y * stride + pb.get_width() * n:n] for y in range(pb.get_height())])
        return self._alpha

    def extremes(self):
        """Per pixel of the frame box, the lowest and the highest alpha over all frames (rows of bytes)."""
        alphas = self.alphas()
        rows = [[a[y] for a in alphas] for y in range(len(alphas[0]))]
        return [bytes(map(min, *r)) for r in rows], [bytes(map(max, *r)) for r in rows]

    def opaque_everywhere(self, u, v):
        """Whether the clip point (u, v) (fractions) is opaque in every frame."""
        x, y = int(u * self.clip[0]) - self.box[0], int(v * self.clip[1]) - self.box[1]
        return all(a[y][x] >= 128 for a in self.alphas())

    def empty_spot(self, margin):
        """A point (x, y) of the frame box, near its top, transparent in every frame within margin."""
        fw = self.box[2]
        alphas = self.alphas()
        y = margin + 1
        for k in range(1, 20):
            for x in (fw * k // 20, fw - fw * k // 20):
                if x - margin < 0 or x + margin >= fw:
                    continue
                if all(a[yy][xx] == 0 for a in alphas for yy in range(y - margin, y + margin + 1)
                       for xx in range(x - margin, x + margin + 1)):
                    return x, y
        raise AssertionError("no spot of the sleep frames is empty in every frame")


# ---- the desktop -------------------------------------------------------------------------------
class Backdrop:
    def __init__(self, d, colour=BACKGROUND):
        self.proc = d.spawn(["/usr/bin/python3", "-c", BACKDROP, *map(str, colour)], env={"GDK_SCALE": "1"},
                            stdout=subprocess.PIPE)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.next(lambda m: m.get("ready"), 20, "the backdrop window")

    def _read(self):
        for raw in self.proc.stdout:
            try:
                self.lines.put(json.loads(raw))
            except ValueError:
                pass

    def next(self, match, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            try:
                m = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"timed out waiting for {what}") from None
            if match(m):
                return m


class Scene:
    """A window drawing the sleep loop over the backdrop, and screenshots of it."""

    def __init__(self, case, d, scale=1, background=BACKGROUND):
        self.case, self.d, self.scale = case, d, scale
        self.x11 = XWindows(d.display)
        self.screen = Screen(d.display)
        self.backdrop = Backdrop(d, background)
        self.sheet = SHEET
        self.refs = {}
        self.shot_count = 0
        self.window = None

    def close(self):
        self.x11.close()
        self.screen.close()

    def window_size(self, window):
        info = self.d.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
        m = re.search(r"Width:\s+(\d+).*?Height:\s+(\d+)", info, re.S)
        return (int(m.group(1)), int(m.group(2))) if m else (0, 0)

    def screen_point(self, left, u, v):
        """The screen point of the clip point (u, v) (fractions of the unmirrored clip)."""
        bx, by, bw, bh = self.drawn_box(left)
        fx, fy = u * CLIP_W - self.sheet.box[0], v * CLIP_H - self.sheet.box[1]
        if left:
            fx = self.sheet.box[2] - fx
        return bx + fx * bw / self.sheet.box[2], by + fy * bh / self.sheet.box[3]

    def shot(self, x, y, w, h):
        return self.screen.grab(x, y, w, h)

    def keep(self, picture, what):
        self.shot_count += 1
        path = f"/tmp/wimbler-sleep-loop-{self.case}-{self.shot_count}-{what}.png"
        picture.pixbuf().savev(path, "png", [], [])
        return path


class Run(Scene):
    """The program on a desktop: its log, its pet window and screenshots of it."""

    def __init__(self, case, d, settings, scale=1, env=None, background=BACKGROUND):
        super().__init__(case, d, scale, background)
        self.folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        self.settings_path = os.path.join(self.folder, "settings.json")
        with open(self.settings_path, "w") as f:
            json.dump(settings, f)
        self.log = os.path.join(self.folder, "wimbler.log")
        self.program = d.spawn([wimbler_path()], env={"WIMBLER_STATS_OFF": "1", **(env or {})})

    def close(self):
        if self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
            try:
                self.program.wait(15)
            except subprocess.TimeoutExpired:
                pass
        super().close()

    def stored(self):
        try:
            with open(self.settings_path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    # the log
    def messages(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [line.rstrip("\n").split(" | ", 1)[1] for line in f if " | " in line]

    def tail(self, n=40):
        return "\n".join(self.messages()[-n:])

    def wait_line(self, prefix, after=0, timeout=60):
        def seen():
            lines = self.messages()
            return next((i + 1 for i in range(after, len(lines)) if lines[i].startswith(prefix)), None)
        try:
            return wait_for(seen, timeout=timeout, interval=0.1, what=repr(prefix)) - 1
        except DesktopError as e:
            raise AssertionError(f"{self.case}: {e}; the log ends:\n{self.tail()}") from None

    # the pet window
    def find_window(self):
        def shown():
            out = self.d.run(["xdotool", "search", "--onlyvisible", "--name", "^Wimbler$"], capture_output=True,
                             text=True)
            ids = [int(i) for i in out.stdout.split() if self.window_size(int(i))[0] > 100]
            return ids[0] if len(ids) == 1 else None
        self.window = wait_for(shown, timeout=60, interval=0.2, what="the pet window")
        return self.window

    def native_shape(self):
        """Whether the window's input shape is the program's own: the outline of the sleep frames,
        many rectangles (not the whole window, not nothing, nor the few boxes the page gives the
        window: its cards and, while it draws the sleeping pet itself, the sleep box)."""
        return len(self.x11.input_rects(self.window)) > 8

    def rest_pointer(self):
        self.d.run(["xdotool", "mousemove", *map(str, POINTER_REST)], check=True)

    def wait_native(self, after, timeout=40):
        """Waits for the sleeping pet's loop to be the program's (the pointer resting off the pet)."""
        self.rest_pointer()
        try:
            wait_for(self.native_shape, timeout=timeout, interval=0.1, what="the program's own input shape")
        except DesktopError as e:
            raise AssertionError(f"{self.case}: {e} after phase → sleep; the log ends:\n{self.tail()}") from None

    def wait_handed_over(self, after, timeout=40):
        """Waits until the sleeping pet's loop is the program's, as the page logs it, whatever the pet's
        input shape looks like: handed over since line `after` and not taken back since (the pointer
        resting off the pet)."""
        self.rest_pointer()

        def over():
            marks = [m for m in self.messages()[after:] if m.startswith(("ui: sleep loop: handed over",
                                                                         "ui: sleep loop: taken back"))]
            return marks and marks[-1].startswith("ui: sleep loop: handed over")
        try:
            wait_for(over, timeout=timeout, interval=0.1, what="the loop handed over to the program")
        except DesktopError as e:
            raise AssertionError(f"{self.case}: {e}; the log ends:\n{self.tail()}") from None

    def drawn_box(self, left):
        """Where the sleep frames are drawn on the screen: (x, y, w, h) in physical pixels, floats."""
        wx, wy = self.x11.position(self.window)
        pw, ph = self.window_size(self.window)
        s = self.scale
        width, height = pw / s, ph / s
        clip_h = width * CLIP_H / CLIP_W
        clip_x = (2 * DOG_MIRROR_AXIS - 1) * width if left else 0.0
        clip_y = height - clip_h
        k = width / CLIP_W
        bx, by, bw, bh = self.sheet.box
        x = clip_x + width - (bx + bw) * k if left else clip_x + bx * k
        return wx + x * s, wy + (clip_y + by * k) * s, bw * k * s, bh * k * s


class ProbeScene(Scene):
    """The probe's transparent window (scale 1) with an empty page, its loop drawn where clip says
    (x, y, w, h: the whole clip's box in the window)."""

    def __init__(self, case, d, clip):
        super().__init__(case, d)
        self.clip = clip
        self.probe = None

    def open(self, at, size):
        self.probe = Probe(self.d)
        self.probe.send(op="open", label="loop", page="loop.html", x=at[0], y=at[1], w=size[0], h=size[1],
                        transparent=True, decorations=False, on_top=True, skip_taskbar=True, focus=False,
                        resizable=False)
        self.probe.report("loop-loaded", timeout=30)

        def shown():
            out = self.d.run(["xdotool", "search", "--onlyvisible", "--name", "^loop$"], capture_output=True,
                             text=True)
            ids = out.stdout.split()
            return int(ids[0]) if len(ids) == 1 else None
        self.window = wait_for(shown, timeout=20, interval=0.1, what="the probe's window")

    def close(self):
        if self.probe:
            self.d.end(self.probe.proc)
            self.probe.proc.stdin.close()
        super().close()

    def show(self, left, frame=0, freeze=False, beneath=False):
        """Has the window draw the loop (its input shape the frames'); answers the frozen frame."""
        self.probe.send(op="loop", label="loop", root=UI, pet="dog", clip=self.clip,
                        left=left, shape=True, frame=frame, freeze=freeze, beneath=beneath)
        line = self.probe.expect(lambda m: m["kind"] == "loop", what="the loop shown")
        assert line["ok"], line
        return line.get("frame")

    def drawn_box(self, left):
        wx, wy = self.x11.position(self.window)
        cx, cy, cw, ch = self.clip
        bx, by, bw, bh = self.sheet.box
        kx, ky = cw / CLIP_W, ch / CLIP_H
        x = cx + cw - (bx + bw) * kx if left else cx + bx * kx
        return wx + x, wy + cy + by * ky, bw * kx, bh * ky


# ---- the checks --------------------------------------------------------------------------------
def best_frame(run, picture, box_size, left, candidates=None):
    """(frame, mae) of the sheet frame closest to picture, searched coarsely then exactly."""
    w, h = box_size
    refs = run.refs.setdefault((w, h, left), {})

    def ref(i):
        if i not in refs:
            refs[i] = run.sheet.rendered(i, w, h, left)
        return refs[i]
    coarse = sorted(candidates or range(run.sheet.frames), key=lambda i: mae(picture, ref(i), step=4))
    scored = [(mae(picture, ref(i)), i) for i in coarse[:3]]
    err, i = min(scored)
    return i, err, ref(i)


def check_sleeping(test, run, left, what):
    """Screenshots of the sleeping pet: moving, drawn only in its box, matching its sheet frames."""
    bx, by, bw, bh = run.drawn_box(left)
    # The area checked: the window and 16 pixels around it, within the screen.
    wx, wy = run.x11.position(run.window)
    pw, ph = run.window_size(run.window)
    ax0, ay0 = max(0, wx - 16), max(0, wy - 16)
    ax1, ay1 = min(run.d.width, wx + pw + 16), min(run.d.height, wy + ph + 16)
    # The box in whole pixels, one pixel wider each way for the scaled edge.
    x0, y0 = int(bx) - 1, int(by) - 1
    x1, y1 = int(bx + bw + 0.999) + 1, int(by + bh + 0.999) + 1
    inner = (round(bx), round(by), round(bw), round(bh))
    background_row = bytes(BACKGROUND) * (ax1 - ax0)

    def outside(pic):
        """Rows with a pixel outside the box that is not the desktop's."""
        count = 0
        for y in range(pic.h):
            row = pic.rows[y]
            if y0 <= ay0 + y < y1:
                lo, hi = (x0 - ax0) * 3, (x1 - ax0) * 3
                count += (row[:lo] != background_row[:lo]) or (row[hi:] != background_row[hi:])
            else:
                count += row != background_row
        return count

    def shoot():
        return run.shot(ax0, ay0, ax1 - ax0, ay1 - ay0)
    # The page hides its own clip a moment after the program has taken the loop.
    try:
        wait_for(lambda: outside(shoot()) == 0, timeout=5, interval=0.05, what="nothing drawn outside the box")
    except DesktopError:
        path = run.keep(shoot(), f"{what}-outside")
        raise AssertionError(f"{run.case} {what}: pixels outside the drawn box {inner} are not the desktop's "
                             f"(kept in {path})") from None
    shots = []
    for _ in range(SHOTS):
        shots.append(shoot())
        time.sleep(SHOT_GAP_S)
    frames, failures, figures = [], [], []
    bg_sum = sum(BACKGROUND)
    for n, pic in enumerate(shots):
        stray_rows = outside(pic)
        box = pic.crop(inner[0] - ax0, inner[1] - ay0, inner[2], inner[3])
        i, err, ref = best_frame(run, box, (inner[2], inner[3]), left)
        # Dark fringe and trails against the best frame, allowing a pixel of misplacement.
        got, want = sums(box.rows), sums(ref.rows)
        darkest = spread(want, min)
        farthest = spread([[abs(v - bg_sum) for v in r] for r in want], max)
        dark = stray = 0
        for gr, dr, fr in zip(got, darkest, farthest):
            for g, dmin, far in zip(gr, dr, fr):
                if g < min(bg_sum, dmin) - DARK_BY:
                    dark += 1
                if far < 8 and abs(g - bg_sum) > STRAY_BY:
                    stray += 1
        frames.append(i)
        figures.append(f"f{i} mae={err:.2f} dark={dark} stray={stray} outside_rows={stray_rows}")
        if stray_rows or err > MATCH_MAE or dark > 0 or stray > 0:
            failures.append(n)
            run.keep(pic, f"{what}-shot{n}")
    print(f"{run.case} {what}: box {tuple(round(v, 1) for v in (bx, by, bw, bh))}: " + "; ".join(figures), flush=True)
    test.assertEqual(failures, [], f"{run.case} {what}: shots {failures} fail: {figures}")
    test.assertGreaterEqual(len(set(frames)), 3, f"{run.case} {what}: the pet does not move: {frames}")
    # Shots apart differ inside the box. (The loop breathes in and out: a frame and the one as far past
    # the turn look alike, so two shots alone may show the same picture.)
    pics = [pic.crop(inner[0] - ax0, inner[1] - ay0, inner[2], inner[3]) for pic in shots]
    changes = [mae(a, b) for a, b in zip(pics, pics[1:])]
    test.assertGreater(max(changes), 0.05, f"{run.case} {what}: the pictures do not change: {changes}")
    return frames


# The reminder card's background, rgba(28, 24, 20, .94), over the desktop's colour.
CARD = tuple(round(0.94 * c + 0.06 * b) for c, b in zip((28, 24, 20), BACKGROUND))
# Channel distance within which a pixel counts as the card's background (6 % of whatever lies under it
# shows through: the page's pet, the program's loop beneath the page, or the desktop).
CARD_BY = 18
# Mean absolute difference allowed between two shots of the same card, cropped by its own box. What
# shows through its background differs between the shots (the standing pet behind it in one, the
# desktop and the sleeping pet in the other): up to 6 % of 255 a channel, about 4 on average where the
# pet stood behind most of it (measured 0.2-4.1). A card cut by the loop shows the desktop's colour, 150
# and more a channel, along its bottom rows: the bottom 30 rows then lie far beyond this.
CARD_MAE = 8.0


def card_box(picture):
    """(x, y, w, h) of the dark card in picture: the rows and columns holding a long run of its colour."""
    def dark(r, i):
        return all(abs(r[i + k] - CARD[k]) <= CARD_BY for k in range(3))
    rows = []
    for y, r in enumerate(picture.rows):
        xs = [i // 3 for i in range(0, len(r), 3) if dark(r, i)]
        if len(xs) >= 60:
            rows.append((y, xs[0], xs[-1]))
    if not rows:
        return None
    x0, x1 = min(r[1] for r in rows), max(r[2] for r in rows)
    return x0, rows[0][0], x1 - x0 + 1, rows[-1][0] - rows[0][0] + 1


def sleep_box_points(run):
    """Screen points of the sleeping dog's box where no sleep frame has a pixel (inside the drawn box,
    and above the drawn box over its back), and one a few pixels above the box's top edge."""
    x0, x1, y0, y1 = DOG_SLEEP_BOX
    sx, sy = SHEET.empty_spot(margin=8)
    u, v = (SHEET.box[0] + sx) / CLIP_W, (SHEET.box[1] + sy) / CLIP_H
    assert x0 < u < x1 and y0 < v < y1, (u, v)
    beside = tuple(int(c) for c in run.screen_point(False, u, v))
    # over the back: halfway between the box's top and the frames' top
    frames_top = SHEET.box[1] / CLIP_H
    back = tuple(int(c) for c in run.screen_point(False, (x0 + x1) / 2, (y0 + frames_top) / 2))
    top = run.screen_point(False, (x0 + x1) / 2, y0)[1]
    return [beside, back], (back[0], int(top - 4 * run.scale))


def one_sided_point(scene, margin):
    """A screen point on the pet of every frame drawn facing right and on none drawn facing left (the
    same clip box), margin frame pixels around it included."""
    lowest, highest = scene.sheet.extremes()
    fw, fh = scene.sheet.box[2], scene.sheet.box[3]
    rx, by, bw, bh = scene.drawn_box(False)
    lx = scene.drawn_box(True)[0]
    k = bw / fw

    def around(alpha, fx, fy, ok):
        fx, fy = int(fx), int(fy)
        return all(ok(alpha[y][x] if 0 <= x < fw and 0 <= y < fh else 0)
                   for y in range(fy - margin, fy + margin + 1) for x in range(fx - margin, fx + margin + 1))
    for sy in range(int(by) + 1, int(by + bh), 2):
        fy = (sy + 0.5 - by) / k
        for sx in range(int(rx) + 1, int(rx + bw), 2):
            if (around(lowest, (sx + 0.5 - rx) / k, fy, lambda a: a >= 128)
                    and around(highest, fw - (sx + 0.5 - lx) / k, fy, lambda a: a == 0)):
                return sx, sy
    raise AssertionError("no point of the pet facing right is empty facing left")


# ---- the tests ---------------------------------------------------------------------------------
SHEET = None


def setUpModule():
    global SHEET
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(TIME_LIMIT_S)
    SHEET = Sheet("golden")
    assert SHEET.opaque_everywhere(*DOG_SLEEP_BODY), "the body point is not on the pet in every sleep frame"


def limited_with_the_dog(seconds):
    """For a module of these scenes: the whole run ends after `seconds`, and the dog's sheet is read."""
    global SHEET
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(seconds)
    SHEET = Sheet("golden")


def one_off_reminder(ident, message, fire_at):
    """A reminder as settings.json holds it, to ring once at `fire_at` (Unix seconds)."""
    return {"id": ident * 32, "message": message, "fire_at": fire_at, "repeat": "once", "enabled": True,
            "last_fired": None, "health": False, "icon": None}


def base_settings(size):
    return {"pet": "dog", "pet_chosen": True, "tv_hint_done": True, "size_factor": size}


class SleepLoopTest(unittest.TestCase):
    @staticmethod
    def closed_first(d, scene):
        # Closed before the desktop stops: an X connection outliving its server ends the process.
        d_stop = d.stop

        def stop():
            scene.close()
            d_stop()
        d.stop = stop
        return scene

    def start(self, d, case, settings, scale=1):
        run = self.closed_first(d, Run(case, d, settings, scale))
        run.find_window()
        return run

    def test_medium_clicks_and_a_reminder_waking_it(self):
        with Desktop(compositor=True, window_manager=True) as d:
            now = int(time.time())
            settings = base_settings(0.5)
            # A one-off reminder for later: the scan every 15 s rings it after the checks below (the
            # pet is asleep some 15 s after the start, and the checks take another 15 s or so).
            settings["reminders"] = [{"id": "e" * 32, "message": "Drink water", "fire_at": now + 60,
                                      "repeat": "once", "enabled": True, "last_fired": None, "health": False,
                                      "icon": None}]
            run = self.start(d, "medium", settings)
            asleep = run.wait_line("phase \u2192 sleep", timeout=60)
            run.wait_native(asleep)
            check_sleeping(self, run, False, "right")

            # The input shape is the pet and its sleep box: on its body and in the box where no frame
            # has a pixel the window takes the pointer; above the box the window below does.
            wx, wy = run.x11.position(run.window)
            px, py = run.screen_point(False, *DOG_SLEEP_BODY)
            bx, by, bw, bh = run.drawn_box(False)
            in_box, above_box = sleep_box_points(run)
            above = (int(wx + 300), int(wy + 60))
            for x, y in ((int(px), int(py)), *in_box):
                self.assertTrue(run.x11.takes_input_at(run.window, x - wx, y - wy), (x, y))
            for x, y in (above_box, above):
                self.assertFalse(run.x11.takes_input_at(run.window, x - wx, y - wy), (x, y))
                d.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
                # (the window manager may hand the backdrop a press twice: any one at the point will do)
                run.backdrop.next(lambda m, at=(x, y): (m.get("x"), m.get("y")) == at, 10,
                                  f"the click at {(x, y)} on the window below")
            self.assertTrue(run.native_shape(), "clicks beside the pet leave the loop drawn")

            # A click in the sleep box above the back, then one on the body: each time the page takes
            # the loop back for the hop, counts the click and hands the loop over again.
            for count, (x, y) in enumerate((in_box[-1], (int(px), int(py))), start=1):
                before = len(run.messages())
                d.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
                taken = run.wait_line("ui: sleep loop: taken back at f", before, timeout=10)
                wait_for(lambda count=count: run.stored().get("pet_count") == count, timeout=10, interval=0.1,
                         what=f"click {count} counted in settings.json")
                print(f"medium: click {count} at {(x, y)}: {run.messages()[taken]}", flush=True)
                run.wait_native(taken, timeout=15)
            self.assertEqual(run.messages().count('reminder: sequence + bubble "Drink water"'), 0,
                             "the reminder rang before the checks of the sleeping pet were done: they took too long")
            self.assertFalse(any(m.startswith("ui: sleep loop: not drawn") for m in run.messages()), run.tail())

            # The reminder wakes the pet with its clips: the loop goes and the picture is the stare's.
            rang = run.wait_line('reminder: sequence + bubble "Drink water"', timeout=90)
            stare = run.wait_line("phase \u2192 stareIn", rang, timeout=10)
            back = run.wait_line("ui: sleep loop: taken back at f", stare, timeout=10)
            print(f"medium: woken: {run.messages()[back]}", flush=True)
            inner = (round(bx), round(by), round(bw), round(bh))
            seen = []

            def woken():
                pic = run.shot(*inner)
                i, err, _ = best_frame(run, pic, inner[2:], False)
                seen.append((i, round(err, 1)))
                return err > 3 * MATCH_MAE and pic
            try:
                pic = wait_for(woken, timeout=8, interval=0.1, what="the stare clip's picture")
            except DesktopError:
                run.keep(run.shot(*inner), "not-woken")
                raise AssertionError(f"the picture stays a sleep frame after stareIn: {seen[-5:]}") from None
            print(f"medium: after stareIn the box is no sleep frame (best {seen[-1]})", flush=True)
            run.keep(pic, "woken")
            # (the card's box takes the pointer still; the sleep box no longer does)
            wx, wy = run.x11.position(run.window)
            self.assertFalse(run.x11.takes_input_at(run.window, in_box[0][0] - wx, in_box[0][1] - wy),
                             "the program still shapes the window's input after stareIn")
            self.assertIsNone(run.program.poll())

    def test_large(self):
        with Desktop(compositor=True, window_manager=True) as d:
            run = self.start(d, "large", base_settings(1.0))
            asleep = run.wait_line("phase \u2192 sleep", timeout=60)
            run.wait_native(asleep)
            check_sleeping(self, run, False, "right")
            # The sleep box takes the pointer at this size too, and only up to its top.
            wx, wy = run.x11.position(run.window)
            in_box, (ax, ay) = sleep_box_points(run)
            for x, y in in_box:
                self.assertTrue(run.x11.takes_input_at(run.window, x - wx, y - wy), (x, y))
            self.assertFalse(run.x11.takes_input_at(run.window, ax - wx, ay - wy), (ax, ay))
            self.assertIsNone(run.program.poll())

    def test_medium_at_scale_two(self):
        with Desktop(compositor=True, window_manager=True, scale=2) as d:
            run = self.start(d, "scale2", base_settings(0.5), scale=2)
            asleep = run.wait_line("phase \u2192 sleep", timeout=60)
            run.wait_native(asleep)
            check_sleeping(self, run, False, "right")
            # The input shape in physical pixels: the body and the sleep box take the pointer, above
            # the box it passes.
            wx, wy = run.x11.position(run.window)
            px, py = run.screen_point(False, *DOG_SLEEP_BODY)
            in_box, (ax, ay) = sleep_box_points(run)
            for x, y in ((int(px), int(py)), *in_box):
                self.assertTrue(run.x11.takes_input_at(run.window, x - wx, y - wy), (x, y))
            self.assertFalse(run.x11.takes_input_at(run.window, ax - wx, ay - wy), (ax, ay))
            self.assertIsNone(run.program.poll())

    def test_a_reminder_card_stays_whole_over_the_sleeping_pet(self):
        with Desktop(compositor=True, window_manager=True) as d:
            settings = base_settings(0.5)
            settings["reminders"] = [{"id": "c" * 32, "message": "Stretch your legs", "fire_at": int(time.time()) + 20,
                                      "repeat": "once", "enabled": True, "last_fired": None, "health": False,
                                      "icon": None}]
            run = self.closed_first(d, Run("card", d, settings, env={"WIMBLER_PAGE_REST_S": "2"}))
            run.find_window()
            rang = run.wait_line('reminder: sequence + bubble "Stretch your legs"', timeout=90)
            run.rest_pointer()
            wx, wy = run.x11.position(run.window)
            w, h = run.window_size(run.window)

            # The card as the page draws it, while the pet is up (its pop over).
            barks = run.wait_line("phase \u2192 guardBark", rang, timeout=20)
            wait_for(lambda: card_box(run.shot(wx, wy, w, h)), timeout=20, interval=0.2, what="the reminder's card")
            time.sleep(1)
            whole = run.shot(wx, wy, w, h)
            box = card_box(whole)
            ref = whole.crop(*box)
            run.keep(ref, "card-page")

            # The pet lies down again with the card up, and the program takes the loop over.
            asleep = run.wait_line("phase \u2192 sleep", barks, timeout=60)
            time.sleep(5)
            shot = run.shot(wx, wy, w, h)
            path = run.keep(shot, "card-over-loop")
            got = card_box(shot)
            self.assertIsNotNone(got, f"no card over the sleeping pet (kept in {path})")
            top = run.drawn_box(False)[1] - wy
            self.assertGreaterEqual(got[1] + box[3] - 1, int(top), f"the card {box} at {got[:2]} does not reach into the loop's box")
            self.assertEqual(got[2:], box[2:], f"the card is cut: {got} against {box} (kept in {path})")
            card = shot.crop(*got)
            err = mae(card, ref)
            bottom = mae(card.crop(0, card.h - 30, card.w, 30), ref.crop(0, ref.h - 30, ref.w, 30))
            print(f"card: {got} over the sleeping pet: mae {err:.2f}, bottom 30 rows {bottom:.2f}", flush=True)
            self.assertLess(err, CARD_MAE, f"kept in {path}")
            self.assertLess(bottom, CARD_MAE, f"kept in {path}")

            # The card keeps the page from resting; and the loop was the program's all along: a
            # press on the pet takes it back (the first take-back since the pet lay down).
            time.sleep(12)
            self.assertFalse(any(m.startswith("pet page: resting") for m in run.messages()[asleep:]), run.tail())
            self.assertFalse(any(m.startswith("ui: sleep loop: taken back") for m in run.messages()[asleep:]))
            # (with a card up the page lets the pointer through or not, probing it: a moment first)
            px, py = run.screen_point(False, *DOG_SLEEP_BODY)
            d.run(["xdotool", "mousemove", str(int(px)), str(int(py))], check=True)
            time.sleep(1)
            d.run(["xdotool", "click", "1"], check=True)
            run.wait_line("ui: sleep loop: taken back at f", asleep, timeout=10)
            self.assertIsNone(run.program.poll())

    def test_facing_left_drawn_by_the_platform_layer(self):
        with Desktop(compositor=True, window_manager=True) as d:
            # The clip at size 0.5, placed so that the frames' box starts on a whole pixel facing right
            # (and ends on one facing left), and so that its centre line, the mirror's axis, runs through
            # pixel centres: each pixel facing left is then the mirror image of one facing right.
            clip = [20, 40.5, 645, 360]
            scene = self.closed_first(d, ProbeScene("left", d, clip))
            scene.open(at=(200, 200), size=(700, 420))
            wx, wy = scene.x11.position(scene.window)
            axis2 = 2 * (wx + clip[0]) + clip[2]
            bx, by, bw, bh = scene.drawn_box(False)
            x0, y0, w, h = round(bx), round(by), round(bw), round(bh)
            # On the pet facing right, nothing facing left; and on the body facing left.
            qx, qy = one_sided_point(scene, margin=4)
            px, py = (int(v) for v in scene.screen_point(True, *DOG_SLEEP_BODY))

            # One frame held, facing right and facing left: the sheet's frame, and its mirror image.
            frame, held = 7, {}
            for left, x in ((False, x0), (True, axis2 - x0 - w)):
                self.assertEqual(scene.show(left, frame, freeze=True), frame)
                want = scene.sheet.rendered(frame, w, h, left)

                def drawn(x=x, want=want):
                    pic = scene.shot(x, y0, w, h)
                    return mae(pic, want) <= MATCH_MAE and pic
                try:
                    held[left] = wait_for(drawn, timeout=5, interval=0.05, what="the held frame drawn")
                except DesktopError:
                    path = scene.keep(scene.shot(x, y0, w, h), f"held-{left}")
                    raise AssertionError(f"frame {frame} (left: {left}) is not drawn (kept in {path})") from None
                print(f"left: frame {frame} held (left: {left}) at x {x}: mae={mae(held[left], want):.2f}", flush=True)
                wait_for(lambda left=left: scene.x11.takes_input_at(scene.window, qx - wx, qy - wy) != left, timeout=5,
                         what=f"the input shape facing {'left' if left else 'right'} at {(qx, qy)}")
            flipped = Picture(held[False].pixbuf().flip(True))
            err = mae(held[True], flipped)
            print(f"left: facing left against facing right mirrored: mae={err:.3f}", flush=True)
            self.assertLess(err, 0.1)

            # Running facing left: moving, drawn only in its box, mirrored sheet frames.
            scene.show(True)
            check_sleeping(self, scene, True, "left")

            # Its input shape is the mirrored body: a click on it reaches the page, one where the body
            # facing right would be lands on the window below.
            self.assertTrue(scene.x11.takes_input_at(scene.window, px - wx, py - wy))
            self.assertFalse(scene.x11.takes_input_at(scene.window, qx - wx, qy - wy))
            d.run(["xdotool", "mousemove", str(qx), str(qy), "click", "1"], check=True)
            scene.backdrop.next(lambda m: (m.get("x"), m.get("y")) == (qx, qy), 10,
                                f"the click at {(qx, qy)} on the window below")
            d.run(["xdotool", "mousemove", str(px), str(py), "click", "1"], check=True)
            got = scene.probe.report("loop-click")
            self.assertEqual((got["x"], got["y"]), (px - wx, py - wy))
            self.assertIsNone(scene.probe.proc.poll())

    def test_a_page_loaded_anew_has_the_loop_over_it(self):
        # A loop drawn beneath the page (which painted a card over the pet) goes over the page once the
        # page goes: the new page has painted nothing over the pet, and a loop left beneath it would
        # redraw the view in every frame for as long as the pet sleeps.
        with Desktop(compositor=True, window_manager=True) as d:
            clip = [20, 40, 645, 360]
            scene = self.closed_first(d, ProbeScene("anew", d, clip))
            scene.open(at=(200, 200), size=(700, 420))
            px, py = (int(v) for v in scene.screen_point(False, *DOG_SLEEP_BODY))
            red = lambda: all(abs(a - b) <= 8 for a, b in zip(scene.shot(px, py, 1, 1).rows[0][:3], (255, 0, 0)))

            def paint_the_page_red():
                scene.probe.send(op="script", label="loop", script="document.body.style.background = 'rgb(255, 0, 0)'")
                self.assertTrue(scene.probe.expect(lambda m: m["kind"] == "script")["ok"])

            scene.show(False, 7, freeze=True, beneath=True)
            paint_the_page_red()
            wait_for(red, timeout=10, interval=0.05, what="the page's red over the loop beneath it")
            scene.probe.send(op="wake", label="loop")
            self.assertTrue(scene.probe.expect(lambda m: m["kind"] == "wake")["ok"])
            scene.probe.report("loop-loaded", timeout=30)
            paint_the_page_red()
            try:
                wait_for(lambda: not red(), timeout=10, interval=0.05, what="the pet over the new page's red")
            except DesktopError:
                path = scene.keep(scene.shot(*(int(v) for v in scene.drawn_box(False))), "anew")
                raise AssertionError(f"the loop stays beneath the page loaded anew (kept in {path})") from None


if __name__ == "__main__":
    unittest.main(verbosity=2)
