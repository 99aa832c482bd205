"""The real program, started in the test's desktop."""

import os
import subprocess
import time

from .processes import Process


class Program:
    def __init__(self, binary, desktop, args=(), name="corvel"):
        self.binary = binary
        self.args = list(args)
        self.desktop = desktop
        self.log_path = desktop.logs / f"{name}-{time.monotonic_ns()}.log"
        self.process = Process([binary, *self.args], dict(desktop.env), self.log_path, cwd=desktop.home)

    @property
    def pid(self):
        return self.process.pid

    def alive(self):
        return self.process.alive()

    def wait_exit(self, timeout=15):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program (pid {self.pid}) did not exit within {timeout}s")

    def stop(self):
        return self.process.stop()

    def output(self):
        return self.process.output()

    def cmdline(self):
        with open(f"/proc/{self.pid}/cmdline", "rb") as f:
            return [a.decode() for a in f.read().split(b"\0")[:-1]]

    def exe(self):
        return os.readlink(f"/proc/{self.pid}/exe")


def run_to_end(binary, desktop, args=(), timeout=15):
    """Runs the program and waits for its end: (status, seconds taken, output)."""
    started = time.monotonic()
    program = Program(binary, desktop, args, name="second")
    status = program.wait_exit(timeout)
    program.stop()  # closes the log
    return status, time.monotonic() - started, program.output()
