#!/usr/bin/env python3
"""Benchmarks of the desktop program against floors measured in the same run.

Prints figures and asserts nothing: start-up time and memory against a bare WebKitGTK window,
idle cost, bridge round trips against a raw script message, update download + verification
against Debian's minisign. Run through bench/run.sh, which builds what is needed.
"""
import argparse
import base64
import http.server
import json
import os
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent

PAGE = """<!doctype html><html><head><title>bench</title></head><body><p>Bench page</p>
<script>
window.addEventListener('load', () => { fetch('/loaded', {method: 'POST', body: 'x'}); });
</script></body></html>"""

BRIDGE_PAGE = """<!doctype html><html><head><title>bridge</title></head><body><script>
const MODE = '%s', N = %d;
function call() {
  if (MODE === 'floor') return window.webkit.messageHandlers.floor.postMessage('{}');
  return window.corvel.invoke('update_status');
}
async function run() {
  for (let i = 0; i < 200; i++) await call();  // warm-up
  // The page clock is coarse, so each sample is the mean of a block of calls.
  const BLOCK = 20, times = [];
  for (let b = 0; b < N / BLOCK; b++) {
    const t0 = performance.now();
    for (let i = 0; i < BLOCK; i++) await call();
    times.push((performance.now() - t0) / BLOCK);
  }
  await fetch('/result', {method: 'POST', body: JSON.stringify(times)});
}
window.addEventListener('load', () => setTimeout(run, 300));
</script></body></html>"""


class Site:
    """A loopback HTTPS site recording when pages report back."""

    def __init__(self, cert, key, port):
        self.page = PAGE
        self.loaded = threading.Event()
        self.result = None
        self.result_ready = threading.Event()
        self.files = {}
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?")[0]
                if path in site.files:
                    body, kind = site.files[path]
                else:
                    body, kind = site.page.encode(), "text/html; charset=utf-8"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                data = self.rfile.read(length)
                if self.path == "/loaded":
                    site.loaded.set()
                elif self.path == "/result":
                    site.result = json.loads(data)
                    site.result_ready.set()
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def reset(self, page=PAGE):
        self.page = page
        self.loaded.clear()
        self.result = None
        self.result_ready.clear()


class Desktop:
    """Xvfb with a window manager, for the duration of the run."""

    def __enter__(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24",
                                      "-nolisten", "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        number = os.read(read, 16).decode().strip()
        os.close(read)
        self.display = ":" + number
        self.wm = subprocess.Popen(["openbox"], env={**os.environ, "DISPLAY": self.display},
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        return self

    def __exit__(self, *exc):
        for process in (self.wm, self.xvfb):
            process.terminate()
            process.wait()


def tree_pids(root):
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry.name))
            except OSError:
                pass
    pids, todo = [], [root]
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo.extend(children.get(pid, []))
    return pids


def tree_memory_kib(root):
    """Resident and proportional set size of a process and all its descendants."""
    rss = pss = 0
    for pid in tree_pids(root):
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Rss:"):
                    rss += int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def thread_counters(pid):
    """CPU ticks and context switches (wakeups) per thread name of one process."""
    counters = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            fields = (task / "stat").read_text().rsplit(")", 1)[1].split()
            ticks = int(fields[11]) + int(fields[12])
            switches = 0
            for line in (task / "status").read_text().splitlines():
                if line.endswith("ctxt_switches:") or "ctxt_switches" in line:
                    switches += int(line.split()[1])
        except OSError:
            continue
        total = counters.setdefault(name, [0, 0, 0])
        total[0] += ticks
        total[1] += switches
        total[2] += 1
    return counters


class Launcher:
    def __init__(self, display, work):
        self.display = display
        self.work = Path(work)
        self.count = 0

    def env(self):
        self.count += 1
        home = self.work / f"home{self.count}"
        for sub in ("config", "data", "cache", "runtime"):
            (home / sub).mkdir(parents=True, exist_ok=True)
        os.chmod(home / "runtime", 0o700)
        return {**os.environ, "DISPLAY": self.display, "HOME": str(home), "NO_AT_BRIDGE": "1",
                "XDG_CONFIG_HOME": str(home / "config"), "XDG_DATA_HOME": str(home / "data"),
                "XDG_CACHE_HOME": str(home / "cache"), "XDG_RUNTIME_DIR": str(home / "runtime")}

    def start(self, argv):
        return subprocess.Popen(argv, env=self.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=10)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def start_and_wait(launcher, site, argv, timeout=30):
    site.reset()
    t0 = time.monotonic()
    process = launcher.start(argv)
    if not site.loaded.wait(timeout):
        stop(process)
        raise RuntimeError(f"{argv[0]} did not load the page")
    return process, time.monotonic() - t0


def bench_startup(args, launcher, site, url):
    runs = {"floor": [], "corvel": []}
    memory = {"floor": [], "corvel": []}
    commands = {"floor": [args.floor, url, args.cert, "localhost"], "corvel": [args.program]}
    for _ in range(args.runs):
        for name, argv in commands.items():
            process, seconds = start_and_wait(launcher, site, argv)
            time.sleep(1.0)  # let the page settle before reading memory
            memory[name].append(tree_memory_kib(process.pid))
            stop(process)
            runs[name].append(seconds)
    floor_t, corvel_t = statistics.median(runs["floor"]), statistics.median(runs["corvel"])
    floor_rss = statistics.median(m[0] for m in memory["floor"]) / 1024
    corvel_rss = statistics.median(m[0] for m in memory["corvel"]) / 1024
    floor_pss = statistics.median(m[1] for m in memory["floor"]) / 1024
    corvel_pss = statistics.median(m[1] for m in memory["corvel"]) / 1024
    print(f"start-up to page loaded: floor {floor_t * 1000:.0f} ms, program {corvel_t * 1000:.0f} ms, "
          f"ratio {corvel_t / floor_t:.2f} (target <= 1.10)")
    print(f"memory of the process tree (RSS): floor {floor_rss:.1f} MB, program {corvel_rss:.1f} MB, "
          f"difference {corvel_rss - floor_rss:+.1f} MB (target <= +8 MB)")
    print(f"memory of the process tree (PSS): floor {floor_pss:.1f} MB, program {corvel_pss:.1f} MB, "
          f"difference {corvel_pss - floor_pss:+.1f} MB")


def bench_idle(args, launcher, site):
    for label, argv in (("hidden", [args.program, "--hidden"]), ("shown", [args.program])):
        process, _ = start_and_wait(launcher, site, argv)
        time.sleep(2)
        before = thread_counters(process.pid)
        time.sleep(args.idle_seconds)
        after = thread_counters(process.pid)
        stop(process)
        hz = os.sysconf("SC_CLK_TCK")
        cpu = sum(after[n][0] - before.get(n, [0, 0])[0] for n in after) / hz
        print(f"idle {args.idle_seconds} s, window {label}: UI process CPU {cpu * 1000:.0f} ms")
        for name in sorted(after):
            wakeups = after[name][1] - before.get(name, [0, 0])[1]
            per_minute = wakeups * 60 / args.idle_seconds
            print(f"    thread {name!r} x{after[name][2]}: {wakeups} wakeups ({per_minute:.1f}/min)")


def bench_bridge(args, launcher, site, url):
    results = {}
    for name, argv in (("floor", [args.floor, url, args.cert, "localhost"]), ("corvel", [args.program])):
        site.reset(BRIDGE_PAGE % (name, args.calls))
        process = launcher.start(argv)
        ok = site.result_ready.wait(120)
        stop(process)
        if not ok:
            print(f"bridge round trip: {name} sent no result")
            return
        times = sorted(site.result)
        results[name] = (statistics.median(times), times[int(len(times) * 0.99) - 1])
    (fm, f99), (cm, c99) = results["floor"], results["corvel"]
    print(f"bridge round trip over {args.calls} calls in blocks of 20: floor median {fm * 1000:.0f} us p99 {f99 * 1000:.0f} us; "
          f"program median {cm * 1000:.0f} us p99 {c99 * 1000:.0f} us; ratio {cm / fm:.2f} (target <= 1.5)")


def bench_update(args, site, work):
    work = Path(work)
    key = work / "bench.key"
    pub = work / "bench.pub"
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", pub, "-s", key], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pubkey = base64.b64encode(pub.read_bytes()).decode()
    for megabytes in args.sizes:
        package = work / f"package-{megabytes}"
        with open(package, "wb") as out:
            chunk = os.urandom(1 << 20)
            for _ in range(megabytes):
                out.write(chunk)
        subprocess.run(["minisign", "-S", "-s", key, "-m", package], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        signature = base64.b64encode(Path(str(package) + ".minisig").read_bytes()).decode()
        manifest = {"version": "9.9.9", "platforms": {"linux-x86_64": {
            "url": f"{args.origin}/pkg/{megabytes}", "signature": signature}}}
        site.files = {"/downloads/desktop/latest.json": (json.dumps(manifest).encode(), "application/json"),
                      f"/pkg/{megabytes}": (package.read_bytes(), "application/octet-stream")}
        request = json.dumps({"endpoint": f"{args.origin}/downloads/desktop/latest.json", "pubkey": pubkey,
                              "current": "1.3.3", "ca_file": args.cert}) + "\n"
        ours, floors, verify_ours, verify_theirs = [], [], [], []
        fetched = work / "fetched"
        for _ in range(args.runs):
            ours.append(timed([args.inspect, "check"], request))
            # The floor does the same work with standard tools: fetch the bytes with curl, verify
            # them with minisign, and take the SHA-256 that corvel-inspect check prints.
            floors.append(timed(["curl", "-sS", "--cacert", args.cert, "-o", fetched,
                                 f"{args.origin}/pkg/{megabytes}"])
                          + timed(["minisign", "-V", "-p", pub, "-x", f"{package}.minisig", "-m", fetched])
                          + timed(["sha256sum", fetched]))
            verify_ours.append(timed([args.release, "verify", "-p", pub, package]))
            verify_theirs.append(timed(["minisign", "-V", "-p", pub, "-m", package]))
        answer = json.loads(subprocess.run([args.inspect, "check"], input=request.encode(),
                                           capture_output=True).stdout.decode().splitlines()[-1])
        if answer.get("outcome") != "downloaded":
            print(f"update {megabytes} MB: check failed: {answer}")
            return
        peak = peak_rss_mib([args.inspect, "check"], request)
        mine, floor = statistics.median(ours), statistics.median(floors)
        v_mine, v_floor = statistics.median(verify_ours), statistics.median(verify_theirs)
        print(f"update {megabytes} MB: download + verify {megabytes / mine:.0f} MB/s against curl + minisign -V + sha256sum "
              f"{megabytes / floor:.0f} MB/s, ratio {floor / mine:.2f} (target >= 1.0); verify only "
              f"{megabytes / v_mine:.0f} MB/s against minisign -V {megabytes / v_floor:.0f} MB/s, ratio "
              f"{v_floor / v_mine:.2f}; peak RSS {peak:.0f} MB (target <= {megabytes + 16} MB)")
        fetched.unlink(missing_ok=True)
        package.unlink()


def timed(argv, stdin_text=None):
    t0 = time.monotonic()
    subprocess.run(argv, input=stdin_text.encode() if stdin_text else None, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t0


def peak_rss_mib(argv, stdin_text):
    """The child's own peak (VmHWM, counted from its exec), read until it exits: the rusage
    figure would include the memory of this Python process from before the exec."""
    child = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    child.stdin.write(stdin_text.encode())
    child.stdin.close()
    peak = 0
    while child.poll() is None:
        try:
            for line in Path(f"/proc/{child.pid}/status").read_text().splitlines():
                if line.startswith("VmHWM:"):
                    peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.01)
    return peak / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--port", type=int, default=47461)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--sizes", type=int, nargs="*", default=[1, 64, 256])
    parser.add_argument("--only", nargs="*", default=["startup", "idle", "bridge", "update"])
    args = parser.parse_args()
    build = Path(args.build).resolve()
    args.program, args.floor, args.inspect = str(build / "corvel"), str(build / "corvel-bench-floor"), str(build / "corvel-inspect")
    args.release = str(build / "corvel-release")
    args.cert, key = str(build / "certs/site.pem"), str(build / "certs/site.key")
    args.origin = f"https://localhost:{args.port}"
    url = args.origin + "/?source=app"
    site = Site(args.cert, key, args.port)
    work = tempfile.mkdtemp(prefix="corvel-bench-")
    try:
        if "update" in args.only:
            bench_update(args, site, work)
        site.files = {}
        with Desktop() as desktop:
            launcher = Launcher(desktop.display, work)
            if "startup" in args.only:
                bench_startup(args, launcher, site, url)
            if "bridge" in args.only:
                bench_bridge(args, launcher, site, url)
            if "idle" in args.only:
                bench_idle(args, launcher, site)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        site.server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
