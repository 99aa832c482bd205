"""A copy of the program to update, and releases signed with the test key on the local endpoint."""

import os
import shutil
import signal

from .case import E2ETestCase
from .signing import sign
from .waiting import wait_until

NEW_VERSION = "1.3.4"
PACKAGE = f"corvel-{NEW_VERSION}"
INSTALL_LABEL = f"Restart to update to {NEW_VERSION}"
OFFLINE = "Couldn't reach Corvel. Check your connection and try again."


class UpdateTestCase(E2ETestCase):
    def setUp(self):
        super().setUp()
        # The program replaces its own executable, so it runs from a copy.
        folder = self.desktop.root / "installed"
        folder.mkdir()
        self.installed = folder / "corvel"
        shutil.copy2(self.config.binary, self.installed)
        self.original = self.installed.read_bytes()
        # Trailing bytes do not change how an ELF file runs, and tell the new file from the old.
        self.package = self.original + b"\n# corvel e2e " + NEW_VERSION.encode() + b"\n"

    def publish(self, package, signed=None):
        signature = sign(self.config.update_secret_key, package if signed is None else signed)
        self.site.serve_update(NEW_VERSION, PACKAGE, package, signature)

    def start_installed(self, *args):
        program = self.start_program(*args, binary=self.installed)
        return program, self.bus.wait_tray()

    def wait_downloaded(self, tray):
        notice = self.bus.wait_notice("Corvel has an update", 30)
        self.assertEqual(notice["body"], f'Version {NEW_VERSION} is ready. Choose "Restart to update" in the tray menu.')
        wait_until(lambda: tray.entry(INSTALL_LABEL)[1].get("enabled", True), 10, "the install entry")

    def end_later(self, pid):
        def end():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.addCleanup(end)
