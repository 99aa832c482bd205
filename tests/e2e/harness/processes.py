"""Processes the harness starts, each ended by its own id."""

import ctypes
import os
import signal
import subprocess

_PR_SET_PDEATHSIG = 1


def _end_with_parent():
    # A test runner killed on time-out must not leave its desktop running.
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


class Process:
    """A child process whose output goes to a log file."""

    def __init__(self, argv, env, log_path, cwd=None, pass_fds=()):
        self.argv = [str(a) for a in argv]
        self.log_path = log_path
        self._log = open(log_path, "ab")
        self.popen = subprocess.Popen(self.argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                      stdout=self._log, stderr=subprocess.STDOUT,
                                      pass_fds=pass_fds, preexec_fn=_end_with_parent)

    @property
    def pid(self):
        return self.popen.pid

    def alive(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        """The exit status, or raises subprocess.TimeoutExpired."""
        return self.popen.wait(timeout=timeout)

    def stop(self, timeout=10):
        """Ends the process (SIGTERM, then SIGKILL) and returns its status."""
        if self.alive():
            try:
                os.kill(self.pid, signal.SIGTERM)
                self.popen.wait(timeout=timeout)
            except ProcessLookupError:
                pass
            except subprocess.TimeoutExpired:
                os.kill(self.pid, signal.SIGKILL)
                self.popen.wait(timeout=timeout)
        self._log.close()
        return self.popen.returncode

    def output(self):
        if not self._log.closed:
            self._log.flush()
        try:
            with open(self.log_path, "rb") as log:
                return log.read().decode("utf-8", "replace")
        except OSError:
            return ""
