"""The accessibility tree of one process as a screen reader meets it, read through AT-SPI.

Run as a script inside the desktop's session (its AT_SPI_BUS_ADDRESS), with /usr/bin/python3:
    atspi_tree.py PID|NAME
prints a JSON list of nodes in document order: role, name, text (the Text interface's content, cut to
200 characters), states and the extents on screen. Imported, it offers `read_tree(desktop, pid)` and
small finders over the list.
"""

import json
import sys

SCRIPT_STATES = ("showing", "visible", "focused", "checked", "focusable", "editable")


def _dump(who, focus=None, verb="focus"):
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    Atspi.set_timeout(2000, 2000)
    wanted = {name: getattr(Atspi.StateType, name.upper()) for name in SCRIPT_STATES}
    out = []

    def attempt(read, fallback):
        try:
            return read()
        except Exception:
            return fallback

    def extents(node):
        e = node.get_extents(Atspi.CoordType.SCREEN)
        return [e.x, e.y, e.width, e.height]

    def text_of(node):
        return Atspi.Text.get_text(node, 0, min(Atspi.Text.get_character_count(node), 200)) or ""

    focused = []

    def walk(node, depth):
        if node is None or depth > 80:
            return
        states = attempt(node.get_state_set, None)
        if focus and not focused and attempt(node.get_role_name, "") == focus[0] and \
                (attempt(node.get_name, "") or "").startswith(focus[1]) and \
                (len(focus[1]) == 0 or focus[2] == "prefix" or attempt(node.get_name, "") == focus[1]):
            if verb == "press":
                focused.append(attempt(lambda: Atspi.Action.do_action(node, 0), False))
            else:
                focused.append(attempt(lambda: Atspi.Component.grab_focus(node), False))
        out.append({"role": attempt(node.get_role_name, ""), "name": attempt(node.get_name, "") or "",
                    "text": attempt(lambda: text_of(node), ""), "depth": depth,
                    "states": [k for k, v in wanted.items() if states is not None and states.contains(v)],
                    "box": attempt(lambda: extents(node), [0, 0, 0, 0])})
        for i in range(attempt(node.get_child_count, 0)):
            walk(attempt(lambda: node.get_child_at_index(i), None), depth + 1)

    root = Atspi.get_desktop(0)
    for i in range(root.get_child_count()):
        app = root.get_child_at_index(i)
        try:
            if app is not None and (str(app.get_process_id()) == who or app.get_name() == who):
                walk(app, 0)
            elif "-v" in sys.argv:
                print("app", app.get_name(), app.get_process_id(), file=sys.stderr)
        except Exception:
            continue
    print(json.dumps({"focused": focused} if focus else out))


def read_tree(desktop, who):
    """The nodes of the application with that process id or that name."""
    out = desktop.run(["/usr/bin/python3", __file__, str(who)], capture_output=True, text=True, timeout=60)
    if out.returncode != 0 or not out.stdout.strip():
        return []
    return json.loads(out.stdout)


def grab_focus(desktop, who, role, name=None, prefix=None):
    """Gives the keyboard focus to the first node of that role and name (the page scrolls it into
    view); whether it took it."""
    args = [role, name if name is not None else prefix, "exact" if name is not None else "prefix"]
    out = desktop.run(["/usr/bin/python3", __file__, str(who), "--focus", *args], capture_output=True, text=True,
                      timeout=60)
    try:
        return json.loads(out.stdout)["focused"] == [True]
    except (ValueError, KeyError):
        return False


def press(desktop, who, role, name):
    """Presses the first node of that role and name through its first action, as a screen reader
    would; whether it was pressed."""
    out = desktop.run(["/usr/bin/python3", __file__, str(who), "--press", role, name, "exact"],
                      capture_output=True, text=True, timeout=60)
    try:
        return json.loads(out.stdout)["focused"] == [True]
    except (ValueError, KeyError):
        return False


def shown(node):
    return "showing" in node["states"] and node["box"][2] > 0 and node["box"][3] > 0


def find(nodes, role, name=None, prefix=None, anywhere=False):
    """The first shown node of that role whose name is `name` (or starts with `prefix`); with
    `anywhere`, also one scrolled out of view."""
    for n in nodes:
        if n["role"] != role or not (shown(n) or anywhere and "visible" in n["states"]):
            continue
        if name is not None and n["name"] != name:
            continue
        if prefix is not None and not n["name"].startswith(prefix):
            continue
        return n
    return None


def viewport(nodes):
    """The part of the page on screen, roughly: the window's frame below its title bar (the boxes of
    the web view's own panes move with the page)."""
    for n in nodes:
        if n["role"] == "frame":
            x, y, w, h = n["box"]
            return [x, y + 30, w, h - 30]
    return None


def texts(nodes, anywhere=False):
    """Every shown text (with `anywhere`, also those scrolled out of view): names and Text contents,
    without surrounding white space."""
    out = []
    for n in nodes:
        if not (shown(n) or anywhere and "visible" in n["states"]):
            continue
        for t in (n["name"].strip(), n["text"].strip()):
            if t and t != "\ufffc":
                out.append(t)
    return out


if __name__ == "__main__":
    # atspi_tree.py WHO [--focus|--press ROLE NAME exact|prefix]
    acting = len(sys.argv) > 5 and sys.argv[2] in ("--focus", "--press")
    _dump(sys.argv[1], sys.argv[3:6] if acting else None, sys.argv[2][2:] if acting else "focus")
