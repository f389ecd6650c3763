"""Kill -9 soak: the real program on a virtual desktop, its settings changed over and over through the
tray menu (pet and size items, over D-Bus as a tray host clicks them) and killed with SIGKILL at a
random moment, then started again. After every round settings.json must be complete and parse, hold
the record as it was before the round or as one of the clicks of the round made it (never a mix, never
the defaults), no temporary or kept-aside file may be left once the program has started again, and
the program must start.

    soak.py [--rounds N] [--seed S]

Prints the seed, the rounds run, the files checked and every failure; exits 1 on any failure."""

import argparse
import json
import os
import random
import signal
import sys
import threading
import time

from dbus_menu import DbusMenu, find
from desktop import Desktop, DesktopError

KEYS = ["stats_sid", "first_launch", "pet_count", "guard", "health", "reminders", "size_factor",
        "auto_update", "preview_bark_used", "preview_welcomed", "guard_resume", "update_announce",
        "install_sent", "tv_hint_done", "pet", "pet_chosen", "quitlock_enabled", "quitlock_salt",
        "quitlock_hash"]
# Tray label -> (field, value) it stores.
ITEMS = {
    "Small": ("size_factor", 0.35), "Medium": ("size_factor", 0.5), "Large": ("size_factor", 0.65),
    "Giant": ("size_factor", 0.85),
    "Puppy 🐶": ("pet", "dog"), "Cat 🐱": ("pet", "cat"), "Pelican 🐦": ("pet", "bird"),
}


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"),
                                                                      "wimbler")))


def key_of(record):
    return (record.get("pet"), record.get("size_factor"))


class Soak:
    def __init__(self, desktop, rng, out):
        self.d, self.rng, self.out = desktop, rng, out
        self.folder = os.path.join(desktop.env["XDG_DATA_HOME"], "com.varneth.wimbler")
        self.path = os.path.join(self.folder, "settings.json")
        self.menu = DbusMenu(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        self.failures = []
        self.checked = 0
        self.sid = None
        self.changed = 0  # rounds whose kill came after at least one save of the round
        self.caught = 0  # kills that left a temporary file (a save cut short)

    def fail(self, round_no, what):
        line = f"round {round_no}: {what}"
        self.failures.append(line)
        print("FAIL " + line, file=self.out, flush=True)

    def read(self):
        """The settings record, or an error text."""
        try:
            with open(self.path, encoding="utf-8") as f:
                text = f.read()
        except OSError as e:
            return None, f"settings.json unreadable: {e}"
        try:
            record = json.loads(text)
        except ValueError as e:
            return None, f"settings.json torn ({len(text)} bytes): {e}"
        if not isinstance(record, dict) or list(record) != KEYS:
            return None, f"settings.json incomplete: keys {list(record) if isinstance(record, dict) else record!r}"
        return record, None

    def leftovers(self):
        return sorted(n for n in os.listdir(self.folder) if n.endswith(".tmp") or ".corrupt-" in n)

    def start(self):
        program = self.d.spawn([wimbler_path()], env={"WIMBLER_STATS_OFF": "1"})
        try:
            owner = self.d.wait_for(lambda: program.poll() is None and self.menu.owner(), timeout=30,
                                    what="the tray menu on the bus")
            rows = self.d.wait_for(lambda: (lambda r: r if find(r, "Giant") else None)(self.menu.layout(owner)),
                                   timeout=30, what="the size items")
        except DesktopError as e:
            # A start that failed must not live on: a late instance would save over the next rounds.
            code = program.poll()
            if code is None:
                program.kill()
                program.wait(10)
            raise DesktopError(f"{e} (the program {'had ended with ' + str(code) if code is not None else 'was killed'})")
        return program, owner, rows

    def click_burst(self, owner, stop, requested, rng):
        """Clicks random pet and size items until stopped; each target state is noted before its click."""
        labels = list(ITEMS)
        state = dict(requested[-1])
        while not stop.is_set():
            label = rng.choice(labels)
            field, value = ITEMS[label]
            state[field] = value
            requested.append(dict(state))
            try:
                row = find(self.menu.layout(owner), label)
                if row and row["props"].get("enabled", True):
                    self.menu.click(owner, row["dbus_id"])
            except Exception:  # the program died under the call
                return
            time.sleep(rng.uniform(0, 0.03))

    def round(self, n, before):
        try:
            program, owner, _ = self.start()
        except DesktopError as e:
            self.fail(n, f"the program did not start: {e}")
            return None
        record, error = self.read()
        self.checked += 1
        if error:
            self.fail(n, "after start: " + error)
            program.kill()
            program.wait(10)
            return None
        # The start-up save has replaced any temporary file a kill left behind.
        deadline = time.monotonic() + 3  # a save of the start may still be under way
        while self.leftovers() and time.monotonic() < deadline:
            time.sleep(0.05)
        if self.leftovers():
            self.fail(n, f"left after start: {self.leftovers()}")
        if self.sid is None:
            self.sid = record["stats_sid"]
        if record["stats_sid"] != self.sid:
            self.fail(n, "after start: a new record (the defaults) replaced the saved one")
        if before is not None and key_of(record) != before:
            self.fail(n, f"after start: {key_of(record)} but {before} was saved")

        requested = [{"pet": record["pet"], "size_factor": record["size_factor"]}]
        stop = threading.Event()
        clicker = threading.Thread(target=self.click_burst, args=(owner, stop, requested,
                                                                   random.Random(self.rng.random())))
        clicker.start()
        time.sleep(self.rng.uniform(0.05, 1.2))
        program.send_signal(signal.SIGKILL)
        program.wait(10)
        stop.set()
        clicker.join()

        if self.leftovers():
            self.caught += 1
        record, error = self.read()
        self.checked += 1
        if error:
            self.fail(n, "after kill: " + error)
            return None
        if key_of(record) != key_of(requested[0]):
            self.changed += 1
        allowed = {key_of(r) for r in requested}
        if key_of(record) not in allowed:
            self.fail(n, f"after kill: {key_of(record)} is none of the records of the round")
        if record["stats_sid"] != self.sid:
            self.fail(n, "after kill: the record is not the one saved before")
        return key_of(record)

    def run(self, rounds):
        before = None
        for n in range(1, rounds + 1):
            before = self.round(n, before)
            if n % 50 == 0:
                print(f"soak: {n} rounds, {self.checked} files checked, {len(self.failures)} failures",
                      file=self.out, flush=True)
        # A last start: the program starts on what the last kill left.
        try:
            program, _, _ = self.start()
            self.checked += 1
            if self.leftovers():
                self.fail(rounds + 1, f"left after start: {self.leftovers()}")
            self.d.end(program)
        except DesktopError as e:
            self.fail(rounds + 1, f"the program did not start: {e}")


def main(argv=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args(argv)
    seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "big")
    print(f"soak: seed {seed}, {args.rounds} rounds", flush=True)
    started = time.monotonic()
    with Desktop() as d:
        soak = Soak(d, random.Random(seed), sys.stdout)
        soak.run(args.rounds)
    print(f"soak: seed {seed}: {args.rounds} rounds run, {soak.checked} files checked, "
          f"{len(soak.failures)} failures, {time.monotonic() - started:.0f} s; {soak.changed} rounds saved before "
          f"the kill, {soak.caught} kills left a temporary file", flush=True)
    for line in soak.failures:
        print("  " + line)
    return 1 if soak.failures else 0


if __name__ == "__main__":
    sys.exit(main())
