"""The program's settings and quit windows driven as a user with a screen reader meets them: the
accessibility tree WebKitGTK exposes (read through AT-SPI) tells where each control is, and real pointer
and key events (XTest, through xdotool) work it. Shared by the settings e2e test and the screenshots."""

import json
import os
import time

import atspi_tree
from dbus_menu import DbusMenu, find as menu_find

APP = "com.varneth.wimbler"


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


class Program:
    """One run of the real program on a desktop, with its data folder."""

    def __init__(self, d, settings=None, env=None):
        self.d = d
        self.folder = os.path.join(d.env["XDG_DATA_HOME"], APP)
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        self.log = os.path.join(self.folder, "wimbler.log")
        self.settings_path = os.path.join(self.folder, "settings.json")
        if settings is not None:
            with open(self.settings_path, "w") as f:
                json.dump(settings, f)
        self.proc = d.spawn([wimbler_path()], env={"WIMBLER_STATS_OFF": "1", **(env or {})})
        d.wait_for(lambda: "launch v=" in read(self.log), timeout=60, interval=0.1, what="the launch line")
        self.menu = DbusMenu(d.env["DBUS_SESSION_BUS_ADDRESS"])

    def stored(self):
        text = read(self.settings_path)
        return json.loads(text) if text else {}

    def messages(self):
        return [line.split(" | ", 1)[1] for line in read(self.log).splitlines() if " | " in line]

    def tray(self, label):
        owner = self.d.wait_for(self.menu.owner, timeout=20, interval=0.2, what="the tray menu on the bus")
        row = self.d.wait_for(lambda: menu_find(self.menu.layout(owner), label), timeout=10, interval=0.2,
                              what=f"the tray item {label}")
        self.menu.click(owner, row["dbus_id"])

    # ---- the accessibility tree, one window at a time ----------------------------------------
    def window(self, marker_role, marker_name):
        """The nodes of the window (frame) that holds a shown node of that role and name."""
        nodes = atspi_tree.read_tree(self.d, APP)
        frames, current = [], None
        for n in nodes:
            if n["depth"] == 1:
                current = []
                frames.append(current)
            if current is not None:
                current.append(n)
        for frame in frames:
            if atspi_tree.find(frame, marker_role, marker_name, anywhere=True):
                return frame
        return None

    def settings_window(self):
        return self.window("landmark", "Sections")

    def quit_window(self):
        return self.window("heading", "Quit password")

    def wait_node(self, which, role, name=None, prefix=None, timeout=20):
        def look():
            nodes = which()
            return atspi_tree.find(nodes, role, name, prefix) if nodes else None
        return self.d.wait_for(look, timeout=timeout, interval=0.25, what=f"{role} {name or prefix!r}")

    def wait_text(self, which, text, timeout=20):
        seen = []

        def look():
            seen[:] = atspi_tree.texts(which() or [], anywhere=True)
            return text in seen
        try:
            return self.d.wait_for(look, timeout=timeout, interval=0.25, what=f"the text {text!r}")
        except Exception as e:
            raise AssertionError(f"{e}; the window reads: {seen}") from None

    # ---- real input ---------------------------------------------------------------------------
    def click(self, node):
        x, y, w, h = node["box"]
        self.d.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)
        time.sleep(0.15)  # the click reaches the page through the web process

    def type(self, text):
        self.d.run(["xdotool", "type", "--delay", "15", text], check=True)

    def key(self, name):
        self.d.run(["xdotool", "key", name], check=True)

    def press(self, which, role, name=None, prefix=None):
        node = self.into_view(which, role, name, prefix)
        self.click(node)
        return node

    def into_view(self, which, role, name=None, prefix=None, timeout=20):
        """The node, brought into the window: a node out of view gets the keyboard focus through the
        accessibility service, and the page scrolls it in."""
        deadline = time.monotonic() + timeout
        while True:
            nodes = which() or []
            node = atspi_tree.find(nodes, role, name, prefix, anywhere=True)
            view = atspi_tree.viewport(nodes)
            if node and view:
                cy = node["box"][1] + node["box"][3] // 2
                if view[1] <= cy <= view[1] + view[3] and atspi_tree.shown(node):
                    return node
                atspi_tree.grab_focus(self.d, APP, role, name, prefix)
            if time.monotonic() > deadline:
                if os.environ.get("WIMBLER_SHOTS"):
                    self.d.screenshot(os.path.join(os.environ["WIMBLER_SHOTS"], "into_view.png"))
                raise AssertionError(f"{role} {name or prefix!r} not brought into the window: {node} in {view}")
            time.sleep(0.25)

    def fill(self, which, name, text, role="entry"):
        """Clicks the field of that accessible name and types into it."""
        self.press(which, role, name)
        self.d.wait_for(lambda: "focused" in (atspi_tree.find(which() or [], role, name, anywhere=True)
                                              or {"states": []})["states"],
                        timeout=10, interval=0.2, what=f"the field {name} to take the focus")
        self.type(text)
