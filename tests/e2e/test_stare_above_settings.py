"""The real program on a desktop with a window manager: the settings window, opened from the tray, has the
keyboard focus and lies above the sleeping pet (both windows are kept above others). A reminder rings:
the pet window comes above the settings window in the window manager's stacking order
(_NET_CLIENT_LIST_STACKING, bottom to top) and in the X server's (XQueryTree of the root, bottom to top),
and the focus stays on the settings window."""

import ctypes
import re
import signal
import time
import unittest

from desktop import Desktop
from settings_ui import Program
from x_window import _x11

MESSAGE = "Look up from the settings"

_x11.XQueryTree.restype = ctypes.c_int
_x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                            ctypes.POINTER(ctypes.c_uint)]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]


class StareAboveSettingsTest(unittest.TestCase):
    # ---- reading the desktop -----------------------------------------------------------------
    def wait_line(self, message, timeout=60):
        try:
            return self.d.wait_for(lambda: message in self.program.messages(), timeout=timeout, interval=0.1,
                                   what=repr(message))
        except Exception as e:
            raise AssertionError(f"{e}; the log ends:\n" + "\n".join(self.program.messages()[-30:])) from None

    def root_ids(self, prop):
        out = self.d.xprop_root(prop)
        return [int(v, 16) for v in re.findall(r"0x[0-9a-fA-F]+", out.split("=", 1)[-1])]

    def width_of(self, window):
        out = self.d.run(["xwininfo", "-id", str(window)], capture_output=True, text=True)
        m = re.search(r"Width:\s+(\d+)", out.stdout)
        return int(m.group(1)) if out.returncode == 0 and m else None

    def our_windows(self):
        """(pet, settings) among the window manager's clients, told apart by their widths (the dog at
        size 0.5 is 931 pixels wide, the settings window 560); None for one not found."""
        pet = settings = None
        for window in self.root_ids("_NET_CLIENT_LIST"):
            width = self.width_of(window)
            if width == 931:
                pet = window
            elif width == 560:
                settings = window
        return pet, settings

    def frame_of(self, window):
        """The child of the root that holds a client window (the window manager's frame)."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        while True:
            if not _x11.XQueryTree(self.x, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
                return None
            if children:
                _x11.XFree(children)
            if parent.value == root.value:
                return window
            window = parent.value

    def root_children(self):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        _x11.XQueryTree(self.x, _x11.XDefaultRootWindow(self.x), ctypes.byref(root), ctypes.byref(parent),
                        ctypes.byref(children), ctypes.byref(count))
        out = [children[i] for i in range(count.value)]
        if children:
            _x11.XFree(children)
        return out

    def pet_on_top(self, pet, settings):
        """Whether the pet lies above the settings window, in both orders (bottom to top); None while
        either order does not hold both."""
        stacking = self.root_ids("_NET_CLIENT_LIST_STACKING")
        tree = self.root_children()
        frames = self.frame_of(pet), self.frame_of(settings)
        if pet not in stacking or settings not in stacking or frames[0] not in tree or frames[1] not in tree:
            return None
        by_wm = stacking.index(pet) > stacking.index(settings)
        by_server = tree.index(frames[0]) > tree.index(frames[1])
        return by_wm, by_server

    def active(self):
        ids = self.root_ids("_NET_ACTIVE_WINDOW")
        return ids[0] if ids else None

    def input_focus(self):
        out = self.d.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
        return int(out.stdout.strip()) if out.returncode == 0 and out.stdout.strip() else None

    # ---- the test ----------------------------------------------------------------------------
    def test_a_ringing_reminder_brings_the_pet_above_the_focused_settings_window(self):
        with Desktop(compositor=True, window_manager=True, margins=(0, 0, 40, 0)) as d:
            self.d = d
            now = int(time.time())
            # Due at the third scan (5 s after start, then every 15 s): time to open the settings first.
            self.program = Program(d, {"pet": "dog", "pet_chosen": True, "size_factor": 0.5, "reminders": [
                {"id": "e" * 32, "message": MESSAGE, "fire_at": now + 25, "repeat": "once", "enabled": True,
                 "last_fired": None, "health": False, "icon": None}]}, env={"TZ": "UTC"})
            self.x = _x11.XOpenDisplay(d.display.encode())
            try:
                self.wait_line("phase \u2192 sleep", timeout=60)
                self.program.tray("Reminders\u2026")
                pet, settings = d.wait_for(lambda: all(self.our_windows()) and self.our_windows(), timeout=30,
                                           what="the pet and the settings window")
                d.wait_for(lambda: self.active() == settings, timeout=10, what="the settings window to be active")
                self.assertEqual(self.pet_on_top(pet, settings), (False, False),
                                 "the focused settings window lies above the pet")
                self.assertNotIn(f'reminder: sequence + bubble "{MESSAGE}"', self.program.messages(),
                                 "the reminder rang before the settings window was open")
                focus = self.input_focus()

                self.wait_line(f'reminder: sequence + bubble "{MESSAGE}"', timeout=60)
                self.wait_line("phase \u2192 stareIn", timeout=10)
                d.wait_for(lambda: self.pet_on_top(pet, settings) == (True, True), timeout=5, interval=0.05,
                           what="the pet above the settings window")
                time.sleep(0.5)  # a focus change the raise brought about would have come by now
                self.assertEqual(self.active(), settings, "the settings window keeps the focus")
                self.assertEqual(self.input_focus(), focus)
                self.assertEqual(self.pet_on_top(pet, settings), (True, True))
                self.assertIsNone(self.program.proc.poll())
            finally:
                _x11.XCloseDisplay(self.x)
            self.program.proc.send_signal(signal.SIGTERM)
            self.assertEqual(self.program.proc.wait(15), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
