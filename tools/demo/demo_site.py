#!/usr/bin/env python3
"""The Corvel demo: a local HTTPS site on loopback (the site origin of the demo build, plus a
second origin for a frame that is refused the bridge), an update endpoint offering a newer,
locally signed build, and the program started against it. Without a display it runs under
Xvfb on a private D-Bus session and prints the notifications the program shows."""

import argparse
import base64
import http.server
import json
import os
import pathlib
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading

PAGES = pathlib.Path(__file__).resolve().parent / "pages"
REPORT = b"%PDF-1.4\n% Corvel demo report\n%%EOF\n"


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, required=True, help="the port of the build's site origin")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--update-key", required=True, help="minisign secret key the build trusts")
    parser.add_argument("--version", required=True, help="the version the demo build runs")
    parser.add_argument("--program", required=True, help="the program to start (a copy: updates replace it)")
    return parser.parse_args()


def newer(version):
    major, minor, patch = (int(p) for p in version.split("-")[0].split("+")[0].split("."))
    return f"{major}.{minor}.{patch + 1}"


def signed_release(args, origin):
    """latest.json and the package: the program itself, with a trailing mark, signed."""
    package = pathlib.Path(args.program).read_bytes() + b"\n# corvel demo update\n"
    version = newer(args.version)
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "package"
        path.write_bytes(package)
        subprocess.run(["minisign", "-S", "-s", args.update_key, "-m", str(path), "-t", f"Corvel {version} demo"],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True)
        signature = base64.b64encode((pathlib.Path(folder) / "package.minisig").read_bytes()).decode()
    name = f"corvel-{version}"
    manifest = {"version": version, "notes": "Demo release", "pub_date": "2026-01-01T00:00:00Z",
                "platforms": {"linux-x86_64": {"url": f"{origin}/downloads/desktop/{name}", "signature": signature}}}
    return json.dumps(manifest, indent=2).encode(), name, package


def serve(port, context, routes):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, fmt, *a):
            sys.stderr.write(f"site :{port}  {fmt % a}\n")

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            route = routes.get(path)
            if route is None:
                self.send_error(404)
                return
            body, content_type, headers = route
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def page(name, origin, other_origin):
    text = (PAGES / name).read_text().replace("%SITE_ORIGIN%", origin).replace("%OTHER_ORIGIN%", other_origin)
    return text.encode(), "text/html; charset=utf-8", ()


def headless_session(root):
    """Xvfb, openbox and a private session bus; returns (environment, processes)."""
    env = dict(os.environ, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
    processes = []
    read_end, write_end = os.pipe()
    processes.append(subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                       "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        env["DISPLAY"] = ":" + pipe.readline().strip()
    processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    read_end, write_end = os.pipe()
    processes.append(subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       f"--address=unix:dir={root}", f"--print-address={write_end}"],
                                      pass_fds=(write_end,), stderr=subprocess.DEVNULL))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        env["DBUS_SESSION_BUS_ADDRESS"] = pipe.readline().strip()
    return env, processes


def print_notifications(address):
    """Owns the notification service on a private bus and prints what arrives."""
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib

    xml = """<node><interface name="org.freedesktop.Notifications">
      <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
        <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
        <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
        <arg type="u" direction="out"/></method>
      <method name="CloseNotification"><arg type="u" direction="in"/></method>
      <method name="GetCapabilities"><arg type="as" direction="out"/></method>
      <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
        <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
    </interface></node>"""

    def run():
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        context = GLib.MainContext.new()
        context.push_thread_default()
        connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        counter = [0]

        def on_call(conn, sender, path, interface, method, params, invocation):
            if method == "Notify":
                values = params.unpack()
                counter[0] += 1
                print(f"notification: {values[3]!r} / {values[4]!r}", flush=True)
                invocation.return_value(GLib.Variant("(u)", (counter[0],)))
            elif method == "GetCapabilities":
                invocation.return_value(GLib.Variant("(as)", (["body"],)))
            elif method == "GetServerInformation":
                invocation.return_value(GLib.Variant("(ssss)", ("corvel-demo", "Corvel", "1.0", "1.2")))
            else:
                invocation.return_value(None)

        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        connection.register_object("/org/freedesktop/Notifications", info, on_call, None, None)
        connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                             GLib.Variant("(su)", ("org.freedesktop.Notifications", 4)), None, 0, 5000, None)
        GLib.MainLoop.new(context, False).run()

    threading.Thread(target=run, daemon=True).start()


def stop_on_signal(number, frame):
    raise KeyboardInterrupt


def main():
    args = parse_args()
    origin = f"https://localhost:{args.port}"
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    other_routes = {}
    other = serve(0, context, other_routes)
    other_origin = f"https://localhost:{other.server_address[1]}"
    other_routes["/frame.html"] = page("frame.html", origin, other_origin)
    manifest, package_name, package = signed_release(args, origin)
    serve(args.port, context, {
        "/": page("index.html", origin, other_origin),
        "/about.html": page("about.html", origin, other_origin),
        "/files/report.pdf": (REPORT, "application/pdf", [("Content-Disposition", 'attachment; filename="report.pdf"')]),
        "/downloads/desktop/latest.json": (manifest, "application/json", ()),
        f"/downloads/desktop/{package_name}": (package, "application/octet-stream", ()),
    })

    print(f"demo site: {origin}/  (frame origin {other_origin}; update {newer(args.version)} offered)", flush=True)
    processes = []
    env = dict(os.environ)
    root = tempfile.mkdtemp(prefix="corvel-demo-")
    if not env.get("DISPLAY"):
        env, processes = headless_session(root)
        print_notifications(env["DBUS_SESSION_BUS_ADDRESS"])
        print(f"no display: running under Xvfb on {env['DISPLAY']} (notifications are printed here)", flush=True)
    signal.signal(signal.SIGTERM, stop_on_signal)  # a terminated demo cleans up like Ctrl+C
    program = subprocess.Popen([args.program], env=env)
    print(f"program started (pid {program.pid}); quit it from the tray menu, or press Ctrl+C here", flush=True)
    try:
        status = program.wait()
        print(f"program ended with status {status}")
    except KeyboardInterrupt:
        program.send_signal(signal.SIGTERM)
        program.wait()
    finally:
        for process in reversed(processes):
            process.terminate()
            process.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
