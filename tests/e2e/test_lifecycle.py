"""One program per user and a clean end: a second launch hands its arguments and working directory
to the running program and exits 0 at once; a program killed outright does not block the next start;
SIGTERM ends the real program cleanly."""

import os
import signal
import statistics
import subprocess
import time
import unittest

from desktop import Desktop
from probe import Probe, probe_path


def wimbler_path():
    return os.path.abspath(os.environ.get("WIMBLER_BIN", os.path.join(os.environ.get("WIMBLER_BUILD", "build"), "wimbler")))


class SingleInstanceTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().start()

    def tearDown(self):
        self.desktop.stop()

    def second_launch(self, args, cwd, env=None):
        start = time.monotonic()
        done = self.desktop.run([probe_path(), *args], cwd=cwd, env=env, capture_output=True, timeout=10)
        return done.returncode, time.monotonic() - start

    def bare_start(self):
        """What the same binary costs to load and give up at once (no display, a lock of its own):
        the floor under any second launch on this machine right now."""
        folder = os.path.join(self.desktop.root, "bare")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        code, took = self.second_launch([], cwd="/", env={"DISPLAY": "", "XDG_RUNTIME_DIR": folder})
        self.assertEqual(code, 1)
        return took

    def test_second_launch_hands_over_and_exits_at_once(self):
        first = Probe(self.desktop)
        durations, floors = [], []
        # Each hand-over beside a bare start right after it: the machine's load swings between rounds.
        for i in range(3):
            code, took = self.second_launch(["--autostart", f"two words {i}", "ünï"], cwd="/tmp")
            self.assertEqual(code, 0)
            durations.append(took)
            m = first.expect(lambda m: m["kind"] == "second", what="the hand-over")
            self.assertEqual(m["args"], ["--autostart", f"two words {i}", "ünï"])
            self.assertEqual(m["cwd"], "/tmp")
            floors.append(self.bare_start())
        floor = statistics.median(floors)
        took = statistics.median(durations)
        print(f"second launch: {', '.join(f'{d * 1000:.0f} ms' for d in durations)}; "
              f"bare start of the binary: {floor * 1000:.0f} ms")
        # Within 0.5 s; on a machine so loaded that merely loading the binary's libraries takes longer,
        # the hand-over must add little to that (medians of three on a busy machine wander by 0.1-0.2 s).
        self.assertTrue(took <= 0.5 or took <= floor + 0.3, (took, floor))
        self.assertIsNone(first.proc.poll(), "the first program keeps running")

    def test_killed_program_does_not_block_the_next_start(self):
        first = Probe(self.desktop)
        os.kill(first.proc.pid, signal.SIGKILL)
        first.proc.wait(5)
        second = Probe(self.desktop)  # starts as the program, not as a hand-over
        code, _ = self.second_launch(["again"], cwd="/")
        self.assertEqual(code, 0)
        self.assertEqual(second.expect(lambda m: m["kind"] == "second")["args"], ["again"])


class RunEventsTest(unittest.TestCase):
    def test_last_window_closed_asks_to_exit_without_a_code(self):
        with Desktop() as d:
            probe = Probe(d)
            probe.send(op="open", label="w", page="below.html")
            probe.report("below-loaded", timeout=30)
            probe.send(op="close", label="w")
            self.assertEqual(probe.expect(lambda m: m["kind"] == "exit-requested")["code"], None)
            self.assertIsNone(probe.proc.poll(), "the prevented exit keeps the program")

    def test_restart_starts_the_installed_program_again_in_place(self):
        with Desktop() as d:
            probe = Probe(d)
            probe.send(op="restart")
            self.assertEqual(probe.expect(lambda m: m["kind"] == "exit-requested")["code"], 2147483647)
            probe.expect(lambda m: m["kind"] == "exit")
            again = probe.expect(lambda m: m["kind"] == "ready", timeout=20, what="the restarted program")
            self.assertEqual(again["pid"], probe.proc.pid)
            probe.send(op="exit", code=3)
            self.assertEqual(probe.proc.wait(10), 3)


class RealProgramTest(unittest.TestCase):
    def test_sigterm_ends_the_program_cleanly(self):
        with Desktop(window_manager=True) as d:
            program = d.spawn([wimbler_path()], stderr=subprocess.PIPE)
            folder = os.path.join(d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
            log = os.path.join(folder, "wimbler.log")
            d.wait_for(lambda: os.path.exists(log) and "launch v=1.4.0" in open(log).read(),
                       timeout=30, what="the launch line")
            self.assertTrue(os.path.exists(os.path.join(folder, "settings.json")))
            socket = os.path.join(d.env["XDG_RUNTIME_DIR"], "com.varneth.wimbler.sock")
            self.assertTrue(os.path.exists(socket))

            second = d.run([wimbler_path(), "--autostart"], capture_output=True, timeout=10)
            self.assertEqual(second.returncode, 0)
            self.assertIsNone(program.poll())

            program.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(10), 0)
            self.assertNotIn(b"CRITICAL", program.stderr.read())
            self.assertFalse(os.path.exists(socket), "the socket is removed on the way out")

            # The next start is the program again.
            again = d.spawn([wimbler_path()])
            d.wait_for(lambda: open(log).read().count("launch v=1.4.0") == 2, timeout=30,
                       what="the second launch line")
            again.send_signal(signal.SIGINT)
            self.assertEqual(again.wait(10), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
