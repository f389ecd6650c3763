"""The real program in a Wayland session as GNOME runs one: mutter as the Wayland compositor (headless,
one 1920 x 1080 virtual monitor) with its Xwayland, and the program started with WAYLAND_DISPLAY and
DISPLAY both set. The pet window must be an X window of Xwayland (a Wayland toplevel could not be
placed or kept above by the program) standing at the bottom-left of the work area; SIGTERM ends the
program cleanly, and once mutter has stopped no X lock file or socket of its Xwayland is left behind."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

from desktop import DesktopError, wait_for

WAYLAND_NAME = "wimbler-test-wayland"
DISPLAYS = re.compile(r"Using public X11 display :(\d+), \(using :(\d+) for managed services\)")


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def stale_x_files(number, gone_pids):
    """The lock file and socket of X display `number` that are left over from a server that is gone:
    a lock naming a dead process (or one of gone_pids), a socket nobody answers on. A live server
    that took the number since is not counted."""
    stale = []
    lock = f"/tmp/.X{number}-lock"
    try:
        with open(lock) as f:
            pid = int(f.read().strip() or 0)
        if pid in gone_pids or not os.path.exists(f"/proc/{pid}"):
            stale.append(lock)
    except FileNotFoundError:
        pass
    except ValueError:
        stale.append(lock)
    path = f"/tmp/.X11-unix/X{number}"
    if os.path.lexists(path):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(path)
            except OSError:
                stale.append(path)
    return stale


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


class WaylandSession:
    """mutter --wayland --headless with its own session bus, HOME and XDG folders under one temporary
    folder. mutter is stopped with SIGTERM alone and given time: it removes the lock files and sockets
    of the X displays it opened for Xwayland itself, which a kill of the whole group would leave."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="wimbler-wayland-")
        home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        dirs = {
            "HOME": home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        }
        for path in dirs.values():
            os.makedirs(path, mode=0o700, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "DBUS_", "AT_SPI", "WAYLAND", "DISPLAY", "GDK_", "XAUTHORITY"))}
        self.env.update(dirs)
        self.env["LANG"] = self.env.get("LANG", "C.UTF-8")
        self.env["NO_AT_BRIDGE"] = "1"
        self.bus = None
        self.mutter = None
        self.mutter_log = os.path.join(self.root, "mutter.log")
        self.displays = ()  # the X display numbers mutter opened (public, managed services)

    def start(self):
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1", "--nopidfile"],
                                    env=self.env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        address = self.bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon printed no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        with open(self.mutter_log, "wb") as log:
            self.mutter = subprocess.Popen(
                ["mutter", "--wayland", "--headless", "--virtual-monitor", "1920x1080",
                 f"--wayland-display={WAYLAND_NAME}"],
                env=self.env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                start_new_session=True)

        def displays():
            if self.mutter.poll() is not None:
                raise RuntimeError(f"mutter exited ({self.mutter.returncode}):\n{read(self.mutter_log)}")
            m = DISPLAYS.search(read(self.mutter_log))
            return (int(m.group(1)), int(m.group(2))) if m else None

        self.displays = wait_for(displays, timeout=30, interval=0.1, what="mutter to open its X displays")
        auth = wait_for(lambda: [n for n in os.listdir(self.runtime) if n.startswith(".mutter-Xwaylandauth.")],
                        timeout=15, what="mutter's Xauthority file")
        self.env.update(WAYLAND_DISPLAY=WAYLAND_NAME, DISPLAY=f":{self.displays[0]}",
                        XAUTHORITY=os.path.join(self.runtime, auth[0]), XDG_SESSION_TYPE="wayland",
                        XDG_CURRENT_DESKTOP="GNOME")
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, WAYLAND_NAME)), timeout=15,
                 what="the Wayland socket")
        # Xwayland answers once its root window carries mutter's work area.
        wait_for(lambda: "_NET_WORKAREA(CARDINAL)" in self.run(["xprop", "-root", "_NET_WORKAREA"]).stdout,
                 timeout=30, interval=0.1, what="Xwayland and mutter's work area")
        return self

    def run(self, args, timeout=30):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=timeout)

    def stop_mutter(self, grace=20.0):
        """SIGTERM to mutter alone, then waits for it; returns its exit status (None when it had to be killed)."""
        if self.mutter is None or self.mutter.poll() is not None:
            return self.mutter.returncode if self.mutter else None
        self.mutter.send_signal(signal.SIGTERM)
        try:
            return self.mutter.wait(grace)
        except subprocess.TimeoutExpired:
            os.killpg(self.mutter.pid, signal.SIGKILL)
            self.mutter.wait()
            return None

    def stop(self):
        self.stop_mutter()
        if self.bus is not None and self.bus.poll() is None:
            self.bus.terminate()
            self.bus.wait(10)
        if self.bus is not None:
            self.bus.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)


@unittest.skipUnless(shutil.which("mutter"), "mutter is not installed (scripts/install-deps.sh installs it)")
class WaylandSessionTest(unittest.TestCase):
    def setUp(self):
        self.session = WaylandSession()
        self.program = None
        try:
            self.session.start()
        except BaseException:
            self.session.stop()
            raise

    def tearDown(self):
        if self.program is not None:
            try:
                os.killpg(self.program.pid, signal.SIGKILL)  # its web processes with it
            except ProcessLookupError:
                pass
            self.program.wait()
        self.session.stop()

    def window_frame(self, window):
        info = self.session.run(["xwininfo", "-id", window]).stdout
        value = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))

    def test_pet_window_is_an_xwayland_window_at_the_bottom_left_and_nothing_is_left_behind(self):
        s = self.session
        folder = os.path.join(s.env["XDG_DATA_HOME"], "com.varneth.wimbler")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "settings.json"), "w") as f:
            json.dump({"pet": "dog", "pet_chosen": True, "size_factor": 0.5}, f)
        log = os.path.join(folder, "wimbler.log")
        env = dict(s.env, WIMBLER_STATS_OFF="1")
        self.program = subprocess.Popen([wimbler_path()], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        wait_for(lambda: "phase \u2192 intro" in read(log) or self.program.poll() is not None, timeout=60,
                 interval=0.2, what="the pet's intro in the log")
        self.assertIsNone(self.program.poll(), read(log))

        # The pet window, found on Xwayland's display by its title, with the program's class.
        found = wait_for(lambda: s.run(["xdotool", "search", "--name", "^Wimbler$"]).stdout.split(), timeout=20,
                         interval=0.1, what="the pet window on Xwayland's display")
        self.assertEqual(len(found), 1, found)
        window = found[0]
        self.assertIn('"com.varneth.wimbler"', s.run(["xprop", "-id", window, "WM_CLASS"]).stdout)

        # Standing on the bottom of the work area, at its left edge.
        wa = [int(v) for v in s.run(["xprop", "-root", "_NET_WORKAREA"]).stdout.split("=", 1)[1]
              .replace(",", " ").split()[:4]]
        self.assertEqual(wa, [0, 0, 1920, 1080], "mutter with no panel: the whole virtual monitor")

        def placed():
            x, y, w, h = self.window_frame(window)
            return abs(x - wa[0]) <= 2 and abs(y + h - (wa[1] + wa[3])) <= 2 and w > 100 and h > 100

        try:
            wait_for(placed, timeout=20, interval=0.1, what="the pet window on the bottom-left")
        except DesktopError:
            pass  # the assertions below say where it stands
        frame = self.window_frame(window)
        x, y, w, h = frame
        self.assertLessEqual(abs(x - wa[0]), 2, frame)
        self.assertLessEqual(abs(y + h - (wa[1] + wa[3])), 2, frame)

        # SIGTERM: a clean end.
        self.program.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait(20), 0, read(log))

        # mutter given time to stop its Xwayland: no lock file or socket of its displays is left.
        displays = s.displays
        xwayland = [pid for pid in children(s.mutter.pid) if read(f"/proc/{pid}/comm").strip() == "Xwayland"]
        self.assertEqual(len(xwayland), 1, "mutter runs one Xwayland")
        for n in displays:
            self.assertTrue(os.path.exists(f"/tmp/.X{n}-lock"), f"display :{n} holds its lock while it runs")
        self.assertEqual(s.stop_mutter(), 0, read(s.mutter_log)[-2000:])
        wait_for(lambda: not os.path.exists(f"/proc/{xwayland[0]}"), timeout=10, what="Xwayland to end")
        left = [p for n in displays for p in stale_x_files(n, set(xwayland))]
        self.assertEqual(left, [], "stale X lock files or sockets after mutter stopped")


if __name__ == "__main__":
    unittest.main(verbosity=2)
