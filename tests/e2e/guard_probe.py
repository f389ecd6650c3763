"""Runs the browser-inspection probe (build/tests/guard_probe) on a virtual desktop."""

import json
import os
import subprocess


def probe_path():
    build = os.environ.get("WIMBLER_BUILD") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
    return os.path.join(build, "tests", "guard_probe")


def probe(desktop, *args, timeout=30):
    out = desktop.run([probe_path(), *args], capture_output=True, text=True, timeout=timeout)
    lines = [line for line in out.stdout.splitlines() if line.startswith("{")]
    if not lines:
        raise AssertionError(f"probe {args} printed nothing (exit {out.returncode}): {out.stderr[-2000:]}")
    return json.loads(lines[-1])


def window(listing, exe):
    for w in listing["windows"]:
        if w["exe"] == exe:
            return w
    return None


def tab_names(w):
    return [t["name"] for t in w["tabs"]] if w else []


def selected_tab(w):
    for t in w["tabs"] if w else []:
        if t["selected"]:
            return t["name"]
    return None
