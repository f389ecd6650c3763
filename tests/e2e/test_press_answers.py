"""What became of a press of a tab's close button, as the accessibility layer tells it: browsers
on a virtual desktop's accessibility bus (bad_peer.py) whose close buttons answer with success, with
FALSE, with an error, a second late (over the bus, and over a direct connection), or not at all as
the direct connection closes under the press. An answer, whatever it says, is told apart from none:
a press left unanswered may still be carried out later, and the closer sends no keys after it.

And the window's tabs read after the press: a browser that ends as its last tab closes (Chromium
and Firefox do, with one window) has no tabs left, which is not a list that cannot be read."""

import os
import signal
import sys
import time

import bad_peer
from desktop import Desktop, wait_for
from guard_probe import probe, window

TIME_LIMIT_S = 120
PEERS = [  # image name, title, what its buttons answer, direct connection, outcome seen
    ("chrome", "Peer done", "done", "none", "done"),
    ("brave", "Peer false", "false", "none", "refused"),
    ("vivaldi", "Peer error", "error", "serve", "refused"),
    ("opera", "Peer late", "late", "none", "unanswered"),
    ("whale", "Peer late direct", "late", "serve", "unanswered"),
    ("msedge", "Peer cut", "cut", "serve", "unanswered"),
    ("chromium", "Peer quits", "quit", "serve", "done"),
]
TABS = ["1", "2"]


def main():
    signal.signal(signal.SIGALRM, lambda *_: sys.exit("time limit reached"))
    signal.alarm(TIME_LIMIT_S)
    started = time.monotonic()
    with Desktop(atspi=True) as d:
        log = os.path.join(d.root, "peers.jsonl")
        for exe, title, press, peer, _ in PEERS:
            d.spawn([bad_peer.browser_interpreter(d.root, exe), bad_peer.__file__, "--mode", "plain", "--log", log,
                     "--title", title, "--press", press, "--peer", peer, "--tabs", str(len(TABS))])

        def all_listed():
            listing = probe(d, "windows")
            return listing if all(window(listing, exe) for exe, *_ in PEERS) else None

        wait_for(all_listed, timeout=60, interval=0.3, what="every peer's window")
        seen = {}
        for exe, title, press, peer, expected in PEERS:
            result = probe(d, "close-button", exe, f"{title} 2")
            seen[title] = result["outcome"]
            print(f"{title}: {press} over {'a direct connection' if peer == 'serve' else 'the bus'} -> {result}")
            after = [f"{title} {n}" for n in TABS] if press != "quit" else []  # the peers' presses close nothing
            assert result["tabs_after"] == after, result
        assert seen == {title: expected for _, title, _, _, expected in PEERS}, seen
    print(f"done in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
