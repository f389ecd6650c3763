"""A page at rest, through the platform layer: the probe's transparent window (tests/e2e/probe) draws the
sleep loop with its input shape over loop.html on a composited desktop of one colour, as in
test_sleep_loop.py.

rest_page ends the window's web process; the loop goes on in its place, drawn only in its box, and the
input shape stays. The window then reports the left button itself: a click on the shape is a press and
a release, a double click ends with a release marked double, a press and a move start a drag that the
window manager follows; scripts and events for the page fail. wake_page loads the page in a new web
process under the running loop; until page_awake the pointer stays the window's, afterwards it reaches
the page again. A web process that ends on its own and a window destroyed while its page rests break
nothing.

Failing shots are kept under /tmp/wimbler-sleep-loop-rest-*.png."""

import os
import signal
import sys
import time
import unittest

from desktop import Desktop, wait_for  # noqa: E402
from proc_tree import below, processes  # noqa: E402
import test_sleep_loop as sleep_loop  # noqa: E402
from test_sleep_loop import DOG_SLEEP_BODY, ProbeScene, Sheet, check_sleeping  # noqa: E402

TIME_LIMIT_S = 240
# The whole clip's box in the window (as in test_sleep_loop's probe window).
CLIP = [20, 40.5, 645, 360]
# More than GTK's double-click time: two clicks this far apart are two single clicks.
CLICK_GAP_S = 0.6


def web_processes(root):
    """Pids of the live WebKit web processes below the process root."""
    table = processes()
    return [pid for pid in below(root, table)
            if pid != root and table[pid][0].startswith("WebKitWebProces") and table[pid][1] != "Z"]


def setUpModule():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(TIME_LIMIT_S)
    sleep_loop.SHEET = Sheet("golden")


class PageRestTest(unittest.TestCase):
    def test_rest_wake_awake(self):
        with Desktop(compositor=True, window_manager=True) as d:
            scene = sleep_loop.SleepLoopTest.closed_first(d, ProbeScene("rest", d, CLIP))
            scene.open(at=(200, 200), size=(700, 420))
            probe = self.probe = scene.probe
            self.scene = scene

            self.assertEqual(self.order("loop-frame", ok=False)["error"], "no loop is shown")
            scene.show(False)
            asleep = web_processes(probe.proc.pid)
            self.assertEqual(len(asleep), 1, asleep)

            # At rest: no web process, the loop moving in its place, the shape taking the pointer.
            self.order("rest")
            self.order("rest")  # again: nothing more happens
            wait_for(lambda: not web_processes(probe.proc.pid), timeout=10, what="the web process to end")
            check_sleeping(self, scene, False, "resting")
            frame = self.order("loop-frame")["frame"]
            self.assertTrue(0 <= frame < scene.sheet.frames, frame)
            self.assertEqual(self.order("script", script="1", ok=False)["error"], "the page rests")
            probe.send(op="emit", label="loop", event="ev", payload=1)
            self.assertIn("rests", probe.expect(lambda m: m["kind"] == "emit-failed")["error"])

            # The window reports the pointer: a click, a double click, a drag.
            screen, at = self.body()
            self.xdotool("mousemove", *screen, "click", "1")
            self.assertEqual(self.pointer(2), [("pressed", at, False), ("released", at, False)])
            time.sleep(CLICK_GAP_S)
            self.xdotool("click", "--repeat", "2", "--delay", "80", "1")
            self.assertEqual(self.pointer(4), [("pressed", at, False), ("released", at, False),
                                               ("pressed", at, False), ("released", at, True)])
            time.sleep(CLICK_GAP_S)
            before = scene.x11.position(scene.window)
            self.xdotool("mousedown", "1")
            self.assertEqual(self.pointer(1), [("pressed", at, False)])
            for step in range(1, 11):
                self.xdotool("mousemove", str(screen[0] + 6 * step), str(screen[1] + 4 * step))
            self.assertTrue(probe.expect(lambda m: m["kind"] == "dragging")["ok"])
            self.xdotool("mouseup", "1")
            wanted = (before[0] + 60, before[1] + 40)
            wait_for(lambda: scene.x11.position(scene.window) == wanted, timeout=10, interval=0.05,
                     what=f"the window dragged to {wanted}")
            self.pointer_lines()  # the drag's moves
            self.assertEqual(web_processes(probe.proc.pid), [], "the pointer started a web process")

            # Woken: a new web process and the page answering, under the loop; the pointer still the window's.
            self.order("wake")
            probe.report("loop-loaded", timeout=30)
            woken = web_processes(probe.proc.pid)
            self.assertEqual(len(woken), 1, woken)
            self.assertNotEqual(woken, asleep)
            self.order("loop-frame")
            self.order("script", script="window.native.invoke('report', {case: 'script'})")
            probe.report("script")
            time.sleep(CLICK_GAP_S)
            screen, at = self.body()
            self.xdotool("mousemove", *screen, "click", "1")
            self.assertEqual(self.pointer(2), [("pressed", at, False), ("released", at, False)])
            # A press that reached the page would be reported by it before this.
            self.order("script", script="window.native.invoke('report', {case: 'after-click'})")
            probe.report("after-click")
            self.assertFalse([m for m in probe.drain() if m["kind"] == "report"
                              and m["data"].get("case") == "loop-click"], "the click reached the page")

            # Awake: the pointer is the page's again.
            self.order("awake")
            time.sleep(CLICK_GAP_S)
            self.xdotool("click", "1")
            got = probe.report("loop-click")
            self.assertEqual((got["x"], got["y"]), at)
            self.assertEqual(self.pointer_lines(), [])

            # The web process ending on its own, then a rest, a wake, and a window closed at rest.
            os.kill(woken[0], signal.SIGKILL)
            wait_for(lambda: not web_processes(probe.proc.pid), timeout=10, what="the killed web process to go")
            # WebKit notices the ended process a moment later and then shows no address: a window in
            # that state rests too (and its wake loads the page again).
            time.sleep(1.0)
            self.order("rest")
            self.order("wake")
            probe.report("loop-loaded", timeout=30)
            self.order("rest")
            wait_for(lambda: not web_processes(probe.proc.pid), timeout=10, what="the web process to end")
            probe.send(op="close", label="loop")
            self.assertTrue(probe.expect(lambda m: m["kind"] == "closed")["ok"])
            probe.expect(lambda m: m["kind"] == "exit-requested", what="the last window gone")
            self.assertIsNone(probe.proc.poll())

    # ---- helpers ------------------------------------------------------------------------------
    def order(self, op, ok=True, **args):
        self.probe.send(op=op, label="loop", **args)
        line = self.probe.expect(lambda m: m["kind"] == op, what=f"the answer to {op}")
        self.assertEqual(line["ok"], ok, line)
        return line

    def body(self):
        """A point on the sleeping dog's body: on the screen (for xdotool) and in the window."""
        wx, wy = self.scene.x11.position(self.scene.window)
        px, py = (int(v) for v in self.scene.screen_point(False, *DOG_SLEEP_BODY))
        return (px, py), (px - wx, py - wy)

    def xdotool(self, *args):
        self.scene.d.run(["xdotool", *map(str, args)], check=True)

    def pointer(self, n):
        """The next n pointer messages, as (what, (x, y), double)."""
        out = []
        for _ in range(n):
            m = self.probe.expect(lambda m: m["kind"] == "pointer", what="a pointer message")
            out.append((m["what"], (round(m["x"]), round(m["y"])), m["double"]))
        return out

    def pointer_lines(self):
        """The pointer messages seen so far, taken out."""
        self.probe.drain()
        lines = [m for m in self.probe.seen if m["kind"] == "pointer"]
        self.probe.seen[:] = [m for m in self.probe.seen if m["kind"] != "pointer"]
        return lines


if __name__ == "__main__":
    unittest.main(verbosity=2)
