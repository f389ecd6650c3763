"""The web process starts before any window: the host starts one at once, before setup, and the first
window's page runs in it (no second process, none left idle). Through the probe (tests/e2e/probe),
which runs the real host."""

import unittest

from desktop import Desktop
from probe import Probe
from test_page_rest import web_processes


class WebProcessStartTest(unittest.TestCase):
    def test_first_page_runs_in_the_process_started_before_it(self):
        with Desktop() as d:
            probe = Probe(d)
            started = d.wait_for(lambda: web_processes(probe.proc.pid), timeout=30,
                                 what="a web process before any window")
            self.assertEqual(len(started), 1, started)

            probe.send(op="open", label="pet", page="pet.html", w=400, h=300, x=10, y=10)
            probe.report("pet-loaded", timeout=30)
            self.assertEqual(web_processes(probe.proc.pid), started)

            probe.send(op="exit")
            probe.proc.wait(15)
            probe.proc.stdin.close()


if __name__ == "__main__":
    unittest.main()
