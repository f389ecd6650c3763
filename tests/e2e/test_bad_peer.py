"""The Site Guard beside misbehaving accessibility peers: the real program on a virtual desktop with
the guard on, a real Chromium holding one guarded and one unguarded tab, and four bad peers on the
accessibility bus that pass for browsers (bad_peer.py): one answers far too late, one lies about its
tabs, one has a huge tab strip with new object paths at every search, and one leaves the bus in the
middle of a search and comes back as a new process. More behave on the bus but not when asked for a
direct connection: two hand out addresses that are not a unix socket (a command to run, a TCP port),
one closes the direct connection in the middle of a call, one never answers a call made on it, one
is late on it once, one is busy for a while (late on it and on the bus alike, two polls long), one never
even answers its handshake, and one serves its socket under another user.

Checked: the guarded tab of the real browser is closed and its unguarded tab stays; the peers' tabs
(none guarded) are never closed; the guard's polls go on every ~2 s (counted at the lying peer, which
sees every poll search its window); the event loop keeps answering (the tray menu over D-Bus, asked
every 100 ms); memory stays flat (PSS from /proc/PID/smaps_rollup); SIGTERM ends the program with
exit code 0 within a few seconds, also while a close job is busy with the peers, and (with one more
peer added at the end, answering every call a little under the time-out) in the middle of a poll that
would take many seconds more. Of the direct connections: the refused addresses are logged once each
and never used (the command's marker file does not appear); every peer's tabs are read at every poll
over the bus; a call left unanswered by a direct connection, or cut off by its closing, is made again
over the bus at once, and the direct connection tried again only half a minute later; the closing
peer's tabs were read over its direct connection before, its direct connection is given up as it
closes (in the middle of a batch of calls too) and made again half a minute later; a browser busy
for a few seconds keeps its direct connection; a socket another user serves is refused once, before a
word is said to it.

BAD_PEER_MINUTES=10 runs the steady part for that long and prints the figures (PSS before and after,
polls counted, longest gap between polls, longest event-loop stall)."""

import json
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

import bad_peer
from browsers import SiteServer, start_chromium
from dbus_menu import DbusMenu, GLib
from desktop import Desktop, wait_for
from guard_probe import probe, tab_names, window

MINUTES = float(os.environ.get("BAD_PEER_MINUTES", "0") or 0)
STEADY_S = MINUTES * 60 if MINUTES > 0 else 45
TIME_LIMIT_S = int(STEADY_S) + 360
PEERS = [  # image name, mode, extra arguments
    ("chrome", "slow", ["--delay", "3", "--slow-share", "0.5"]),
    ("brave", "lies", []),
    ("vivaldi", "huge", ["--tabs", "150"]),
    ("opera", "vanish", ["--respawn", "1.5", "--vanish-after", "12"]),
    # Direct connections (the mode "plain" behaves on the bus); --marker is added for unixexec.
    ("whale", "plain", ["--peer", "unixexec", "--log-calls"]),
    ("msedge", "plain", ["--peer", "tcp", "--log-calls"]),
    ("firefox", "plain", ["--peer", "close", "--close-after", "40", "--log-calls"]),
    ("whale", "plain", ["--peer", "mute", "--log-calls"]),
    ("brave", "plain", ["--peer", "hiccup", "--hiccup-after", "5", "--log-calls"]),
    ("msedge", "plain", ["--peer", "deaf", "--log-calls"]),
    ("chrome", "plain", ["--peer", "foreign", "--log-calls"]),
    ("vivaldi", "plain", ["--peer", "busy", "--hiccup-after", "5", "--log-calls"]),
]
EXIT_WITHIN_S = 5.0


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"),
                                                                      "wimbler")))


def messages(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as f:
        return [line.split(" | ", 1)[1] for line in f.read().splitlines() if " | " in line]


def stamped(log):
    """The log's lines as (seconds since 1970, message)."""
    out = []
    for line in open(log, encoding="utf-8").read().splitlines() if os.path.exists(log) else []:
        stamp, sep, message = line.partition(" | ")
        if sep:
            out.append((time.mktime(time.strptime(stamp[:19], "%Y-%m-%d %H:%M:%S")) + float(stamp[19:] or 0), message))
    return out


def pss_kb(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    raise AssertionError("no Pss line")


def peer_lines(path):
    out = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                try:
                    out.append(json.loads(line))
                except ValueError:
                    pass  # a line cut short by a peer that left
    return out


class Responsiveness:
    """Asks the tray menu (served on the program's event loop) for its layout every 100 ms and keeps
    each answer's round trip."""

    def __init__(self, d):
        self.menu = DbusMenu(d.env["DBUS_SESSION_BUS_ADDRESS"])
        self.owner = wait_for(self.menu.owner, timeout=60, interval=0.3, what="the tray menu on the bus")
        self.trips = []  # (monotonic time asked, seconds to answer)
        self.failures = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def _run(self):
        while not self._stop.is_set():
            asked = time.monotonic()
            try:
                self.menu.layout(self.owner)
                self.trips.append((asked, time.monotonic() - asked))
            except GLib.Error:
                self.failures += 1
            self._stop.wait(max(0.0, 0.1 - (time.monotonic() - asked)))

    def stop(self):
        self._stop.set()
        self._thread.join(15)

    def longest(self, since=0.0):
        trips = [s for t, s in self.trips if t >= since]
        return max(trips) if trips else None


def poll_times(path, pids_mode="lies"):
    """Times at which a poll searched the lying peer's window for tabs."""
    return [m["t"] for m in peer_lines(path)
            if m.get("mode") == pids_mode and m["call"] == "GetMatches" and m.get("roles") == [37]
            and m["path"].endswith("/accessible/1")]


def gaps(times):
    return [b - a for a, b in zip(times, times[1:])]


def peer_kind_lines(path, kind):
    return [m for m in peer_lines(path) if m.get("mode") == "plain" and m.get("peer") == kind]


def tab_searches(lines, via):
    return [m["t"] for m in lines if m["call"] == "GetMatches" and m.get("roles") == [37]
            and m["path"].endswith("/accessible/1") and m.get("via") == via]


def answered_over_bus(lines, cut):
    """Whether the call cut off on a direct connection (a "closing" or "unanswered" line) was made
    again over the bus within the client's time-out and a little more."""
    return any(m["call"] == "call" and m.get("via") == "bus" and m.get("method") == cut.get("method")
               and m["path"] == cut["path"] and 0 <= m["t"] - cut["t"] < 0.6 for m in lines)


def check_direct_connections(peer_log, log, marker, steady_from, steady_to, program_pid):
    program_lines = [m for m in messages(log) if m.startswith("atspi: ")]
    names = {m["peer"]: m["name"] for m in peer_lines(peer_log) if m["call"] == "ready" and m.get("mode") == "plain"}

    def about(kind, text):
        return [m for m in program_lines if m.startswith(f"atspi: {names[kind]}: ") and text in m]

    def story(kind):  # what the peer saw, for a failure's message
        seen = [m for m in peer_kind_lines(peer_log, kind) if m["call"] != "call"]
        calls = [m for m in peer_kind_lines(peer_log, kind) if m["call"] == "call"]
        return {"name": names[kind], "calls_bus": len([m for m in calls if m["via"] == "bus"]),
                "calls_peer": len([m for m in calls if m["via"] == "peer"]),
                "events": [(round(m["t"], 2), m["via"], m["call"], m.get("method")) for m in seen][:40],
                "program": program_lines}

    # Refused once each, however many polls, and never run.
    assert len(about("unixexec", "peer address refused")) == 1, program_lines
    assert len(about("tcp", "peer address refused")) == 1, program_lines
    assert "tcp:host=127.0.0.1,port=1" in about("tcp", "refused")[0], program_lines
    assert not os.path.exists(marker), "the refused unixexec: address was run"
    # Failures are logged once per application, however often it is asked again.
    assert len(about("deaf", "no peer connection")) == 1, story("deaf")
    assert len(about("mute", "peer connection failed")) == 1, story("mute")
    assert len(about("close", "peer connection failed")) == 1, story("close")
    for kind in ("unixexec", "tcp", "mute", "deaf", "close", "foreign"):
        lines = peer_kind_lines(peer_log, kind)
        searches = tab_searches(lines, "bus")
        if kind == "close":  # asked again later, it is served directly once more
            searches += tab_searches(lines, "peer")
        steady = [t for t in searches if steady_from <= t <= steady_to]
        assert len(steady) >= 3, (kind, steady)  # read at every poll
        if kind in ("unixexec", "tcp", "deaf", "foreign"):
            assert not [m for m in lines if m.get("via") == "peer"], kind
    # A socket served by another user hears nothing (not even the handshake), and is not tried again.
    foreign = peer_kind_lines(peer_log, "foreign")
    taken = [m for m in foreign if m["call"] == "foreign connection" and m.get("client") == program_pid]
    assert taken and all(m["bytes"] == 0 and m["server_uid"] != os.getuid() for m in taken), taken
    assert len(taken) == 1, taken
    assert len(about("foreign", "peer socket refused: served by user")) == 1, story("foreign")
    # The probes of this test connect directly too: each cut below, theirs as well, is answered.
    close = peer_kind_lines(peer_log, "close")
    closing = [m for m in close if m["call"] == "closing"]
    assert closing, "no direct connection lasted until its closing"
    assert tab_searches(close, "peer"), "no poll used the direct connection"
    for cut in closing:
        assert answered_over_bus(close, cut), cut
    # Let go where it closed (in a batch of calls, as most are), it is connected to again on the
    # back-off, half a minute later.
    mine = [m for m in closing if m.get("client") == program_pid]
    assert mine, "the program's direct connection never closed"
    given_up = [t for t, m in stamped(log) if m.startswith(f"atspi: {names['close']}: peer connection failed")]
    assert given_up and given_up[0] - mine[0]["wall"] < 1.5, (mine[0], given_up, story("close"))
    again = [m["t"] for m in close if m["call"] == "peer connection" and m.get("client") == program_pid
             and m["t"] > mine[0]["t"]]
    assert again and 25 < again[0] - mine[0]["t"] < 40, (mine[0], again, story("close"))
    # One answer late on a direct connection (a browser busy for a moment) is asked again over the
    # bus, and the connection is kept: the searches after it go direct again.
    hiccup = peer_kind_lines(peer_log, "hiccup")
    late = [m for m in hiccup if m["call"] == "late" and m.get("client") == program_pid]
    assert late, "the late answer never came up"
    assert answered_over_bus(hiccup, late[0]), late[0]
    assert not about("hiccup", "peer connection failed"), story("hiccup")
    direct = [m["t"] for m in hiccup if m.get("client") == program_pid and m["call"] == "GetMatches"
              and m.get("roles") == [37] and late[0]["t"] + 0.6 < m["t"] < late[0]["t"] + 20]
    assert len(direct) >= 2, story("hiccup")  # polls every few seconds, not over the bus for half a minute
    # A browser busy for a moment is late on the bus as well: that is no sign against its direct
    # connection, however often in a row.
    busy = peer_kind_lines(peer_log, "busy")
    moments = [m for m in busy if m["call"] == "busy" and m.get("client") == program_pid]
    assert moments, story("busy")
    busy_late = [m for m in busy if m["call"] == "late" and moments[0]["t"] <= m["t"] <= moments[0]["t"] + 4]
    assert {m["via"] for m in busy_late} == {"bus", "peer"}, story("busy")
    assert not about("busy", "peer connection failed"), story("busy")
    over = moments[0]["t"] + moments[0]["seconds"] + 0.6
    direct = [m["t"] for m in busy if m.get("client") == program_pid and m["call"] == "GetMatches"
              and m.get("roles") == [37] and over < m["t"] < over + 20]
    assert len(direct) >= 2, story("busy")
    mute = peer_kind_lines(peer_log, "mute")
    unanswered = [m for m in mute if m["call"] == "unanswered"]
    assert unanswered, "the silent direct connection was never used"
    for cut in unanswered:  # each silence asked over the bus at once
        assert answered_over_bus(mute, cut), cut
    # Given up at its second silence in a row (a browser busy for a moment keeps its connection),
    # the silent one is tried again only every half minute.
    steady = [m for m in unanswered if steady_from <= m["t"] <= steady_to]
    assert len(steady) <= 2 * (2 + (steady_to - steady_from) / 30), steady


def terminate(program, limit):
    """SIGTERM: the exit code (None if not ended within `limit` s) and the seconds it took."""
    asked = time.monotonic()
    program.send_signal(signal.SIGTERM)
    try:
        code = program.wait(limit)
    except subprocess.TimeoutExpired:
        code = None
    return code, time.monotonic() - asked


def main():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(TIME_LIMIT_S)
    started = time.monotonic()
    figures = {}
    with Desktop(atspi=True, window_manager=True, compositor=True) as d, SiteServer(d.root) as s:
        tabs = [("example.org", "/", "Plain page"), ("www.youtube.com", "/watch?v=1", "Cats - YouTube")]
        profile = os.path.join(d.root, "chromium-profile-%d" % len(d._procs))  # the one start_chromium makes
        start_chromium(d, s, [s.url(*t) for t in tabs])

        peer_log = os.path.join(d.root, "peers.jsonl")
        peer_err = open(os.path.join(d.root, "peers.err"), "w")
        peers = []
        marker = os.path.join(d.root, "unixexec-ran")
        for exe, mode, extra in PEERS:
            interpreter = bad_peer.browser_interpreter(d.root, exe)
            title = f"Peer {mode}" if mode != "plain" else f"Peer {extra[1]}"
            if "unixexec" in extra:
                extra = extra + ["--marker", marker]
            peers.append(d.spawn([interpreter, bad_peer.__file__, "--mode", mode, "--log", peer_log,
                                  "--title", title] + extra, stderr=peer_err))

        def loaded():
            c = window(probe(d, "windows", timeout=60), "chromium")
            names = tab_names(c)
            return c if len(names) == 2 and names[0].startswith("Plain page") and \
                names[1].startswith("Cats - YouTube") else None

        wait_for(loaded, timeout=120, interval=0.5, what="Chromium's two tabs")
        ready = {m["pid"] for m in peer_lines(peer_log) if m["call"] == "ready"}
        assert len(ready) >= len(PEERS), f"peers ready: {ready}"
        print(f"browser and peers ready after {time.monotonic() - started:.1f} s", flush=True)

        folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "settings.json"), "w") as fh:
            json.dump({"pet": "dog", "pet_chosen": True, "tv_hint_done": True,
                       "guard": {"enabled": True, "presets": ["youtube", "reddit"], "custom": [],
                                 "minutes": 1, "seconds": 6, "countdown": 5}}, fh)
        log = os.path.join(folder, "wimbler.log")
        program_err = os.path.join(d.root, "wimbler.err")
        program = d.spawn([wimbler_path()], env={"WIMBLER_STATS_OFF": "1"}, stderr=open(program_err, "w"))

        def gone():
            with open(program_err, errors="replace") as f:
                err = f.read()[-3000:]
            return (f"the program ended with {program.returncode} after {time.monotonic() - started:.0f} s\n"
                    f"stderr: {err}\nlog: " + "\n".join(messages(log)[-30:]))
        watch = Responsiveness(d).start()

        def ended():
            done = [m for m in messages(log) if m.startswith("guard: countdown done") or m.startswith("chase: hit")]
            return done[0] if done else None

        try:
            end = wait_for(ended, timeout=150, interval=0.25, what="the countdown's end")
        except Exception:
            print("\n".join(messages(log)[-40:]))
            raise
        print(f"countdown over after {time.monotonic() - started:.1f} s: {end}", flush=True)
        closed = [m for m in messages(log) if ": closed '" in m]
        assert len(closed) == 1 and closed[0].startswith("guard: chromium: closed 'Cats - YouTube"), closed
        assert "closed=1" in end, end

        def only_plain():
            c = window(probe(d, "windows", timeout=60), "chromium")
            names = tab_names(c)
            return c if len(names) == 1 and names[0].startswith("Plain page") else None

        wait_for(only_plain, timeout=30, interval=0.5, what="only Chromium's unguarded tab")
        # The peers' tabs are none of them guarded: no action reached a close button of theirs.
        presses = [m for m in peer_lines(peer_log) if m["call"] == "DoAction" and m.get("name") == "Close"]
        assert not presses, presses

        # Steady state: the guard armed again, polling beside the peers.
        wait_for(lambda: any(m.startswith("chase: home") or m.startswith("guard: countdown done")
                             for m in messages(log)) and len(poll_times(peer_log)) > 0, timeout=60,
                 interval=0.5, what="the guard polling again")
        time.sleep(4)  # let the first polls after the alarm warm the caches
        steady_from = time.monotonic()
        pss_before = pss_kb(program.pid)
        while time.monotonic() - steady_from < STEADY_S:
            assert program.poll() is None, gone()
            time.sleep(1)
        pss_after = pss_kb(program.pid)
        steady_to = time.monotonic()
        polls = [t for t in poll_times(peer_log) if steady_from <= t <= steady_to]
        poll_gaps = gaps(polls)
        stall = watch.longest(steady_from)
        figures = {
            "steady_s": round(steady_to - steady_from, 1),
            "pss_before_kb": pss_before, "pss_after_kb": pss_after,
            "polls": len(polls),
            "poll_gap_median_s": round(statistics.median(poll_gaps), 2) if poll_gaps else None,
            "poll_gap_max_s": round(max(poll_gaps), 2) if poll_gaps else None,
            "event_loop_trips": len([t for t, _ in watch.trips if t >= steady_from]),
            "event_loop_stall_max_ms": round(stall * 1000) if stall is not None else None,
            "event_loop_failures": watch.failures,
            "peer_incarnations": len({m["pid"] for m in peer_lines(peer_log) if m["call"] == "ready"}),
        }
        print("figures:", json.dumps(figures), flush=True)
        check_direct_connections(peer_log, log, marker, steady_from, steady_to, program.pid)

        # A poll starts 2 s after the previous one ended; what the peers cost comes on top (the
        # huge strip alone is ~450 calls per poll into a peer written in Python).
        assert len(poll_gaps) >= 3 and statistics.median(poll_gaps) < 4.5, poll_gaps
        assert max(poll_gaps) < 10.0, poll_gaps
        assert stall is not None and stall < 1.0, stall
        # Loose: a short run only shows that nothing grows per poll by much (~25 polls here).
        allowed_kb = 20 * 1024 + (steady_to - steady_from) * 20
        assert pss_after - pss_before < allowed_kb, (pss_before, pss_after)

        # A second alarm, and SIGTERM while its close job is busy with the peers.
        d.spawn(["/usr/lib/chromium/chromium", "--no-sandbox",
                 "--user-data-dir=" + profile,
                 s.url("www.youtube.com", "/watch?v=2", "Birds - YouTube")], env={"ACCESSIBILITY_ENABLED": "1"})
        wait_for(lambda: len([m for m in messages(log) if m.startswith("guard: countdown fired")]) >= 2,
                 timeout=90, interval=0.05, what="the second countdown to fire")
        watch.stop()
        code, took = terminate(program, 30)
        figures["exit_s"] = round(took, 2)
        print(f"exit after SIGTERM mid-close: code {code} in {took:.2f} s", flush=True)
        print("\n".join(m for m in messages(log) if m.startswith(("guard:", "chase:")))[-3000:])
        assert code == 0, code
        assert took < EXIT_WITHIN_S, took

        # A browser that answers every call, each a little under the client's time-out, with a long
        # tab strip: one poll of it makes well over 100 calls and takes many seconds. SIGTERM in the
        # middle of such a poll: the exit does not wait for the rest of it.
        late = d.spawn([bad_peer.browser_interpreter(d.root, "chrome"), bad_peer.__file__, "--mode", "slow",
                        "--log", peer_log, "--title", "Peer late", "--tabs", "60", "--delay", "0.12"],
                       stderr=peer_err)
        wait_for(lambda: any(m["call"] == "ready" and m["pid"] == late.pid for m in peer_lines(peer_log)),
                 timeout=30, interval=0.2, what="the late peer")
        program = d.spawn([wimbler_path()], env={"WIMBLER_STATS_OFF": "1"}, stderr=open(program_err, "w"))

        def searched_late():
            return any(m["pid"] == late.pid and m["call"] == "GetMatches" and m.get("roles") == [37]
                       for m in peer_lines(peer_log))
        wait_for(searched_late, timeout=60, interval=0.1, what="a poll reading the late peer's tabs")
        time.sleep(1)
        assert program.poll() is None, gone()
        code, took = terminate(program, 60)
        figures["exit_mid_late_poll_s"] = round(took, 2)
        print(f"exit after SIGTERM mid-poll of the late peer: code {code} in {took:.2f} s", flush=True)
        assert code == 0, code
        assert took < EXIT_WITHIN_S, took
    print(f"done in {time.monotonic() - started:.1f} s; figures: {json.dumps(figures)}")


if __name__ == "__main__":
    main()
