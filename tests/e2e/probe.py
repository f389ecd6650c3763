"""Drives build/wimbler_probe: JSON orders on its standard input, JSON lines read from its output."""

import json
import os
import queue
import subprocess
import threading
import time


def probe_path():
    return os.path.abspath(os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler_probe"))


class Probe:
    def __init__(self, desktop, args=(), env=None):
        self.desktop = desktop
        self.proc = desktop.spawn([probe_path(), *args], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        self.expect(lambda m: m["kind"] == "ready", timeout=20, what="the probe to start")

    def _read(self):
        for raw in self.proc.stdout:
            try:
                self.lines.put(json.loads(raw))
            except ValueError:
                pass
        self.lines.put(None)

    def send(self, **order):
        self.proc.stdin.write((json.dumps(order) + "\n").encode())
        self.proc.stdin.flush()

    def expect(self, match, timeout=15.0, what="a message"):
        """Returns the first message (seen before or arriving now) for which match is true."""
        for m in self.seen:
            if match(m):
                self.seen.remove(m)
                return m
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {what}; seen: {self.seen[-10:]}")
            try:
                m = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if m is None:
                raise AssertionError(f"the probe ended while waiting for {what}; seen: {self.seen[-10:]}")
            if match(m):
                return m
            self.seen.append(m)

    def report(self, case, timeout=15.0):
        return self.expect(lambda m: m["kind"] == "report" and m["data"].get("case") == case,
                           timeout, f"report {case}")["data"]

    def drain(self):
        while True:
            try:
                m = self.lines.get_nowait()
            except queue.Empty:
                return self.seen
            if m is not None:
                self.seen.append(m)
