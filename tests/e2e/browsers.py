"""Real browsers on the virtual desktop, showing pages served over TLS on loopback.

The guarded sites are served under their real names: a test certificate authority is made at test
time, the server's certificate names every host, Chromium maps the names to loopback with
--host-resolver-rules and Firefox with network.dns.localDomains (the authority goes into the fresh
profile's certificate store). Every address carries the server's port.

    with Desktop(atspi=True, window_manager=True) as d, SiteServer(d.root, HOSTS) as s:
        chromium = start_chromium(d, [s.url("www.youtube.com", "/watch?v=1", "Cats")])
"""

import html
import os
import ssl
import subprocess
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GUARDED_HOSTS = [
    "youtube.com", "www.youtube.com", "m.youtube.com", "reddit.com", "www.reddit.com",
    "netflix.com", "www.netflix.com", "twitch.tv", "www.twitch.tv", "tiktok.com", "www.tiktok.com",
]
PLAIN_HOSTS = ["example.org", "www.example.org", "docs.example.net"]


def make_certificates(folder, hosts):
    """Makes a certificate authority and a server certificate for hosts; returns their paths."""
    ca_key, ca_crt = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, crt = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
                    "-out", ca_crt, "-days", "2", "-subj", "/CN=Wimbler test authority",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=" + hosts[0]], **quiet)
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                ",".join("DNS:" + h for h in hosts) + "\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key,
                    "-CAcreateserial", "-out", crt, "-days", "2", "-extfile", ext], **quiet)
    return ca_crt, crt, key


class _Pages(BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 (the library's name)
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == "/favicon.ico":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        query = urllib.parse.parse_qs(parts.query)
        host = (self.headers.get("Host") or "").split(":")[0]
        title = query.get("t", [host + parts.path])[0]
        body = (f"<!doctype html><html><head><meta charset='utf-8'><title>{html.escape(title)}"
                f"</title></head><body><h1>{html.escape(title)}</h1>"
                f"<p>Served for {html.escape(host)}.</p><input aria-label='Search the page'>"
                f"</body></html>").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class SiteServer:
    """An HTTPS server on 127.0.0.1 answering every host of its certificate with a titled page."""

    def __init__(self, folder, hosts=None):
        self.hosts = list(hosts or GUARDED_HOSTS + PLAIN_HOSTS)
        self.folder = os.path.join(folder, "tls")
        os.makedirs(self.folder, exist_ok=True)
        self.ca, cert, key = make_certificates(self.folder, self.hosts)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self._server = ThreadingHTTPServer(("127.0.0.1", 0), _Pages)
        self._server.daemon_threads = True
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        return False

    def url(self, host, path="/", title=None):
        if title is not None:
            sep = "&" if "?" in path else "?"
            path = path + sep + "t=" + urllib.parse.quote(title)
        return f"https://{host}:{self.port}{path}"


def start_chromium(desktop, server, urls, extra_env=None, accessibility=True):
    """Starts Debian's Chromium with a fresh profile on the desktop, showing urls as tabs."""
    profile = os.path.join(desktop.root, "chromium-profile-%d" % len(desktop._procs))
    os.makedirs(profile, exist_ok=True)
    rules = ", ".join(f"MAP {h} 127.0.0.1" for h in server.hosts)
    env = {"ACCESSIBILITY_ENABLED": "1"} if accessibility else {}
    env.update(extra_env or {})
    args = ["/usr/lib/chromium/chromium", "--no-sandbox", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-default-apps",
            "--password-store=basic", "--use-mock-keychain", "--disable-gpu",
            "--disable-dev-shm-usage", "--test-type", "--user-data-dir=" + profile,
            "--ignore-certificate-errors", "--host-resolver-rules=" + rules,
            "--window-position=0,0", "--window-size=1200,800"]
    if accessibility:
        args.append("--force-renderer-accessibility")
    return desktop.spawn(args + list(urls), env=env)


def start_firefox(desktop, server, urls, extra_env=None, accessibility=True):
    """Starts Firefox ESR with a fresh profile that trusts the test authority and maps the hosts."""
    profile = os.path.join(desktop.root, "firefox-profile-%d" % len(desktop._procs))
    os.makedirs(profile, exist_ok=True)
    subprocess.run(["certutil", "-N", "-d", "sql:" + profile, "--empty-password"], check=True,
                   timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["certutil", "-A", "-d", "sql:" + profile, "-n", "wimbler-test", "-t", "C,,",
                    "-i", server.ca], check=True, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    prefs = {
        "network.dns.localDomains": ",".join(server.hosts),
        "network.stricttransportsecurity.preloadlist": False,
        "dom.security.https_first": False,
        "dom.security.https_only_mode": False,
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "browser.aboutwelcome.enabled": False,
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "browser.tabs.warnOnClose": False,
        "browser.tabs.warnOnCloseOtherTabs": False,
        "browser.sessionstore.resume_from_crash": False,
        "app.update.enabled": False,
        "app.normandy.enabled": False,
        "extensions.update.enabled": False,
        "browser.safebrowsing.malware.enabled": False,
        "browser.safebrowsing.phishing.enabled": False,
        "network.captive-portal-service.enabled": False,
        "network.connectivity-service.enabled": False,
        "browser.newtabpage.enabled": False,
        "browser.startup.page": 0,
        "browser.tabs.unloadOnLowMemory": False,
        "browser.ml.enable": False,
        "sidebar.revamp": False,
    }
    with open(os.path.join(profile, "user.js"), "w") as f:
        for key, value in prefs.items():
            text = ("true" if value else "false") if isinstance(value, bool) else \
                (str(value) if isinstance(value, int) else '"' + value + '"')
            f.write(f'user_pref("{key}", {text});\n')
    env = {"GNOME_ACCESSIBILITY": "1", "MOZ_CRASHREPORTER_DISABLE": "1"} if accessibility else \
        {"MOZ_CRASHREPORTER_DISABLE": "1"}
    env.update(extra_env or {})
    args = ["firefox-esr", "--no-remote", "--profile", profile, "--width", "1200", "--height", "800"]
    return desktop.spawn(args + list(urls), env=env)
