"""What the sleeping pet costs: the real program with the dog asleep on a composited virtual desktop,
measured for 30 s (CPU as a share of one core from utime+stime, PSS from smaps_rollup, summed over the
main process and every child of it: WebKit's web and network processes), once soon after it fell asleep,
once asleep with a reminder's card up (it rang, the dog barked and lay down again with the card over
it), once after the sleeping dog was dragged along the screen by the pointer (press, moves, release;
measured from 5 s after the drop), and once after its page has rested (its web process given back, as
after 10 minutes asleep; here told to rest after 5 s with WIMBLER_PAGE_REST_S), and beside them, in
the same rounds (3, interleaved, the order turned each round), the pet page as it was before the
program drew the sleeping pet itself, at the same size in Chromium, served on loopback with the page
tests' stub bridge. Beside each run, the CPU the desktop's X server and compositor spent meanwhile
(drawing what the program sent them; not counted as the program's).

    /usr/bin/python3 bench/pet_sleep.py [path/to/wimbler [path/to/reference-wimbler]] [rounds]

A reference build (e.g. one built from an earlier commit) runs the same four ways in the same rounds.
"""

import http.server
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop import Desktop  # noqa: E402
from x_window import XWindows  # noqa: E402

SETTLE_S = 5.0
MEASURE_S = 30.0
SAMPLE_S = 1.0
TICK = os.sysconf("SC_CLK_TCK")
# The window the program gives the dog at size 0.5 on a 1920 x 1040 work area.
GEOMETRY = {"width": 931, "dog_height": 520, "headroom": 210, "sky": 115, "factor": 0.5}
WINDOW = (0, 195, 931, 845)  # x, y, width, height
GOAL_CPU = 3.0  # % of one core
GOAL_PSS_MB = 250.0
GOAL_REST_PSS_MB = 150.0  # after a long sleep, the page at rest
GOAL_RATIO = 0.1
GOAL_DRAG_RATIO = 1.2  # after a drag, at most this times the cost asleep in the same round
# Where the dog is pressed for the drag: inside its sleep box, in the clip's share of the window.
DRAG_AT = (0.52, 0.7)
DRAG_BY = 240  # pixels to the right, in steps of
DRAG_STEP = 12
AFTER_DROP_S = 5.0
ROUNDS = 3
# The last commit whose pet page played the sleep loop itself: Chromium's reference page.
REFERENCE_COMMIT = "5638b6c"
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--no-first-run",
                  # the program's web view plays the page's sounds without a gesture; so does this
                  "--autoplay-policy=no-user-gesture-required"]


# ---- processes ---------------------------------------------------------------------------------
def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def stat_of(pid):
    """(comm, ppid, session, utime+stime ticks) of a process, or None once it is gone."""
    text = read(f"/proc/{pid}/stat")
    if not text:
        return None
    comm = text[text.index("(") + 1:text.rindex(")")]
    rest = text[text.rindex(")") + 2:].split()
    # rest[0] is the state (field 3); ppid is field 4, session 6, utime 14, stime 15
    return comm, int(rest[1]), int(rest[3]), int(rest[11]) + int(rest[12])


def tree(leader):
    """Every live process of the tree started as `leader` (its own session): pid -> stat."""
    stats = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = stat_of(int(name))
            if s:
                stats[int(name)] = s
    members = {pid for pid, s in stats.items() if s[2] == leader or pid == leader}
    grew = True
    while grew:  # children that left the session are still found by their parents
        more = {pid for pid, s in stats.items() if s[1] in members and pid not in members}
        members |= more
        grew = bool(more)
    return {pid: stats[pid] for pid in members}


def pss_kb(pid):
    for line in read(f"/proc/{pid}/smaps_rollup").splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0


def label(pid, comm):
    """A short name for a process: its command and, for Chromium's children, their --type."""
    # Chromium rewrites its children's command lines into one string with spaces
    args = read(f"/proc/{pid}/cmdline").replace("\0", " ").split()
    kind = next((a.split("=", 1)[1] for a in args if a.startswith("--type=")), "")
    if kind == "utility":
        kind += next((" " + a.split("=", 1)[1] for a in args if a.startswith("--utility-sub-type=")), "")
    return f"{comm} ({kind})" if kind else comm


def threads(pids):
    """(pid, tid) -> (thread name, utime+stime ticks) of every thread of the processes."""
    out = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            s = stat_of(f"{pid}/task/{tid}")
            if s:
                out[(pid, int(tid))] = (s[0], s[3])
    return out


def measure(leader, servers=None):
    """CPU (% of one core) and mean PSS (MB) of the tree over MEASURE_S, with a per-process split; and
    the CPU of the desktop's own `servers` (pid -> name) over the same time, which draw what the tree
    sends them."""
    servers = servers or {}
    servers_first = {pid: (stat_of(pid) or (0, 0, 0, 0))[3] for pid in servers}
    first = tree(leader)
    first_threads = threads(first)
    t0 = time.monotonic()
    pss_sums, pss_last, last = [], {}, first
    while True:
        now = tree(leader)
        pss = {pid: pss_kb(pid) for pid in now}
        pss_sums.append(sum(pss.values()))
        pss_last.update(pss)
        last = now
        if time.monotonic() - t0 >= MEASURE_S:
            break
        time.sleep(SAMPLE_S)
    last_threads = threads(last)
    servers_last = {pid: (stat_of(pid) or (0, 0, 0, servers_first[pid]))[3] for pid in servers}
    elapsed = time.monotonic() - t0
    busy = sorted(((100.0 * (ticks - first_threads.get(key, (name, 0))[1]) / TICK / elapsed, name, key[0])
                   for key, (name, ticks) in last_threads.items()), reverse=True)[:6]
    rows = []
    for pid, (comm, _, _, ticks) in last.items():
        # a process started within the window counts from zero; one that ended in it is missed
        base = first[pid][3] if pid in first else 0
        rows.append((label(pid, comm), pid, 100.0 * (ticks - base) / TICK / elapsed, pss_last.get(pid, 0) / 1024))
    rows.sort(key=lambda r: -r[2])
    desktop = {name: 100.0 * (servers_last[pid] - servers_first[pid]) / TICK / elapsed for pid, name in servers.items()}
    return {"cpu": sum(r[2] for r in rows), "pss": sum(pss_sums) / len(pss_sums) / 1024, "rows": rows,
            "threads": busy, "seconds": elapsed, "gone": len(set(first) - set(last)), "desktop": desktop}


# ---- the page in Chromium ----------------------------------------------------------------------
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".mjs": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".webm": "video/webm",
         ".wav": "audio/wav", ".bin": "application/octet-stream", ".png": "image/png", ".svg": "image/svg+xml"}


def stub_script():
    """The page tests' stub bridge as a classic script run before the page's modules: it answers
    dog_ready as the program would, sends "start" if the page has not started by itself, and reports
    the sleep to the server."""
    with open(os.path.join(ROOT, "tests", "pages", "lib", "stub.mjs"), encoding="utf-8") as f:
        source = f.read().replace("export function installStub", "function installStub", 1)
    reply = {"phase": "off", "wanted": True, "pick_pet": False, "pet": "dog", "geometry": GEOMETRY}
    return source + f"""
installStub({{ reply: {json.dumps(reply)} }});
(() => {{
  const invoke = window.native.invoke;
  window.native.invoke = (cmd, args) => {{
    const out = invoke(cmd, args);
    if (cmd === 'phase_changed' && args && args.phase === 'sleep') fetch('/__bench/asleep').catch(() => {{}});
    if (cmd === 'phase_changed' && args && args.phase === 'intro') fetch('/__bench/intro').catch(() => {{}});
    if (cmd === 'write_log' && args && args.line === 'dog.html ready' && window.__stub.phases().length === 0)
      window.__stub.emit('wb', {{ type: 'start' }});
    return out;
  }};
}})();
"""


class PageServer:
    """ui/ on loopback with byte ranges; dog.html gets the stub script ahead of its modules."""

    def __init__(self, ui_root=None):
        self.asleep = threading.Event()
        self.intro = threading.Event()
        self.intro_at = None
        ui = os.path.realpath(ui_root or os.path.join(ROOT, "ui"))
        stub = stub_script().encode()
        with open(os.path.join(ui, "dog.html"), encoding="utf-8") as f:
            page = f.read().replace("<head>", '<head>\n<script src="/__bench/stub.js"></script>', 1).encode()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_HEAD(self):
                self.do_GET(head=True)

            def do_GET(self, head=False):
                rel = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
                body, kind = None, TYPES.get(os.path.splitext(rel)[1], "application/octet-stream")
                if rel == "__bench/asleep":
                    owner.asleep.set()
                    body = b""
                elif rel == "__bench/intro":
                    if not owner.intro.is_set():
                        owner.intro_at = time.time()
                        owner.intro.set()
                    body = b""
                elif rel == "__bench/stub.js":
                    body, kind = stub, TYPES[".js"]
                elif rel == "dog.html":
                    body = page
                else:
                    file = os.path.realpath(os.path.join(ui, rel))
                    if file.startswith(ui + os.sep) and os.path.isfile(file):
                        with open(file, "rb") as f:
                            body = f.read()
                if body is None:
                    self.send_error(404)
                    return
                start, end, status = 0, len(body) - 1, 200
                spec = self.headers.get("Range", "")
                if spec.startswith("bytes=") and "," not in spec:
                    a, _, b = spec[6:].partition("-")
                    try:
                        if a:
                            start, end = int(a), min(int(b), len(body) - 1) if b else len(body) - 1
                        else:
                            start = max(0, len(body) - int(b))
                    except ValueError:
                        start = -1
                    if start < 0 or start > end:
                        self.send_response(416)
                        self.send_header("Content-Range", f"bytes */{len(body)}")
                        self.end_headers()
                        return
                    status = 206
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Accept-Ranges", "bytes")
                self.send_header("Cache-Control", "no-store")
                if status == 206:
                    self.send_header("Content-Range", f"bytes {start}-{end}/{len(body)}")
                self.send_header("Content-Length", str(end - start + 1 if body else 0))
                self.end_headers()
                if not head and body:
                    try:
                        self.wfile.write(body[start:end + 1])
                    except (BrokenPipeError, ConnectionResetError):
                        pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/dog.html"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
        return False


# ---- the two runs ------------------------------------------------------------------------------
def fresh_data_folder(d, card=False):
    """An emptied data folder with the dog chosen at size 0.5 (and with `card`, a reminder ringing 20 s
    after the start); the path of its log."""
    folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    # the first-run TV hint card is left out: it blinks, which is not what a sleeping pet costs
    settings = {"pet": "dog", "pet_chosen": True, "size_factor": 0.5, "tv_hint_done": True}
    if card:
        settings["reminders"] = [{"id": "b" * 32, "message": "Stretch your legs", "fire_at": int(time.time()) + 20,
                                  "repeat": "once", "enabled": True, "last_fired": None, "health": False,
                                  "icon": None}]
    with open(os.path.join(folder, "settings.json"), "w") as f:
        json.dump(settings, f)
    return os.path.join(folder, "wimbler.log")


def asleep_with_card(log):
    """Whether the dog lay down again after the reminder rang (its card stays up until "Done")."""
    text = read(log)
    rang = text.find('reminder: sequence + bubble "Stretch your legs"')
    return rang >= 0 and "phase \u2192 sleep" in text[rang:]


def pet_window(d):
    """The pet window's X id, once exactly one is shown."""
    def shown():
        out = d.run(["xdotool", "search", "--onlyvisible", "--name", "^Wimbler$"], capture_output=True, text=True)
        ids = [int(i) for i in out.stdout.split()]
        return ids[0] if len(ids) == 1 else None
    return d.wait_for(shown, timeout=30, interval=0.2, what="the pet window")


def drag_the_dog(d):
    """Drags the sleeping dog by its body to the right with the pointer: a press, moves, a release;
    then the pointer goes back where the other runs keep it."""
    window = pet_window(d)
    _, _, w, h = WINDOW
    dog_height = GEOMETRY["dog_height"]
    px, py = int(w * DRAG_AT[0]), int(h - dog_height + dog_height * DRAG_AT[1])
    with XWindows(d.display) as x11:
        left, top = x11.position(window)
        d.run(["xdotool", "mousemove", "--sync", str(left + px), str(top + py)], check=True)
        d.wait_for(lambda: x11.takes_input_at(window, px, py), timeout=10, interval=0.02,
                   what="the sleeping dog taking the pointer over its body")
        d.run(["xdotool", "mousedown", "1"], check=True)
        for dx in range(DRAG_STEP, DRAG_BY + 1, DRAG_STEP):
            d.run(["xdotool", "mousemove", str(left + px + dx), str(top + py)], check=True)
        d.wait_for(lambda: x11.position(window)[0] - left >= DRAG_BY - 2 * DRAG_STEP, timeout=10, interval=0.05,
                   what="the window manager moving the dog with the pointer")
        d.run(["xdotool", "mouseup", "1"], check=True)
    d.run(["xdotool", "mousemove", "1500", "4"], check=True)


def run_program(d, program, rest=False, card=False, drag=False):
    log = fresh_data_folder(d, card)
    # the pointer off the pet: a page rests only while it keeps away
    d.run(["xdotool", "mousemove", "1500", "4"], check=True)
    proc = d.spawn([program], env={"WIMBLER_STATS_OFF": "1", "WIMBLER_PAGE_REST_S": "5" if rest else "0"})
    if card:
        asleep = lambda: asleep_with_card(log)  # noqa: E731
    else:
        asleep = lambda: ("pet page: resting" if rest else "phase \u2192 sleep") in read(log)  # noqa: E731
    d.wait_for(lambda: asleep() or proc.poll() is not None, timeout=120, interval=0.2,
               what="the pet to fall asleep in the program" + (" and its page to rest" if rest else "")
               + (" with a card up" if card else ""))
    if proc.poll() is not None:
        sys.exit(f"pet sleep benchmark: the program ended early ({proc.returncode})")
    time.sleep(SETTLE_S)
    if drag:
        drag_the_dog(d)
        time.sleep(AFTER_DROP_S)
    result = measure(proc.pid, d.servers())
    d.end(proc, grace=10)
    return result


def run_chromium(d, ui_root):
    with PageServer(ui_root) as server, tempfile.TemporaryDirectory(prefix="wimbler-bench-chromium-") as profile:
        x, y, w, h = WINDOW
        proc = d.spawn(["/usr/bin/chromium", *CHROMIUM_FLAGS, f"--user-data-dir={profile}",
                        f"--window-position={x},{y}", f"--window-size={w},{h}", f"--app={server.url}"])
        d.wait_for(lambda: server.asleep.is_set() or proc.poll() is not None, timeout=120, interval=0.2,
                   what="the pet to fall asleep in Chromium")
        if proc.poll() is not None:
            sys.exit(f"pet sleep benchmark: Chromium ended early ({proc.returncode})")
        time.sleep(SETTLE_S)
        result = measure(proc.pid, d.servers())
        d.end(proc, grace=10)
        return result


def reference_ui(folder):
    """The pet page as it was before the program drew the sleeping pet itself, for Chromium: the
    reference stays the same page whatever the page becomes. Falls back to ui/ outside a clone."""
    out = os.path.join(folder, "reference")
    os.makedirs(out)
    archive = subprocess.run(["git", "-C", ROOT, "archive", REFERENCE_COMMIT, "ui"], capture_output=True)
    if archive.returncode != 0:
        print(f"  (no git history here: Chromium shows the page of this tree, not {REFERENCE_COMMIT})")
        return os.path.join(ROOT, "ui")
    subprocess.run(["tar", "-x", "-C", out], input=archive.stdout, check=True)
    return os.path.join(out, "ui")


def loadavg():
    return " ".join(read("/proc/loadavg").split()[:3])


def spread(values, unit, digits=1):
    return f"{statistics.median(values):.{digits}f} {unit} [{min(values):.{digits}f}–{max(values):.{digits}f}]"


def shares(r):
    """CPU of the program's parts: the main process (GTK, the native sleep loop, the bridge), the web
    process (the page), the rest of WebKit's processes."""
    parts = {"native (main process)": 0.0, "page (web process)": 0.0, "other WebKit processes": 0.0}
    for lbl, _pid, cpu, _pss in r["rows"]:
        if lbl.startswith("WebKitWebProces"):
            parts["page (web process)"] += cpu
        elif lbl.startswith("WebKit"):
            parts["other WebKit processes"] += cpu
        else:
            parts["native (main process)"] += cpu
    return parts


def x_server(r):
    """CPU of the desktop's X server and compositor over the run: drawing what the program sends."""
    return sum(cpu for name, cpu in r["desktop"].items() if name in ("Xvfb", "xcompmgr"))


def web_pss(r):
    return sum(pss for lbl, _pid, _cpu, pss in r["rows"] if lbl.startswith("WebKitWebProces"))


def report(name, r):
    print(f"    {name}: CPU {r['cpu']:.2f} % of one core, PSS {r['pss']:.1f} MB "
          f"({len(r['rows'])} processes" + (f", {r['gone']} ended within it" if r["gone"] else "") + ")")
    for lbl, pid, cpu, pss in r["rows"][:5]:
        print(f"        {cpu:6.2f} %  {pss:7.1f} MB  {lbl} [{pid}]")
    print("      busiest threads: " + ", ".join(f"{n} [{pid}] {cpu:.1f} %" for cpu, n, pid in r["threads"][:4]))
    print("      the desktop meanwhile: " + ", ".join(f"{n} {cpu:.2f} %" for n, cpu in r["desktop"].items() if cpu > 0))


def summary(title, runs):
    """Prints the runs' CPU and PSS, and the CPU of the program's parts; answers CPU and PSS lists."""
    cpu, pss = [r["cpu"] for r in runs], [r["pss"] for r in runs]
    print(f"{title:22s} CPU {spread(cpu, '%', 2)} of one core, PSS {spread(pss, 'MB')}")
    for part in shares(runs[0]):
        print(f"    {part:24s} {spread([shares(r)[part] for r in runs], '%', 2)}")
    print(f"    {'X server and compositor':24s} {spread([x_server(r) for r in runs], '%', 2)} (not the program's)")
    return cpu, pss


def verdict(ok):
    return "met" if ok else "NOT met"


def main():
    args = sys.argv[1:]
    rounds = int(args.pop()) if args and args[-1].isdigit() else ROUNDS
    program = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "wimbler"))
    reference = os.path.abspath(args[1]) if len(args) > 1 else None
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("pet sleep benchmark: time limit reached"))
    signal.alarm(int(rounds * (9 if reference else 5) * (MEASURE_S + SETTLE_S + AFTER_DROP_S + 90)))
    print(f"pet sleep benchmark: {rounds} rounds, the program and Chromium interleaved, {MEASURE_S:.0f} s "
          f"asleep after {SETTLE_S:.0f} s to settle; window {WINDOW[2]}x{WINDOW[3]}; {os.cpu_count()} CPUs")
    print(f"load average at start: {loadavg()}  (the machine is shared with other work)")
    got = {name: [] for name in ("wimbler", "wimbler card", "wimbler after a drag", "wimbler at rest", "chromium",
                                 "reference", "reference card", "reference after a drag", "reference at rest")}
    with tempfile.TemporaryDirectory(prefix="wimbler-bench-") as folder:
        ui_root = reference_ui(folder)
        with Desktop(compositor=True, window_manager=True, margins=(0, 0, 40, 0)) as d:
            for i in range(rounds):
                print(f"  round {i + 1}")
                order = [("wimbler", lambda: run_program(d, program)),
                         ("wimbler card", lambda: run_program(d, program, card=True)),
                         ("wimbler after a drag", lambda: run_program(d, program, drag=True)),
                         ("wimbler at rest", lambda: run_program(d, program, rest=True)),
                         ("chromium", lambda: run_chromium(d, ui_root))]
                if reference:
                    order += [("reference", lambda: run_program(d, reference)),
                              ("reference card", lambda: run_program(d, reference, card=True)),
                              ("reference after a drag", lambda: run_program(d, reference, drag=True)),
                              ("reference at rest", lambda: run_program(d, reference, rest=True))]
                shift = i * 2 % len(order)
                for name, run in order[shift:] + order[:shift]:
                    got[name].append(run())
                    report(name, got[name][-1])
    ours, resting, theirs = got["wimbler"], got["wimbler at rest"], got["chromium"]
    print(f"load average at end:   {loadavg()}")
    cpu, pss = summary("wimbler asleep:", ours)
    ratio = [a["cpu"] / b["cpu"] if b["cpu"] > 0 else float("inf") for a, b in zip(ours, theirs)]
    carded = got["wimbler card"]
    card_cpu, _ = summary("wimbler asleep, card:", carded)
    dragged = got["wimbler after a drag"]
    summary("wimbler after a drag:", dragged)
    drag_ratio = [a["cpu"] / b["cpu"] if b["cpu"] > 0 else float("inf") for a, b in zip(dragged, ours)]
    print(f"ratio wimbler after a drag/asleep per round: {spread(drag_ratio, 'x', 2)}")
    rest_cpu, rest_pss = summary("wimbler at rest:", resting)
    if reference:
        for name in ("reference", "reference card", "reference after a drag", "reference at rest"):
            summary(name + ":", got[name])
            print(f"    web process PSS {spread([web_pss(r) for r in got[name]], 'MB')}")
        ref_drag = [a["cpu"] / b["cpu"] if b["cpu"] > 0 else float("inf")
                    for a, b in zip(got["reference after a drag"], got["reference"])]
        print(f"ratio reference after a drag/asleep per round: {spread(ref_drag, 'x', 2)}")
        print(f"wimbler's web process asleep: {spread([web_pss(r) for r in ours], 'MB')}")
    print(f"chromium, the page before the native loop ({REFERENCE_COMMIT}): "
          f"CPU {spread([r['cpu'] for r in theirs], '%', 2)}, PSS {spread([r['pss'] for r in theirs], 'MB')}")
    print(f"ratio wimbler/chromium per round: {spread(ratio, 'x', 3)}")
    card_ratio = [a["cpu"] / b["cpu"] if b["cpu"] > 0 else float("inf") for a, b in zip(carded, theirs)]
    print(f"ratio wimbler with a card/chromium per round: {spread(card_ratio, 'x', 3)}")
    if reference:
        for name, mine in (("asleep", ours), ("card", carded), ("after a drag", dragged), ("at rest", resting)):
            theirs_now = got["reference" if name == "asleep" else f"reference {name}"]
            delta = [a["cpu"] - b["cpu"] for a, b in zip(mine, theirs_now)]
            x_delta = [x_server(a) - x_server(b) for a, b in zip(mine, theirs_now)]
            print(f"wimbler - reference, {name + ':':13s} CPU {spread(delta, 'points', 2)} per round; "
                  f"X server and compositor {spread(x_delta, 'points', 2)}")
    print(f"goal CPU <= {GOAL_CPU:.0f} % of one core: {statistics.median(cpu):.2f} %  "
          f"{verdict(statistics.median(cpu) <= GOAL_CPU)}")
    print(f"goal CPU <= {GOAL_RATIO} x chromium:    {statistics.median(ratio):.3f}  "
          f"{verdict(statistics.median(ratio) <= GOAL_RATIO)}")
    print(f"goal CPU with a card <= {GOAL_CPU:.0f} % of one core: {statistics.median(card_cpu):.2f} %  "
          f"{verdict(statistics.median(card_cpu) <= GOAL_CPU)}")
    print(f"goal CPU after a drag <= {GOAL_DRAG_RATIO} x asleep: {statistics.median(drag_ratio):.2f}  "
          f"{verdict(statistics.median(drag_ratio) <= GOAL_DRAG_RATIO)}")
    print(f"goal PSS <= {GOAL_PSS_MB:.0f} MB:            {statistics.median(pss):.1f} MB  "
          f"{verdict(statistics.median(pss) <= GOAL_PSS_MB)}")
    print(f"goal PSS at rest <= {GOAL_REST_PSS_MB:.0f} MB:    {statistics.median(rest_pss):.1f} MB  "
          f"{verdict(statistics.median(rest_pss) <= GOAL_REST_PSS_MB)}")
    print(f"goal CPU at rest <= {GOAL_CPU:.0f} % of one core: {statistics.median(rest_cpu):.2f} %  "
          f"{verdict(statistics.median(rest_cpu) <= GOAL_CPU)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
