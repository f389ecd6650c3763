"""What is read ahead of a browser's tabs (their names and states, asked all at once with the
search that found them) is used within a second of when it was asked for, and no later: a tab
taken from the read-ahead search some time after it was made does not make its values younger.

Run on the probe's virtual clock against a peer on a real accessibility bus (bad_peer.py, its
calls written down): a tab's selection is read from what was read ahead, or asked for again
(one more GetState call reaching the peer)."""

import collections
import json
import os
import signal
import sys

import bad_peer
from desktop import Desktop, wait_for
from guard_probe import probe
from test_bad_peer import peer_lines

TABS = 4
# read ahead at 0 ms: its tabs taken at, their selection asked at (ms), and whether it is asked anew
CASES = [
    (300, 600, False),
    (0, 1100, True),
    (700, 1400, True),  # read 1.4 s before, though taken only 0.7 s before
]


def main():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(180)
    with Desktop(atspi=True) as d:
        log = os.path.join(d.root, "peer.jsonl")
        d.spawn([sys.executable, bad_peer.__file__, "--mode", "plain", "--peer", "serve", "--log-calls",
                 "--log", log, "--title", "Aged", "--tabs", str(TABS)], stderr=open(os.path.join(d.root, "peer.err"), "w"))
        wait_for(lambda: any(m["call"] == "ready" for m in peer_lines(log)), timeout=30, interval=0.2, what="the peer")
        for taken, asked, anew in CASES:
            out = probe(d, "aged", "Aged", str(taken), str(asked))
            assert out.get("selected") == [True] + [False] * (TABS - 1), out
            states = collections.Counter(m["path"] for m in peer_lines(log) if m["call"] == "call"
                                         and m.get("method") == "GetState" and m.get("client") == out["pid"])
            assert len(states) == TABS, (taken, asked, states)
            expected = 2 if anew else 1
            assert set(states.values()) == {expected}, (f"taken at {taken} ms, asked at {asked} ms: GetState calls "
                                                        f"per tab {dict(states)}, expected {expected} each")
            print(json.dumps({"taken_ms": taken, "asked_ms": asked, "get_state_per_tab": expected}), flush=True)
    print("done")


if __name__ == "__main__":
    main()
