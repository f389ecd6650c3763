"""An X window's place on the screen and its input shape, read straight from the X server through
libX11 and libXext (ctypes), cheaply enough to sample a moving window every 16 ms from a thread.

    with XWindows(d.display) as x:
        x.position(window_id)          # (x, y) of its top-left corner on the root, or None
        x.takes_input_at(window_id, 10, 20)

    with PositionSampler(d.display, window_id, period=0.016) as s:
        ...
    s.samples                          # [(unix time, x, y), ...]
"""

import ctypes
import ctypes.util
import threading
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xext = ctypes.CDLL(ctypes.util.find_library("Xext") or "libXext.so.6")
_x11.XInitThreads()

_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XTranslateCoordinates.restype = ctypes.c_int
_x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_ulong)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x11.XSetErrorHandler.restype = ctypes.c_void_p
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]


class _Rect(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


_xext.XShapeGetRectangles.restype = ctypes.POINTER(_Rect)
_xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_int)]
_SHAPE_INPUT = 2

_errors = []


@_ERROR_HANDLER
def _on_error(_display, _event):
    # A window that went away between two reads is an error of that read, not of the process
    # (the default handler would exit).
    _errors.append(1)
    return 0


_x11.XSetErrorHandler(_on_error)


class XWindows:
    """One connection to the X server of a display."""

    def __init__(self, display):
        self._display = _x11.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open X display {display}")
        self._root = _x11.XDefaultRootWindow(self._display)

    def close(self):
        if self._display:
            _x11.XCloseDisplay(self._display)
            self._display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def position(self, window):
        """The window's top-left corner in root coordinates, or None when it cannot be read."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        before = len(_errors)
        ok = _x11.XTranslateCoordinates(self._display, int(window), self._root, 0, 0, ctypes.byref(x),
                                        ctypes.byref(y), ctypes.byref(child))
        _x11.XSync(self._display, 0)
        if not ok or len(_errors) != before:
            return None
        return x.value, y.value

    def input_rects(self, window):
        """The rectangles of the window's input shape (window coordinates); [] when it takes no input."""
        count, ordering = ctypes.c_int(), ctypes.c_int()
        rects = _xext.XShapeGetRectangles(self._display, int(window), _SHAPE_INPUT, ctypes.byref(count),
                                          ctypes.byref(ordering))
        out = [(rects[i].x, rects[i].y, rects[i].width, rects[i].height) for i in range(count.value)]
        if rects:
            _x11.XFree(rects)
        return out

    def takes_input_at(self, window, x, y):
        """Whether a press at (x, y) inside the window reaches it rather than passing through."""
        return any(rx <= x < rx + w and ry <= y < ry + h for rx, ry, w, h in self.input_rects(window))


class PositionSampler:
    """Reads a window's position every `period` seconds on a thread of its own, with the time of
    each reading (Unix seconds, comparable with the program's log times)."""

    def __init__(self, display, window, period=0.016):
        self._x = XWindows(display)
        self._window = window
        self._period = period
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._samples = []
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def stop(self):
        if not self._stop.is_set():
            self._stop.set()
            self._thread.join(5)
            self._x.close()

    @property
    def samples(self):
        with self._lock:
            return list(self._samples)

    def _run(self):
        due = time.monotonic()
        while not self._stop.is_set():
            at = self._x.position(self._window)
            if at is not None:
                with self._lock:
                    self._samples.append((time.time(), at[0], at[1]))
            due += self._period
            pause = due - time.monotonic()
            if pause > 0:
                self._stop.wait(pause)
            else:
                due = time.monotonic()  # late: carry on from now rather than catch up in a burst
