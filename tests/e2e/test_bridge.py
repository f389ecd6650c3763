"""The page bridge on the real web view: commands and their promises, rejections as plain strings,
unknown commands, a frame of another origin that tries to call, and event payloads that must arrive
as the very JSON values sent."""

import http.server
import os
import sys
import threading
import unittest

from desktop import Desktop
from probe import Probe

FRAME = """<!doctype html><html><body><script>
const out = {native: typeof window.native, deliver: typeof window.__nativeDeliver};
try { out.top = typeof window.top.native; } catch (e) { out.top = 'blocked'; }
const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
const done = () => parent.postMessage(out, '*');
const attempt = (message) => h.postMessage(message).then((r) => String(r), (e) => 'error: ' + e.message);
if (!h) { out.reply = 'no channel'; done(); } else {
  Promise.all([
    attempt(JSON.stringify({t: 'guess', k: 'invoke', c: 'iframe_echo', a: {}})),
    attempt(JSON.stringify({k: 'invoke', c: 'iframe_echo', a: {}})),
    attempt({k: 'invoke', c: 'iframe_echo', a: {}}),
  ]).then((replies) => { out.replies = replies; done(); });
}
try { window.top.location = location.origin + '/away.html'; } catch (e) {}
</script></body></html>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = FRAME.encode() if self.path.startswith("/frame.html") else b"<p>away</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class BridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.desktop = Desktop().start()
        cls.probe = Probe(cls.desktop)
        frame = f"http://127.0.0.1:{cls.server.server_address[1]}/frame.html"
        cls.probe.send(op="open", label="main", page="bridge.html?frame=" + frame)
        cls.probe.report("ready", timeout=30)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        cls.server.shutdown()

    def test_script_is_injected_into_our_page(self):
        self.assertEqual(self.probe.report("script"), {"case": "script", "native": "object", "frozen": True})

    def test_command_reply_resolves_the_promise(self):
        self.assertEqual(self.probe.report("echo"),
                         {"case": "echo", "ok": True, "value": {"a": 1, "s": "x", "list": [True, None]}})

    def test_reply_settled_later_from_another_thread_resolves_the_promise(self):
        self.assertEqual(self.probe.report("later"), {"case": "later", "ok": True, "value": {"n": 7}})

    def test_handler_error_is_the_exact_rejection_text_as_a_plain_string(self):
        self.assertEqual(self.probe.report("fail"),
                         {"case": "fail", "ok": False, "type": "string", "isError": False,
                          "value": "Wrong password."})

    def test_assets_are_served_with_types_and_ranges(self):
        size = os.path.getsize(os.path.join(os.path.dirname(__file__), "probe", "pages", "below.html"))
        r = self.probe.report("assets")
        self.assertEqual(r["whole"]["status"], 200)
        self.assertEqual(r["whole"]["type"], "text/html; charset=utf-8")
        self.assertEqual(r["whole"]["length"], size)
        self.assertEqual(r["whole"]["head"], "<!doctype html>")
        self.assertEqual((r["part"]["status"], r["part"]["range"], r["part"]["head"]),
                         (206, f"bytes 0-8/{size}", "<!doctype"))
        self.assertEqual((r["tail"]["status"], r["tail"]["range"], r["tail"]["length"]),
                         (206, f"bytes {size - 6}-{size - 1}/{size}", 6))
        self.assertEqual((r["beyond"]["status"], r["beyond"]["range"]), (416, f"bytes */{size}"))
        self.assertEqual(r["missing"]["status"], 404)

    def test_unknown_command_is_rejected_as_not_found(self):
        r = self.probe.report("unknown")
        self.assertEqual((r["type"], r["value"]), ("string", "Command no_such_command not found"))

    def test_page_window_operations_answer(self):
        self.assertEqual(self.probe.report("window-op"), {"case": "window-op", "ok": True, "value": None})

    def test_new_windows_are_refused(self):
        self.assertTrue(self.probe.report("new-window")["opened"])

    def test_frame_of_another_origin_can_call_nothing(self):
        r = self.probe.report("iframe", timeout=30)
        data = r["data"]
        self.assertTrue(r["origin"].startswith("http://127.0.0.1:"))
        self.assertEqual(data["native"], "undefined")
        self.assertEqual(data["deliver"], "undefined")
        self.assertEqual(data["top"], "blocked")
        for reply in data.get("replies", [data.get("reply")]):
            self.assertIn(reply, ("0invalid message", "no channel"))
        calls = [m for m in self.probe.drain() if m["kind"] == "call" and m["command"] == "iframe_echo"]
        self.assertEqual(calls, [])

    def test_event_payloads_arrive_intact_from_another_thread(self):
        payloads = [
            {"q": "say \"hi\" and 'bye'", "b": "back\\slash \\\" \\n", "s": "</script><script>alert(1)</script>",
             "ls": "line\u2028separator\u2029para", "e": "emoji \U0001F436\U0001F431 \u00e9", "nul": "a\u0000b",
             "n": [1, -2.5, None, True], "nested": {"k": ["v"]}},
            "a plain string with \"quotes\"",
            None,
            12345678901,
        ]
        for p in payloads:
            self.probe.send(op="emit", label="main", event="ev", payload=p)
            got = self.probe.report("event")
            self.assertEqual(got["payload"], p)
            self.assertEqual(got["href"].split("?")[0], "app://app/bridge.html",
                             "the page was not navigated away")
        self.assertEqual([m for m in self.probe.drain()
                          if m["kind"] == "report" and m["data"]["case"] == "unlistened-handler-ran"], [])

    def test_a_burst_of_events_arrives_whole_and_in_order(self):
        self.probe.send(op="bench", label="main", event="burst", events=500)
        self.assertEqual(self.probe.report("burst")["got"], list(range(500)))

    def test_event_to_a_missing_window_is_dropped(self):
        self.probe.send(op="emit", label="nobody", event="ev", payload=1)
        m = self.probe.expect(lambda m: m["kind"] == "emit-failed")
        self.assertEqual(m["error"], "window nobody not found")


if __name__ == "__main__":
    unittest.main(verbosity=2)
