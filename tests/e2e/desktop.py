"""A private virtual desktop for end-to-end tests.

Starts Xvfb on a free display (-displayfd), a private D-Bus session, and on request a compositing
manager (xcompmgr), a window manager (openbox, with optional screen margins) and the accessibility
bus. Every process gets its own HOME and XDG folders under one temporary folder; everything started
here is stopped by its pid when the desktop closes.

    with Desktop(compositor=True, window_manager=True, margins=(0, 0, 40, 0)) as d:
        p = d.spawn([bin])
        d.wait_for(lambda: ..., timeout=10)
        d.screenshot("/tmp/shot.png")
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time


class DesktopError(RuntimeError):
    pass


def wait_for(predicate, timeout=10.0, interval=0.02, what="condition"):
    """Polls predicate until it returns a true value; returns that value or raises on time-out."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise DesktopError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Desktop:
    def __init__(self, *, width=1920, height=1080, compositor=False, window_manager=False,
                 margins=None, atspi=False, scale=None, accessibility_on=True):
        self.width, self.height = width, height
        self.compositor, self.window_manager, self.atspi = compositor, window_manager, atspi
        self.margins = margins  # (top, left, bottom, right) in pixels, applied by openbox
        self.scale = scale
        # With atspi: whether the session's accessibility is on from the start (org.a11y.Status
        # IsEnabled); off, programs started now do not show their trees until it is turned on.
        self.accessibility_on = accessibility_on
        self.root = None
        self.env = None
        self.display = None
        self._procs = []
        self._servers = []

    # ---- life cycle -------------------------------------------------------------------------
    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        self.root = tempfile.mkdtemp(prefix="wimbler-desktop-")
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "runtime")
        dirs = {
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        }
        for path in dirs.values():
            os.makedirs(path, mode=0o700, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "AT_SPI", "WAYLAND", "DISPLAY", "GDK_"))}
        env.update(dirs)
        env["NO_AT_BRIDGE"] = "0" if self.atspi else "1"
        env["LANG"] = env.get("LANG", "C.UTF-8")
        if self.scale:
            env["GDK_SCALE"] = str(self.scale)
        self.env = env

        # Xvfb picks a free display itself and writes its number to the pipe.
        read_fd, write_fd = os.pipe()
        self._start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                     f"{self.width}x{self.height}x24", "-nolisten", "tcp", "+extension", "XTEST",
                     "+extension", "Composite", "-noreset"], pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise DesktopError("Xvfb did not report a display")
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise DesktopError("Xvfb exited before reporting a display")
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        env["DISPLAY"] = self.display

        # Private session bus.
        bus = self._start(["dbus-daemon", "--session", "--nofork", "--print-address=1", "--nopidfile"],
                          stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise DesktopError("dbus-daemon printed no address")
        env["DBUS_SESSION_BUS_ADDRESS"] = address

        if self.window_manager:
            self._start_openbox()
        if self.compositor:
            self._start(["xcompmgr", "-n"])
        if self.atspi:
            self._start_atspi()
        self._servers = list(self._procs)
        return self

    def servers(self):
        """The desktop's own processes still running (X server, bus, window manager, compositor, ...):
        pid -> command name."""
        return {p.pid: os.path.basename(p.args[0]) for p in self._servers if p.poll() is None}

    def stop(self):
        for proc in reversed(self._procs):
            self._end(proc)
            for stream in (proc.stdout, proc.stderr):
                if stream:
                    stream.close()
        self._procs.clear()
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    # ---- processes --------------------------------------------------------------------------
    def spawn(self, args, env=None, **kwargs):
        """Starts a process on this desktop; it is stopped with the desktop unless stopped before."""
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        return self._start(args, env=full_env, **kwargs)

    def run(self, args, env=None, timeout=30, **kwargs):
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        return subprocess.run(args, env=full_env, timeout=timeout, **kwargs)

    def _start(self, args, env=None, stdout=subprocess.DEVNULL, stderr=None, stdin=subprocess.DEVNULL,
               **kwargs):
        if stderr is None:
            stderr = subprocess.DEVNULL if not os.environ.get("WIMBLER_E2E_VERBOSE") else None
        proc = subprocess.Popen(args, env=env if env is not None else self.env, stdout=stdout,
                                stderr=stderr, stdin=stdin, start_new_session=True,
                                **kwargs)
        self._procs.append(proc)
        return proc

    @staticmethod
    def _end(proc, grace=3.0):
        if proc.poll() is not None:
            return proc.returncode
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            return proc.wait(grace)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            return proc.wait()

    def end(self, proc, grace=3.0):
        """Stops one process started here (SIGTERM, then SIGKILL) and returns its exit status."""
        code = self._end(proc, grace)
        if proc in self._procs:
            self._procs.remove(proc)
        return code

    # ---- pieces of the desktop --------------------------------------------------------------
    def _start_openbox(self):
        top, left, bottom, right = self.margins or (0, 0, 0, 0)
        config = os.path.join(self.root, "openbox-rc.xml")
        with open(config, "w") as f:
            f.write(f"""<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>{top}</top><bottom>{bottom}</bottom><left>{left}</left><right>{right}</right></margins>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>1</number></desktops>
</openbox_config>
""")
        self._start(["openbox", "--config-file", config])
        # The window manager is up once it has published the work area.
        wait_for(lambda: "_NET_WORKAREA(CARDINAL)" in self.xprop_root("_NET_WORKAREA"),
                 timeout=15, what="openbox to publish _NET_WORKAREA")

    def _start_atspi(self):
        launcher = ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"]
        if self.accessibility_on:
            launcher.append("--a11y=1")
        self._start(launcher)

        # Anything sent to org.a11y.Bus before our launcher owns the name makes D-Bus start a launcher
        # of its own (with accessibility off): ask the bus daemon, which starts nothing, first.
        def owned():
            out = self.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                           capture_output=True, text=True)
            return out.returncode == 0 and "true" in out.stdout

        wait_for(owned, timeout=15, what="the accessibility launcher to own its bus name")
        if self.accessibility_on:
            wait_for(self.accessibility_enabled, timeout=15, what="accessibility to read as on")

        def address():
            out = self.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                            "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                           capture_output=True, text=True)
            return out.stdout.strip() if out.returncode == 0 else ""

        self.env["AT_SPI_BUS_ADDRESS"] = wait_for(address, timeout=15, what="the accessibility bus")
        self._start(["/usr/libexec/at-spi2-registryd"])

    def accessibility_enabled(self):
        """The session's org.a11y.Status IsEnabled."""
        out = self.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                        "string:org.a11y.Status", "string:IsEnabled"], capture_output=True, text=True)
        return out.returncode == 0 and "true" in out.stdout

    # ---- looking at it ----------------------------------------------------------------------
    def xprop_root(self, prop):
        out = self.run(["xprop", "-root", prop], capture_output=True, text=True)
        return out.stdout

    def work_area(self):
        """(x, y, width, height) of the first desktop's work area, as the window manager sets it."""
        text = self.xprop_root("_NET_WORKAREA")
        values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
        return tuple(values[:4])

    def screenshot(self, path):
        self.run(["import", "-window", "root", path], check=True)
        return path

    def wait_for(self, predicate, timeout=10.0, interval=0.02, what="condition"):
        return wait_for(predicate, timeout, interval, what)
