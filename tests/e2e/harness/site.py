"""The local Corvel site: HTTPS on the build's origin with the test certificate, plus a second
origin on another port. It records every request, serves the test pages, the update endpoint
and packages, and carries the control channel through which the test drives each page: a page
long-polls /ctl/next for an action, runs it (a bridge call or a script) and posts the result."""

import collections
import http.server
import itertools
import json
import socket
import ssl
import threading
import time
import urllib.parse

from .waiting import wait_until

REPORT_PDF = b"%PDF-1.4\n% Corvel end-to-end report\n" + bytes(range(256)) * 8 + b"\n%%EOF\n"


class Control:
    """Actions queued per page name; only the latest load of a page may take them, so a page
    that is being replaced cannot swallow an action meant for its successor. A page runs one
    action at a time and polls again only after posting its result, so a poll that finds an
    action still unanswered means the earlier delivery was lost (an aborted request): the
    action is delivered again."""

    def __init__(self):
        self.cv = threading.Condition()
        self.latest = {}
        self.queues = collections.defaultdict(collections.deque)
        self.inflight = {}
        self.results = {}
        self.hellos = []
        self._ids = itertools.count(1)

    def hello(self, info):
        with self.cv:
            self.latest[info["name"]] = info["load"]
            self.inflight.pop(info["name"], None)  # belonged to the page this one replaced
            self.hellos.append(info)
            self.cv.notify_all()

    def next(self, name, load, hold=5.0):
        deadline = time.monotonic() + hold
        with self.cv:
            while self.latest.get(name) == load:
                if name in self.inflight:
                    return self.inflight[name]
                if self.queues[name]:
                    self.inflight[name] = self.queues[name].popleft()
                    return self.inflight[name]
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    break
                self.cv.wait(remaining)
        return None

    def result(self, result):
        with self.cv:
            for name, action in list(self.inflight.items()):
                if action["id"] == result["id"]:
                    del self.inflight[name]
            self.results[result["id"]] = result
            self.cv.notify_all()

    def send(self, name, action):
        with self.cv:
            action = dict(action, id=next(self._ids))
            self.queues[name].append(action)
            self.cv.notify_all()
            return action

    def call(self, name, action, timeout):
        action = self.send(name, action)
        with self.cv:
            if not self.cv.wait_for(lambda: action["id"] in self.results, timeout):
                raise AssertionError(f"page {name!r} did not answer {action} within {timeout}s")
            return self.results.pop(action["id"])

    def loads(self, name):
        with self.cv:
            return [h for h in self.hellos if h["name"] == name]


class Page:
    """Drives one named page (a top page or a frame) through the control channel."""

    def __init__(self, control, name):
        self.control = control
        self.name = name

    def invoke(self, command, args=None, omit_args=False, timeout=20):
        """Calls window.corvel.invoke; returns ("ok", value) or ("error", text)."""
        result = self.control.call(self.name, {"op": "invoke", "cmd": command, "args": args,
                                                "omit_args": omit_args}, timeout)
        return ("ok", result["value"]) if result["ok"] else ("error", result["error"])

    def run(self, js, timeout=20):
        """Runs the body of an async function in the page and returns its value."""
        result = self.control.call(self.name, {"op": "eval", "js": js}, timeout)
        if not result["ok"]:
            raise AssertionError(f"script failed in page {self.name!r}: {result['error']}")
        return result["value"]

    def navigate(self, url, timeout=30):
        """Loads url in this page's place and waits for the new page to run; the old page may
        be gone before its answer arrives, so none is awaited."""
        count = len(self.loads())
        self.control.send(self.name, {"op": "eval", "js": f"location.href = {json.dumps(url)}; return null;"})
        return self.wait_loaded(count + 1, timeout)

    def loads(self):
        return self.control.loads(self.name)

    def wait_loaded(self, count=1, timeout=30):
        wait_until(lambda: len(self.loads()) >= count, timeout, f"page {self.name!r} to load (#{count})")
        return self.loads()[count - 1]


class Site:
    def __init__(self, config):
        self.config = config
        self.control = Control()
        self.requests = []  # (port, method, path) in arrival order
        self._lock = threading.Lock()
        self.manifest = None  # None: 204; else (status, bytes)
        self.packages = {}
        self._servers = []
        self.other_port = None

    # -- lifecycle ---------------------------------------------------------------------------

    def start(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.config.cert, self.config.cert_key)
        main = self._serve(self.config.site_port, context)
        other = self._serve(0, context)
        self.other_port = other.server_address[1]
        self._servers = [main, other]
        return self

    def stop(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()

    def _serve(self, port, context):
        site = self

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

            def get_request(self):
                sock, address = self.socket.accept()
                # The handshake runs in the handler's thread, on first read.
                return context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

        server = Server(("127.0.0.1", port), lambda *a: Handler(site, *a))
        threading.Thread(target=server.serve_forever, name=f"site-{port}", daemon=True).start()
        return server

    # -- what the test sees ------------------------------------------------------------------

    @property
    def origin(self):
        return self.config.site_origin

    @property
    def other_origin(self):
        return f"https://{self.config.site_host}:{self.other_port}"

    def page(self, name="top"):
        return Page(self.control, name)

    def requests_for(self, path, port=None):
        port = port or self.config.site_port
        with self._lock:
            return [r for r in self.requests if r[0] == port and r[2] == path]

    def record(self, port, method, path):
        with self._lock:
            self.requests.append((port, method, path))

    def serve_update(self, version, package_name, package, signature):
        """Publishes a release on the update endpoint."""
        url = f"{self.origin}/downloads/desktop/{package_name}"
        manifest = {"version": version, "notes": "End-to-end test release", "pub_date": "2026-01-01T00:00:00Z",
                    "platforms": {"linux-x86_64": {"url": url, "signature": signature}}}
        self.packages[package_name] = package
        self.manifest = (200, json.dumps(manifest).encode())


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def __init__(self, site, *args):
        self.site = site
        super().__init__(*args)

    def log_message(self, *args):
        pass

    def handle(self):
        try:
            super().handle()
        except (ssl.SSLError, ConnectionError, socket.timeout, OSError):
            pass  # clients that gave up (navigations, aborted polls)

    def _send(self, status, body=b"", content_type="text/plain", headers=()):
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if status != 204 and self.command != "HEAD":
            self.wfile.write(body)

    def _page(self, file_name):
        text = (self.site.config.pages / file_name).read_text()
        text = text.replace("%OTHER_ORIGIN%", self.site.other_origin).replace("%SITE_ORIGIN%", self.site.origin)
        self._send(200, text.encode(), "text/html; charset=utf-8")

    def do_GET(self):
        port = self.server.server_address[1]
        self.site.record(port, "GET", self.path)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path in ("/", "/drive.html"):
            self._page("drive.html")
        elif path == "/frames.html":
            self._page("frames.html")
        elif path == "/e2e/driver.js":
            self._send(200, (self.site.config.pages / "driver.js").read_bytes(), "text/javascript")
        elif path == "/ctl/next":
            action = self.site.control.next(query.get("name", [""])[0], query.get("load", [""])[0])
            if action is None:
                self._send(204)
            else:
                self._send(200, json.dumps(action).encode(), "application/json")
        elif path == "/files/report.pdf":
            self._send(200, REPORT_PDF, "application/pdf",
                       [("Content-Disposition", 'attachment; filename="report.pdf"')])
        elif path == "/downloads/desktop/latest.json":
            if self.site.manifest is None:
                self._send(204)
            else:
                status, body = self.site.manifest
                self._send(status, body, "application/json")
        elif path.startswith("/downloads/desktop/") and path.rsplit("/", 1)[1] in self.site.packages:
            self._send(200, self.site.packages[path.rsplit("/", 1)[1]], "application/octet-stream")
        elif path == "/favicon.ico":
            self._send(404)
        else:
            self._send(404, b"not found")

    def do_POST(self):
        port = self.server.server_address[1]
        self.site.record(port, "POST", self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = json.loads(self.rfile.read(length) or b"{}")
        if self.path == "/ctl/hello":
            self.site.control.hello(dict(body, port=port))
        elif self.path == "/ctl/result":
            self.site.control.result(body)
        self._send(204)

    def do_OPTIONS(self):
        self._send(204, headers=[("Access-Control-Allow-Methods", "GET, POST"),
                                 ("Access-Control-Allow-Headers", "Content-Type")])
