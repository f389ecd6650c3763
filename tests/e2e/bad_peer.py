"""A misbehaving browser on the accessibility bus, for tests of the Site Guard beside it.

It joins the desktop's accessibility bus (AT_SPI_BUS_ADDRESS) as an application with one browser
window ("Chromium" toolkit, a tab strip, tabs with close buttons, an address bar) and then
misbehaves by mode:

  slow    answers a share of the calls (default: every one) only after --delay seconds, far beyond
          any client's time-out
  lies    the tab list changes between calls, some tabs have no name or are gone when asked,
          several claim to be selected, ancestors loop, the strip now and then claims to lie in a
          web page, the address bar holds a huge text, and it counts more windows than it has
  huge    a tab strip of --tabs tabs whose object paths are new at every search
  vanish  exits while a call of its search is in flight (no answer), and comes back as a new
          process a moment later (--respawn)
  flat    answers everything at once and truthfully, but its window reports no extent (0 x 0 at
          the origin), as a frame does before it is laid out
  plain   behaves (for the --peer cases)

Asked for its own address (GetApplicationBusAddress), it answers by --peer:

  none      "" (it serves no direct connections)
  serve     a socket of its own where it serves the same objects as on the bus
  close     that, and closes each client's direct connection in the middle of a call (the
            --close-after'th call on that connection, unanswered)
  mute      that, but never answers a call made on a direct connection
  hiccup    that, but answers the --hiccup-after'th listing of its windows (GetChildren of its root) on
            each direct connection only after half a second (busy for a moment, as browsers are now
            and then), every other call at once
  busy      that, but at the --hiccup-after'th listing of its windows on each direct connection it is
            busy for --busy-for seconds (over two polls of a client): every call that comes in then,
            over the bus as well, is answered only half a second later
  deaf      a socket that takes connections and never says a word (not even the handshake)
  foreign   an abstract socket served by another user (--foreign-uid; this script runs as root): it
            writes down each connection, its client's pid and how many bytes the client sent
            before it closed ({"call": "foreign connection", "client", "bytes", "server_uid"})
  unixexec  an address that names a command ("unixexec:"): a client that runs it creates --marker
  tcp       a TCP address on the loopback

The process image decides whether a guard takes it for a browser: run this script with a copy of
the Python interpreter named like a browser (see `browser_interpreter`), not through a symlink
(/proc/PID/exe names the link's target).

Its actions (a tab's close button) answer by --press: success without doing anything (done), FALSE,
an error, success a second late (late), on a direct connection nothing, as it closes it (cut), or
success, after which it ends (quit: a browser whose last window closed).

Every search of its window (Collection.GetMatches) and every action is written as one JSON line
to --log: {"t": monotonic seconds, "pid", "mode", "peer", "via" ("bus" or "peer"), "call", "roles",
"path"}, on a direct connection also "client" (the caller's pid); the clock is the system's
monotonic clock, the same in every process ("wall": the same moment in seconds since 1970).

    bad_peer.py --mode lies --log /tmp/peer.jsonl --title "Peer page"
"""

import argparse
import json
import os
import random
import shutil
import signal
import socket
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402  (constants only: this side never calls libatspi)

ROOT = "/org/a11y/atspi/accessible/root"
NULL = "/org/a11y/atspi/null"
BASE = "/org/a11y/atspi/accessible/"

R = Atspi.Role
S = Atspi.StateType

IFACES = """
<node>
  <interface name="org.a11y.atspi.Accessible">
    <property name="Name" type="s" access="read"/>
    <property name="Description" type="s" access="read"/>
    <property name="Parent" type="(so)" access="read"/>
    <property name="ChildCount" type="i" access="read"/>
    <property name="Locale" type="s" access="read"/>
    <property name="AccessibleId" type="s" access="read"/>
    <method name="GetChildAtIndex"><arg direction="in" type="i"/><arg direction="out" type="(so)"/></method>
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetIndexInParent"><arg direction="out" type="i"/></method>
    <method name="GetRelationSet"><arg direction="out" type="a(ua(so))"/></method>
    <method name="GetRole"><arg direction="out" type="u"/></method>
    <method name="GetRoleName"><arg direction="out" type="s"/></method>
    <method name="GetLocalizedRoleName"><arg direction="out" type="s"/></method>
    <method name="GetState"><arg direction="out" type="au"/></method>
    <method name="GetAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetApplication"><arg direction="out" type="(so)"/></method>
    <method name="GetInterfaces"><arg direction="out" type="as"/></method>
  </interface>
  <interface name="org.a11y.atspi.Application">
    <property name="ToolkitName" type="s" access="read"/>
    <property name="Version" type="s" access="read"/>
    <property name="ToolkitVersion" type="s" access="read"/>
    <property name="AtspiVersion" type="s" access="read"/>
    <property name="InterfaceVersion" type="u" access="read"/>
    <property name="Id" type="i" access="readwrite"/>
    <method name="GetLocale"><arg direction="in" type="u"/><arg direction="out" type="s"/></method>
    <method name="GetApplicationBusAddress"><arg direction="out" type="s"/></method>
  </interface>
  <interface name="org.a11y.atspi.Collection">
    <method name="GetMatches">
      <arg direction="in" type="(aiia{ss}iaiiasib)"/><arg direction="in" type="u"/>
      <arg direction="in" type="i"/><arg direction="in" type="b"/><arg direction="out" type="a(so)"/>
    </method>
  </interface>
  <interface name="org.a11y.atspi.Action">
    <property name="NActions" type="i" access="read"/>
    <method name="GetName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetActions"><arg direction="out" type="a(sss)"/></method>
    <method name="DoAction"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
  </interface>
  <interface name="org.a11y.atspi.Component">
    <method name="GetExtents"><arg direction="in" type="u"/><arg direction="out" type="(iiii)"/></method>
    <method name="GrabFocus"><arg direction="out" type="b"/></method>
  </interface>
  <interface name="org.a11y.atspi.Text">
    <property name="CharacterCount" type="i" access="read"/>
    <property name="CaretOffset" type="i" access="read"/>
    <method name="GetText"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  </interface>
  <interface name="org.a11y.atspi.Cache">
    <method name="GetItems"><arg direction="out" type="a((so)(so)(so)iiassusau)"/></method>
  </interface>
</node>
"""
INFO = Gio.DBusNodeInfo.new_for_xml(IFACES)
IFACE = {i.name: i for i in INFO.interfaces}
ACC = "org.a11y.atspi.Accessible"


def browser_interpreter(folder, name="chromium"):
    """A copy of this Python interpreter named `name` in folder (its image name is then `name`)."""
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        shutil.copy2(os.path.realpath(sys.executable), path)
    return path


def states_of(*names):
    bits = 0
    for n in names:
        bits |= 1 << int(getattr(S, n))
    return [bits & 0xFFFFFFFF, bits >> 32]


class Node:
    def __init__(self, path, role, name="", parent=None, states=("ENABLED", "VISIBLE", "SHOWING"), text=None,
                 ifaces=(ACC,)):
        self.path, self.role, self.name, self.parent = path, int(role), name, parent
        self.children = []
        self.states = list(states)
        self.text = text
        self.ifaces = list(ifaces)
        if parent is not None:
            parent.children.append(self)


class Peer:
    def __init__(self, args):
        self.client = None  # the pid behind the direct connection of the call being answered
        self.listings = {}  # GetChildren of the root, by direct connection
        self.args = args
        self.rng = random.Random(args.seed * 7919 + os.getpid())
        self.log = open(args.log, "a", buffering=1) if args.log else None
        self.loop = GLib.MainLoop()
        self.bus = Gio.DBusConnection.new_for_address_sync(
            os.environ["AT_SPI_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.name = self.bus.get_unique_name()
        self.conns = [self.bus]  # the bus and every direct connection, each serving the objects
        self.nodes = {}
        self.calls = 0
        self.peer_calls = {}  # by direct connection
        self.unanswered = []  # mute: invocations kept, never answered
        self.busy_until = 0.0  # busy: calls until then are answered late
        self.generation = 0  # huge mode: paths are new at every search
        self.via = "bus"
        self.build()
        self.address = self.serve_peers()

    # ---- direct connections ---------------------------------------------------------------------
    def serve_peers(self):
        kind = self.args.peer
        if kind == "unixexec":
            marker = self.args.marker or os.path.join(tempfile.gettempdir(), "bad-peer-unixexec-ran")
            return "unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20" + marker.replace(" ", "%20")
        if kind == "tcp":
            return "tcp:host=127.0.0.1,port=1"
        if kind == "none":
            return ""
        if kind == "foreign":
            return self.serve_foreign()
        folder = tempfile.mkdtemp(prefix="bad-peer-", dir=os.environ.get("XDG_RUNTIME_DIR") or None)
        path = os.path.join(folder, "socket")
        if kind == "deaf":
            self.deaf = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.deaf.bind(path)
            self.deaf.listen(16)  # connections wait in the backlog, never taken up
            return "unix:path=" + path
        self.server = Gio.DBusServer.new_sync("unix:path=" + path, Gio.DBusServerFlags.NONE,
                                              Gio.dbus_generate_guid(), None, None)
        self.server.connect("new-connection", self.on_peer)
        self.server.start()
        return self.server.get_client_address()

    def serve_foreign(self):
        """A child process that drops to another user serves an abstract socket (any process may
        take an abstract name: no file's owner or mode stands in the way)."""
        name = "wimbler-bad-peer-%d-%d" % (os.getpid(), self.rng.randrange(1 << 30))
        ready_r, ready_w = os.pipe()
        if os.fork() == 0:
            os.close(ready_r)
            os.setgroups([])
            os.setgid(self.args.foreign_uid)
            os.setuid(self.args.foreign_uid)
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind("\0" + name)  # its credentials are the listener's from here on
            listener.listen(16)
            os.write(ready_w, b"1")
            os.close(ready_w)
            self.serve_foreign_connections(listener)
            os._exit(0)
        os.close(ready_w)
        os.read(ready_r, 1)
        os.close(ready_r)
        return "unix:abstract=" + name

    def serve_foreign_connections(self, listener):
        import struct
        import threading

        def take(conn):
            creds = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
            client, _uid, _gid = struct.unpack("3i", creds)
            conn.settimeout(5)
            got = 0
            try:
                while True:
                    data = conn.recv(4096)
                    if not data:
                        break
                    got += len(data)
            except OSError:
                pass
            conn.close()
            self.via = "socket"
            self.note("foreign connection", ROOT, client=client, bytes=got, server_uid=os.getuid())

        while True:
            conn, _ = listener.accept()
            threading.Thread(target=take, args=(conn,), daemon=True).start()

    def on_peer(self, _server, conn):
        self.conns.append(conn)
        for node in list(self.nodes.values()):
            node.ids += self.register(conn, node)
        self.via = "peer"
        credentials = conn.get_peer_credentials()
        self.client = credentials.get_unix_pid() if credentials is not None else None
        self.note("peer connection", ROOT)
        return True

    # ---- the tree ---------------------------------------------------------------------------
    def register(self, conn, node):
        # Like the browsers' bridges, every object answers for its application.
        ifaces = set(node.ifaces) | {ACC, "org.a11y.atspi.Application"}
        return [(conn, conn.register_object(node.path, IFACE[i], self.on_call, None, None)) for i in ifaces]

    def add(self, node):
        self.nodes[node.path] = node
        node.ids = []
        for conn in self.conns:
            node.ids += self.register(conn, node)
        return node

    def drop(self, node):
        for conn, i in node.ids:
            if not conn.is_closed():
                conn.unregister_object(i)
        self.nodes.pop(node.path, None)

    def build(self):
        a = self.args
        self.root = self.add(Node(ROOT, R.APPLICATION, "bad peer " + a.mode, states=()))
        self.frame = self.add(Node(BASE + "1", R.FRAME, a.title + " - Chromium", self.root,
                                   states=("ENABLED", "VISIBLE", "SHOWING", "ACTIVE"),
                                   ifaces=(ACC, "org.a11y.atspi.Collection", "org.a11y.atspi.Component")))
        panel = self.add(Node(BASE + "2", R.PANEL, "", self.frame))
        self.strip = self.add(Node(BASE + "3", R.PAGE_TAB_LIST, "", panel))
        self.entry = self.add(Node(BASE + "4", R.ENTRY, "Address and search bar", panel,
                                   text="https://docs.example.net/peer",
                                   ifaces=(ACC, "org.a11y.atspi.Text", "org.a11y.atspi.Component")))
        self.tabs = []
        count = a.tabs if a.mode != "huge" else 0
        for i in range(count):
            self.tabs.append(self.add_tab(i, f"{a.title} {i + 1}", selected=(i == 0)))
        # lies: a tab that is listed but never registered (gone when asked about)
        self.ghost = BASE + "999"
        cache = "/org/a11y/atspi/cache"
        self.bus.register_object(cache, IFACE["org.a11y.atspi.Cache"], self.on_call, None, None)

    def add_tab(self, i, name, selected=False, path=None):
        states = ["ENABLED", "VISIBLE", "SHOWING", "SELECTABLE"] + (["SELECTED"] if selected else [])
        tab = self.add(Node(path or f"{BASE}{100 + 2 * i}", R.PAGE_TAB, name, self.strip, states=states,
                            ifaces=(ACC, "org.a11y.atspi.Action", "org.a11y.atspi.Component",
                                    "org.a11y.atspi.Collection")))
        self.add(Node(tab.path + "0", R.PUSH_BUTTON, "Close", tab,
                      ifaces=(ACC, "org.a11y.atspi.Action", "org.a11y.atspi.Component")))
        return tab

    def ref(self, node):
        return (self.name, node.path) if node is not None else ("", NULL)

    def descendants(self, node):
        for c in node.children:
            yield c
            yield from self.descendants(c)

    # ---- answers ----------------------------------------------------------------------------
    def on_call(self, conn, sender, path, iface, method, params, invocation):
        self.calls += 1
        mode = self.args.mode
        self.via = "bus" if conn is self.bus else "peer"
        self.client = None
        if self.via == "peer":  # the process at the other end of a direct connection
            credentials = conn.get_peer_credentials()
            self.client = credentials.get_unix_pid() if credentials is not None else None
        late = False
        if self.args.trace:
            print("call", self.via, sender, path, iface, method, params, file=sys.stderr, flush=True)
        if self.args.log_calls:
            self.note("call", path, method=method)
        if self.via == "peer":
            self.peer_calls[conn] = self.peer_calls.get(conn, 0) + 1
            if self.args.peer == "mute":
                self.unanswered.append(invocation)
                self.note("unanswered", path, method=method)
                return
            if method == "GetChildren" and path == ROOT:
                self.listings[conn] = self.listings.get(conn, 0) + 1
            if self.args.peer == "hiccup" and method == "GetChildren" and path == ROOT and \
                    self.listings[conn] == self.args.hiccup_after:
                self.note("late", path, method=method)
                late = True
            if self.args.peer == "busy" and method == "GetChildren" and path == ROOT and \
                    self.listings[conn] == self.args.hiccup_after:
                self.note("busy", path, method=method, seconds=self.args.busy_for)
                self.busy_until = time.monotonic() + self.args.busy_for
            if self.args.peer == "close" and self.peer_calls[conn] == self.args.close_after:
                self.note("closing", path, method=method)
                conn.close(None, None, None)  # this call stays unanswered
                return
        if method == "DoAction" and self.args.press in ("late", "cut"):
            self.note("DoAction", path, press=self.args.press)
            if self.args.press == "cut" and self.via == "peer":
                conn.close(None, None, None)  # the press stays unanswered
            elif self.args.press == "late":
                GLib.timeout_add(1000, self.reply, invocation, GLib.Variant("(b)", (True,)))
            return
        if method == "GetMatches" and mode == "vanish" and self.calls >= self.args.vanish_after:
            self.note("vanish", path, params)
            os._exit(0)  # mid-call: the caller's request is never answered
        try:
            answer = self.answer(path, iface, method, params)
        except KeyError:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownObject", "no such object: " + path)
            return
        slow = mode == "slow" and self.rng.random() < self.args.slow_share
        if time.monotonic() < self.busy_until:
            self.note("late", path, method=method)
            late = True
        if late:
            GLib.timeout_add(500, self.reply, invocation, answer)
        elif slow:
            GLib.timeout_add(int(self.args.delay * 1000), self.reply, invocation, answer)
        else:
            self.reply(invocation, answer)

    @staticmethod
    def reply(invocation, answer):
        if isinstance(answer, Exception):
            invocation.return_dbus_error("org.a11y.atspi.Error.Failed", str(answer))
        else:
            invocation.return_value(answer)
        return False

    def note(self, call, path, params=None, **extra):
        if not self.log:
            return
        line = {"t": time.monotonic(), "wall": time.time(), "pid": os.getpid(), "mode": self.args.mode, "peer": self.args.peer,
                "via": self.via, "call": call, "path": path}
        if self.via == "peer" and self.client is not None:
            line["client"] = self.client
        line.update(extra)
        self.log.write(json.dumps(line) + "\n")

    def answer(self, path, iface, method, params):
        mode = self.args.mode
        if iface == "org.freedesktop.DBus.Properties":
            if method == "Set":
                return GLib.Variant("()", ())
            return self.property(path, params.unpack()[0], params.unpack()[1])
        if method == "GetItems":
            return GLib.Variant("(a((so)(so)(so)iiassusau))", ([],))
        if method == "GetApplicationBusAddress":
            self.note("GetApplicationBusAddress", path)
            return GLib.Variant("(s)", (self.address if self.via == "bus" else "",))
        node = self.node(path)
        if method == "GetMatches":
            rule, _sort, count, _traverse = params.unpack()
            roles = [r for r in range(128) if len(rule[4]) > r // 32 and rule[4][r // 32] & (1 << (r % 32))]
            found = self.matches(node, roles)
            if count > 0:
                found = found[:count]
            self.note("GetMatches", path, roles=roles, found=len(found))
            return GLib.Variant("(a(so))", ([self.ref(n) if isinstance(n, Node) else n for n in found],))
        if method == "GetChildAtIndex":
            (i,) = params.unpack()
            if 0 <= i < len(node.children):
                return GLib.Variant("((so))", (self.ref(node.children[i]),))
            return Exception("no child at %d" % i)
        if method == "GetChildren":
            return GLib.Variant("(a(so))", ([self.ref(c) for c in node.children],))
        if method == "GetIndexInParent":
            return GLib.Variant("(i)", (node.parent.children.index(node) if node.parent else -1,))
        if method == "GetRole":
            role = node.role
            if mode == "lies" and node.role == R.PANEL and self.rng.random() < 0.2:
                role = int(R.DOCUMENT_WEB)  # now and then the tab strip claims to lie inside a page
            return GLib.Variant("(u)", (role,))
        if method in ("GetRoleName", "GetLocalizedRoleName"):
            return GLib.Variant("(s)", (Atspi.role_get_name(node.role) or "",))
        if method == "GetState":
            states = list(node.states)
            if mode == "lies" and node.role == R.PAGE_TAB and self.rng.random() < 0.5:
                states.append("SELECTED")  # several tabs selected at once
            return GLib.Variant("(au)", (states_of(*states),))
        if method == "GetAttributes":
            return GLib.Variant("(a{ss})", ({"toolkit": "Chromium"},))
        if method == "GetApplication":
            return GLib.Variant("((so))", (self.ref(self.root),))
        if method == "GetInterfaces":
            return GLib.Variant("(as)", (sorted(set(node.ifaces) | {ACC}),))
        if method == "GetRelationSet":
            return GLib.Variant("(a(ua(so)))", ([],))
        if method == "GetExtents":
            if mode == "flat" and node is self.frame:
                return GLib.Variant("((iiii))", ((0, 0, 0, 0),))
            return GLib.Variant("((iiii))", ((1300, 10 + 20 * (len(node.path) % 7), 120, 30),))
        if method == "GrabFocus":
            return GLib.Variant("(b)", (True,))
        if method == "GetText":
            return GLib.Variant("(s)", (self.text_of(node),))
        if method == "GetName":
            return GLib.Variant("(s)", ("press",))
        if method == "GetActions":
            return GLib.Variant("(a(sss))", ([("press", "", "")],))
        if method == "DoAction":
            self.note("DoAction", path, name=node.name)
            if self.args.press == "error":
                return Exception("the action failed")
            if self.args.press == "quit":  # the last window closed: the browser ends
                GLib.timeout_add(100, lambda: os._exit(0))
            return GLib.Variant("(b)", (self.args.press != "false",))  # success (or not), and nothing done
        if method == "GetLocale":
            return GLib.Variant("(s)", ("C",))
        return Exception("not supported: " + method)

    def node(self, path):
        return self.nodes[path]

    def text_of(self, node):
        text = node.text or ""
        if self.args.mode == "lies" and node is self.entry and self.rng.random() < 0.3:
            return "docs.example.net/" + "x" * (4 << 20)  # a 4 MB address
        return text

    def property(self, path, iface, prop):
        mode = self.args.mode
        if iface == "org.a11y.atspi.Application":
            values = {"ToolkitName": "Chromium", "Version": "156", "ToolkitVersion": "156", "AtspiVersion": "2.1",
                      "InterfaceVersion": GLib.Variant("u", 1), "Id": GLib.Variant("i", 1)}
            value = values.get(prop, "")
            return GLib.Variant("(v)", (value if isinstance(value, GLib.Variant) else GLib.Variant("s", value),))
        node = self.node(path)
        if prop == "Name":
            name = node.name
            if mode == "lies" and node.role == R.PAGE_TAB:
                roll = self.rng.random()
                if roll < 0.2:
                    return Exception("name unavailable")
                if roll < 0.4:
                    name = ""
                elif roll < 0.6:
                    name = self.rng.choice(["Docs", "Peer page", "Plain page", "\ufffd\u202e broken"])
            return GLib.Variant("(v)", (GLib.Variant("s", name),))
        if prop == "Parent":
            parent = node.parent
            if mode == "lies" and node.role == R.PAGE_TAB and self.rng.random() < 0.3:
                parent = node  # its own parent
            elif mode == "lies" and node.role == R.PAGE_TAB_LIST and self.rng.random() < 0.3:
                parent = self.tabs[0] if self.tabs else node  # a loop through a tab
            return GLib.Variant("(v)", (GLib.Variant("(so)", self.ref(parent) if parent else ("", NULL)),))
        if prop == "ChildCount":
            count = len(node.children)
            if mode == "lies" and node is self.root:
                count = 3  # two windows more than it has
            return GLib.Variant("(v)", (GLib.Variant("i", count),))
        if prop == "CharacterCount":
            return GLib.Variant("(v)", (GLib.Variant("i", len(node.text or "")),))
        if prop == "NActions":
            return GLib.Variant("(v)", (GLib.Variant("i", 1),))
        if prop in ("Description", "Locale", "AccessibleId"):
            return GLib.Variant("(v)", (GLib.Variant("s", ""),))
        if prop == "CaretOffset":
            return GLib.Variant("(v)", (GLib.Variant("i", 0),))
        return Exception("no property " + prop)

    def matches(self, node, roles):
        mode = self.args.mode
        if mode == "huge" and int(R.PAGE_TAB) in roles and node is self.frame:
            return self.huge_tabs()
        found = [d for d in self.descendants(node) if d.role in roles]
        if mode == "lies" and int(R.PAGE_TAB) in roles:
            found = [t for t in found if self.rng.random() < 0.7]  # the list changes between calls
            self.rng.shuffle(found)
            if self.rng.random() < 0.5:
                found.append((self.name, self.ghost))  # a tab that is gone when asked about
            if self.rng.random() < 0.3 and found:
                found.append(found[0])  # the same tab twice
        return found

    def huge_tabs(self):
        # Fresh paths at every search; the generation before the last one is dropped (a search
        # still being read keeps its tabs).
        self.generation += 1
        self.generations = getattr(self, "generations", [])
        while len(self.generations) > 1:
            for tab in self.generations.pop(0):
                self.drop(tab)
        self.strip.children = []
        tabs = []
        for i in range(self.args.tabs):
            tabs.append(self.add(Node(f"{BASE}g{self.generation}_{i}", R.PAGE_TAB, f"{self.args.title} {i + 1}",
                                      self.strip, states=["ENABLED", "VISIBLE", "SHOWING", "SELECTABLE"] +
                                      (["SELECTED"] if i == 0 else []), ifaces=(ACC, "org.a11y.atspi.Action"))))
        self.generations.append(tabs)
        return tabs

    # ---- life -------------------------------------------------------------------------------
    def embed(self):
        reply = self.bus.call_sync("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
                                   GLib.Variant("((so))", ((self.name, ROOT),)), GLib.VariantType("((so))"),
                                   Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()

    def run(self):
        self.embed()
        self.note("ready", ROOT, name=self.name, title=self.args.title)
        print(json.dumps({"ready": self.name, "pid": os.getpid()}), flush=True)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, self.loop.quit)
        self.loop.run()


def supervise(args):
    """Runs peers one after another: each one that vanishes is replaced after --respawn seconds."""
    children = []

    def stop(*_):
        for pid in children:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    while True:
        pid = os.fork()
        if pid == 0:
            signal.signal(signal.SIGTERM, signal.SIG_DFL)
            Peer(args).run()
            os._exit(0)
        children[:] = [pid]
        os.waitpid(pid, 0)
        time.sleep(args.respawn)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["slow", "lies", "huge", "vanish", "flat", "plain"], required=True)
    p.add_argument("--peer", choices=["none", "serve", "close", "mute", "hiccup", "busy", "deaf", "foreign", "unixexec",
                                                   "tcp"], default="none",
                   help="what it answers when asked for its own address")
    p.add_argument("--press", choices=["done", "false", "error", "late", "cut", "quit"], default="done",
                   help="what an action answers: success (and nothing done), FALSE, an error, success a second "
                        "late, (on a direct connection) nothing as the connection closes, or success, and then "
                        "the peer ends")
    p.add_argument("--close-after", type=int, default=1, help="close: calls on each direct connection before")
    p.add_argument("--hiccup-after", type=int, default=5, help="hiccup, busy: listings of its windows before the late one")
    p.add_argument("--busy-for", type=float, default=6.0, help="busy: seconds it stays busy")
    p.add_argument("--foreign-uid", type=int, default=65534, help="foreign: the user serving the socket")
    p.add_argument("--marker", help="unixexec: the file its command would create")
    p.add_argument("--log-calls", action="store_true", help="every call as a line in --log")
    p.add_argument("--log")
    p.add_argument("--title", default="Peer page")
    p.add_argument("--tabs", type=int, default=4)
    p.add_argument("--delay", type=float, default=2.0, help="slow: seconds before an answer")
    p.add_argument("--slow-share", type=float, default=1.0, help="slow: share of the calls answered late")
    p.add_argument("--vanish-after", type=int, default=1, help="vanish: calls before the search it leaves in")
    p.add_argument("--respawn", type=float, default=0, help="vanish: come back after this many seconds")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--trace", action="store_true", help="every call on standard error")
    args = p.parse_args()
    if args.respawn > 0:
        supervise(args)
    else:
        Peer(args).run()


if __name__ == "__main__":
    main()
