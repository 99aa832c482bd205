"""Polling with a deadline: the program's effects arrive asynchronously."""

import time


class Timeout(AssertionError):
    pass


def wait_until(probe, timeout=15.0, what="condition", interval=0.05):
    """Calls probe() until it returns a truthy value, which is returned; fails after timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # the probe's subject may not exist yet
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise Timeout(f"timed out after {timeout:.0f}s waiting for {what}{detail}")
        time.sleep(interval)


def stays(probe, duration=1.5, what="condition", interval=0.1):
    """Fails as soon as probe() turns false within duration: a check that nothing happens."""
    deadline = time.monotonic() + duration
    while time.monotonic() < deadline:
        if not probe():
            raise AssertionError(f"{what} did not hold")
        time.sleep(interval)
