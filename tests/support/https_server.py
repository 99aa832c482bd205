#!/usr/bin/env python3
"""A loopback HTTPS server whose answers the tests script.

    https_server.py --cert CERT --key KEY --root DIR

Binds 127.0.0.1 on a free port and prints the port on the first line of stdout. Every request
re-reads DIR/routes.json, a map from request path to a route:

    {"status": 200,              # default 200
     "body": "text",             # or "file": "name in DIR" (bytes), or neither (empty body)
     "headers": {"K": "V"},      # extra response headers
     "location": "URL",          # Location header (redirects)
     "announce": 1000,           # Content-Length to announce instead of the real length
     "no_length": true,          # no Content-Length: the body ends when the connection closes
     "stall_after": 10}          # send this many body bytes, then hang without closing

A path without a route answers 404. Each request is appended to DIR/requests.log as one JSON
line {"path", "accept"}.
"""

import argparse
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    log_lock = threading.Lock()

    def log_message(self, *args):  # keep test output clean
        pass

    def record(self):
        line = json.dumps({"path": self.path, "accept": self.headers.get("Accept")})
        with self.log_lock, open(os.path.join(self.root, "requests.log"), "a") as log:
            log.write(line + "\n")

    def route(self):
        try:
            with open(os.path.join(self.root, "routes.json")) as f:
                return json.load(f).get(self.path)
        except FileNotFoundError:
            return None

    def do_GET(self):
        self.record()
        route = self.route()
        if route is None:
            route = {"status": 404, "body": "not found"}
        if "file" in route:
            with open(os.path.join(self.root, route["file"]), "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode()
        status = route.get("status", 200)

        self.send_response(status)
        for key, value in route.get("headers", {}).items():
            self.send_header(key, value)
        if "location" in route:
            self.send_header("Location", route["location"])
        if route.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        elif status != 204:
            self.send_header("Content-Length", str(route.get("announce", len(body))))
        self.end_headers()

        if "stall_after" in route:
            self.wfile.write(body[: route["stall_after"]])
            self.wfile.flush()
            time.sleep(120)
            return
        if status != 204:
            self.wfile.write(body)
        if "announce" in route:
            self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()

    Handler.root = args.root
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
