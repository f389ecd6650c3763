"""Signed self-updates of the real program on a virtual desktop.

The program under test is a copy, in a folder of the test, of the update test build (wimbler_update_test:
the program with a stand-in pet page that falls asleep at once and logs every order it gets), which
trusts only the key pair made for the build folder (tests/update-key). A loopback HTTPS server with a
certificate from a test CA publishes the manifest and the packages; each package is signed at test time
by the `minisign` command. A good package replaces the installed copy and the program restarts itself
with the same arguments; every bad one is refused with its log line and leaves the installed file as it
was, the same bytes in the same file."""

import hashlib
import http.server
import json
import os
import shutil
import signal
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from dbus_menu import DbusMenu, find
from desktop import Desktop
from tls_server import make_ca_and_cert

MANIFEST = "/dl/wimbler/linux-latest.json"


def build_folder():
    return os.path.abspath(os.environ.get("WIMBLER_BUILD", "build"))


def read(path, mode="r"):
    with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8"})) as f:
        return f.read()


class UpdateServer:
    """Answers GET requests from a table of routes that the test changes as it goes: bytes, bytes cut
    off after a part of the announced length, or no answer at all. A route may replace others once it
    has been served whole."""

    def __init__(self):
        self.routes = {}
        self.served = []
        self._lock = threading.Lock()
        self._stop = threading.Event()

    def __enter__(self):
        self._folder = tempfile.mkdtemp(prefix="wimbler-update-tls-")
        self.ca_file, cert, key = make_ca_and_cert(self._folder)
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with server._lock:
                    route = server.routes.get(self.path)
                if route is None:
                    self.send_error(404)
                    return
                kind = route["kind"]
                if kind == "hang":
                    server._stop.wait()
                    return
                body = route["body"]
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if kind == "cut":
                    self.wfile.write(body[: len(body) // 2])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                self.wfile.write(body)
                with server._lock:
                    server.served.append(self.path)
                    server.routes.update(route.get("then", {}))

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._server.shutdown()
        self._server.server_close()
        shutil.rmtree(self._folder, ignore_errors=True)
        return False

    def url(self, path):
        return f"https://127.0.0.1:{self._server.server_address[1]}{path}"

    def set(self, routes):
        with self._lock:
            self.routes = dict(routes)


class Signer:
    """Signs packages with the minisign command: the build's test key, or a key pair of its own."""

    def __init__(self, folder):
        self.folder = folder
        self.trusted = os.path.join(build_folder(), "tests", "update-key", "test.key")
        self.stranger = os.path.join(folder, "stranger.key")
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(folder, "stranger.pub"), "-s", self.stranger],
                       check=True, capture_output=True)

    def sign(self, data, comment, key=None):
        path = os.path.join(self.folder, "package")
        with open(path, "wb") as f:
            f.write(data)
        sig = path + ".minisig"
        if os.path.exists(sig):
            os.unlink(sig)
        subprocess.run(["minisign", "-S", "-s", key or self.trusted, "-m", path, "-x", sig, "-t", comment],
                       check=True, capture_output=True)
        return read(sig)


class UpdateTest(unittest.TestCase):
    def setUp(self):
        program = os.path.join(build_folder(), "wimbler_update_test")
        if not os.path.exists(program):
            self.skipTest("no update test build (minisign missing when the build was configured)")
        self.d = Desktop().start()
        self.addCleanup(self.d.stop)
        self.server = UpdateServer().__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        self.work = tempfile.mkdtemp(prefix="wimbler-update-test-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.signer = Signer(self.work)
        # The program replaces itself: it runs as a copy in a folder of its own.
        self.bin = os.path.join(self.work, "opt")
        os.makedirs(self.bin)
        self.installed = os.path.join(self.bin, "wimbler")
        shutil.copy2(program, self.installed)
        self.original = read(self.installed, "rb")
        self.data = os.path.join(self.d.env["XDG_DATA_HOME"], "com.varneth.wimbler")
        os.makedirs(self.data, mode=0o700)
        self.log = os.path.join(self.data, "wimbler.log")

    # ---- the program ---------------------------------------------------------------------------
    def start(self, settings, args):
        with open(os.path.join(self.data, "settings.json"), "w", encoding="utf-8") as f:
            json.dump(dict({"pet": "dog", "pet_chosen": True}, **settings), f)
        env = {"WIMBLER_CA_FILE": self.server.ca_file, "WIMBLER_UPDATE_URL": self.server.url(MANIFEST),
               "WIMBLER_STATS_OFF": "1"}
        program = self.d.spawn([self.installed, *args], env=env)
        self.addCleanup(self.d.end, program)
        return program

    def lines(self, prefix=""):
        if not os.path.exists(self.log):
            return []
        return [line.split(" | ", 1)[1] for line in read(self.log).splitlines()
                if " | " in line and line.split(" | ", 1)[1].startswith(prefix)]

    def wait_lines(self, prefix, count, timeout=60):
        return self.d.wait_for(lambda: (lambda got: got if len(got) >= count else None)(self.lines(prefix)),
                               timeout=timeout, interval=0.05, what=f"{count} log lines {prefix!r}")

    def orders(self, type_):
        prefix = "ui: update-page: order "
        return [o for o in (json.loads(line[len(prefix):]) for line in self.lines(prefix)) if o["type"] == type_]

    def settings(self):
        return json.loads(read(os.path.join(self.data, "settings.json")))

    # ---- releases ------------------------------------------------------------------------------
    def release(self, version, package, signature, serve=None, then=None):
        """The manifest offering `version` and the package behind it (served as `serve`, default whole)."""
        url = self.server.url(f"/pkg/wimbler-{version}")
        manifest = json.dumps({"version": version, "url": url, "size": len(package), "signature": signature})
        package_route = dict(serve or {"kind": "bytes"}, body=package)
        if then:
            package_route["then"] = then
        return {MANIFEST: {"kind": "bytes", "body": manifest.encode()}, f"/pkg/wimbler-{version}": package_route}

    def assert_untouched(self, inode):
        self.assertEqual(os.stat(self.installed).st_ino, inode, "the same file")
        self.assertEqual(hashlib.sha256(read(self.installed, "rb")).digest(), hashlib.sha256(self.original).digest())
        self.assertEqual(sorted(os.listdir(self.bin)), ["wimbler"], "no temporary file is left")

    # ---- the cases -----------------------------------------------------------------------------
    def test_a_good_update_replaces_the_program_and_restarts_it(self):
        # A package the same program can run: the test build with a few bytes more at its end.
        package = self.original + b"\0wimbler test package 1.5.0\0"
        up_to_date = self.release("1.4.0", self.original, self.signer.sign(self.original, "version:1.4.0"))
        self.server.set(self.release("1.5.0", package, self.signer.sign(package, "version:1.5.0 file:wimbler"),
                                     then=up_to_date))
        old_inode = os.stat(self.installed).st_ino
        now = int(time.time())
        program = self.start({"auto_update": True,
                              "guard_resume": {"accumulated": 240.7, "last_seen": now, "at": now}},
                             ["--autostart"])

        self.wait_lines("launch v=1.4.0", 2)
        self.wait_lines("guard: resumed after relaunch accumulated=240s", 2)
        self.wait_lines("update: up to date", 1)
        self.assertEqual(self.lines("update: "), [
            "update: available 1.5.0 (current 1.4.0)",
            "update: installing 1.5.0",
            "update: installed \u2014 restarting",
            "update: up to date",
        ])
        self.assertEqual(read(self.installed, "rb"), package, "the installed copy is the package, byte for byte")
        self.assertNotEqual(os.stat(self.installed).st_ino, old_inode)
        self.assertEqual(sorted(os.listdir(self.bin)), ["wimbler"])
        # The same process, now running the new file, with the same arguments.
        self.assertIsNone(program.poll())
        self.assertEqual(os.stat(f"/proc/{program.pid}/exe").st_ino, os.stat(self.installed).st_ino)
        self.assertEqual(read(f"/proc/{program.pid}/cmdline", "rb").split(b"\0")[:-1],
                         [self.installed.encode(), b"--autostart"])

        # The new run announces the version once the pet is asleep, and consumes what was carried over.
        bubble = self.d.wait_for(lambda: self.orders("bubble"), timeout=30, what="the announcement")[0]
        self.assertEqual(bubble["text"], "Updated to 1.5.0 while you weren\u2019t looking \U0001F43E")
        self.assertEqual(bubble["buttons"], [{"id": "ok", "title": "Good dog"}])
        self.d.wait_for(lambda: self.settings()["update_announce"] is None, timeout=10, what="the announcement cleared")
        self.assertIsNone(self.settings()["guard_resume"])
        self.assertEqual(self.d.end(program, grace=15), 0)

    def test_bad_packages_are_refused_and_the_tray_starts_manual_runs(self):
        signature = self.signer.sign(self.original, "version:1.5.0")
        changed = bytearray(self.original)
        changed[len(changed) // 2] ^= 0x01
        self.server.set(self.release("1.5.0", bytes(changed), signature))
        inode = os.stat(self.installed).st_ino
        self.start({"auto_update": False}, [])

        # Automatic checks with automatic updates off only offer the version in the tray: the setup's,
        # and the main loop's 15 s later (waited for, so that no automatic run crosses a case below).
        self.wait_lines("update: available 1.5.0 (current 1.4.0)", 2, timeout=60)
        self.assertEqual(self.lines("update: installing"), [])
        menu = DbusMenu(self.d.env["DBUS_SESSION_BUS_ADDRESS"])
        owner = self.d.wait_for(menu.owner, timeout=30, what="the tray menu on the bus")
        offer = "Install version 1.5.0\u2026"
        self.d.wait_for(lambda: find(menu.layout(owner), offer), timeout=15, what="the tray's offer")

        def manual_run(outcome, timeout=60):
            before = len(self.lines(outcome))
            menu.click(owner, find(menu.layout(owner), offer)["dbus_id"])
            return self.wait_lines(outcome, before + 1, timeout=timeout)[-1]

        stranger = self.signer.sign(self.original, "version:1.5.0", key=self.signer.stranger)
        other_version = self.signer.sign(self.original, "version:1.6.0")
        refusals = [
            ("one byte changed", None,
             "update: install failed the package's signature does not verify: the file is not the one that was signed"),
            ("trusted version differs", self.release("1.5.0", self.original, other_version),
             "update: install failed the signature names version 1.6.0, the manifest 1.5.0"),
            ("truncated download", self.release("1.5.0", self.original, signature, serve={"kind": "cut"}),
             "update: install failed the package download failed: "),
        ]
        if os.geteuid() != 0:  # root writes in any folder
            refusals.append(("folder not writable", self.release("1.5.0", self.original, signature),
                             "update: install failed cannot write in the program's folder "))
        for name, routes, text in refusals:
            with self.subTest(name):
                if routes:
                    self.server.set(routes)
                os.chmod(self.bin, 0o555 if name == "folder not writable" else 0o755)
                line = manual_run("update: install failed")
                os.chmod(self.bin, 0o755)
                self.assertTrue(line.startswith(text), line)
                self.assert_untouched(inode)
                self.assertIsNone(self.settings()["update_announce"])
                self.assertEqual(self.lines("update: installing")[-1], "update: installing 1.5.0")

        with self.subTest("another key"):
            # Refused at the check: never installed, nothing saved for a restart.
            self.server.set(self.release("1.5.0", self.original, stranger))
            installs = len(self.lines("update: installing"))
            line = manual_run("update: check failed")
            self.assertTrue(line.startswith("update: check failed the manifest's \"signature\" is made by key "), line)
            self.assertEqual(len(self.lines("update: installing")), installs)
            self.assert_untouched(inode)
            self.assertIsNone(self.settings()["update_announce"])

        with self.subTest("older version"):
            older = self.signer.sign(self.original, "version:1.3.0")
            self.server.set(self.release("1.3.0", self.original, older))
            manual_run("update: up to date")
            bubble = self.d.wait_for(lambda: self.orders("bubble"), timeout=15, what="the up-to-date bubble")[-1]
            self.assertEqual(bubble["text"], "You\u2019re on the latest Wimbler (1.4.0) \U0001F43E")
            self.assertEqual(bubble["buttons"], [{"id": "ok", "title": "Good dog"}])
            self.assert_untouched(inode)

        with self.subTest("hanging server"):
            self.server.set({MANIFEST: {"kind": "hang"}})
            started = time.monotonic()
            line = manual_run("update: check failed", timeout=40)
            self.assertTrue(line.startswith("update: check failed cannot fetch the manifest: "), line)
            self.assertIn("timed out", line.lower())
            self.assertLess(time.monotonic() - started, 30, "the manifest's time limit holds")
            self.assert_untouched(inode)

        self.assertEqual(self.lines("update: installed"), [], "nothing was installed")


if __name__ == "__main__":
    unittest.main(verbosity=2)
