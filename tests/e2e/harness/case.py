"""The base of every end-to-end test: a fresh desktop, site, tray host, notification server
and URL handler per test, torn down afterwards; the program's log is printed on failure."""

import os
import pathlib
import sys
import tempfile
import unittest

from . import config as config_module
from .bus import BusPeer
from .desktop import Desktop
from .handlers import RecordedHandler
from .program import Program
from .site import Site
from .waiting import wait_until
from .x11 import X11


class E2ETestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.config = config_module.load()
        root = pathlib.Path(tempfile.mkdtemp(prefix="corvel-e2e-"))
        self.desktop = Desktop(root)
        self.addCleanup(self._remove_root)
        self.desktop.start()
        self.addCleanup(self.desktop.stop)
        self.bus = BusPeer(self.desktop.env["DBUS_SESSION_BUS_ADDRESS"]).start()
        self.addCleanup(self.bus.stop)
        self.site = Site(self.config).start()
        self.addCleanup(self.site.stop)
        self.handler = RecordedHandler(self.desktop).install()
        self.x = X11(self.desktop.env)
        self.programs = []
        self.addCleanup(self._stop_programs)

    # -- the program -------------------------------------------------------------------------

    def start_program(self, *args, binary=None):
        program = Program(binary or self.config.binary, self.desktop, args)
        self.programs.append(program)
        return program

    def start_and_load(self, *args, binary=None, load=1):
        """Starts the program and waits for the site page to run in its window."""
        program = self.start_program(*args, binary=binary)
        self.site.page().wait_loaded(load)
        return program

    def wait_main_window(self, program, viewable=True, timeout=20):
        """The window titled "Corvel", once it is (or is not) viewable."""
        def ready():
            window = self.x.main_window(program.pid)
            if window is None:
                return None
            return window if self.x.is_viewable(window) == viewable else None
        state = "shown" if viewable else "hidden"
        return wait_until(ready, timeout, f"the main window to be {state}")

    def config_folder(self):
        return self.desktop.config_folder(self.config.app_id)

    def page_loads(self):
        return self.site.requests_for("/?source=app")

    # -- cleanup -----------------------------------------------------------------------------

    def _stop_programs(self):
        failed = self._failed()
        for program in self.programs:
            program.stop()
            if failed:
                sys.stderr.write(f"\n--- program log {program.args} (pid {program.pid}) ---\n{program.output()}\n")

    def _failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result is None:
            return False
        return any(test is self for test, _ in list(result.failures) + list(result.errors))

    def _remove_root(self):
        if os.environ.get("CORVEL_E2E_KEEP"):
            sys.stderr.write(f"\nkept {self.desktop.root}\n")
        else:
            self.desktop.remove()
