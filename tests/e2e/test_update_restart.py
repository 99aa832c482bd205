"""Self-update end to end: a signed package found by the background check, installed with
"Restart to update", and the program started again from the new executable."""

import os
import unittest

from harness.update_fixture import INSTALL_LABEL, NEW_VERSION, PACKAGE, UpdateTestCase
from harness.waiting import stays


class UpdateRestartTest(UpdateTestCase):
    def test_background_check_downloads_and_restart_installs(self):
        self.publish(self.package)
        program, tray = self.start_installed("--hidden")
        self.site.page().wait_loaded()
        self.wait_downloaded(tray)
        self.assertEqual(self.site.page().invoke("update_status"),
                         ("ok", {"current": self.config.version, "ready": NEW_VERSION}))
        self.assertEqual(len(self.site.requests_for(f"/downloads/desktop/{PACKAGE}")), 1)
        self.assertEqual(self.installed.read_bytes(), self.original)

        tray.choose(INSTALL_LABEL, ends_program=True)
        restarted = self.bus.wait_tray(count=2, timeout=30)
        pid = restarted.pid()
        if pid != program.pid:
            self.end_later(pid)
        self.assertEqual(self.installed.read_bytes(), self.package)
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            self.assertEqual(f.read().split(b"\0")[:-1], [bytes(self.installed), b"--hidden"])
        self.assertEqual(os.readlink(f"/proc/{pid}/exe"), str(self.installed))
        self.site.page().wait_loaded(2)
        stays(lambda: not self.x.viewable_windows(pid), 1.5, "the restarted program to stay hidden")


if __name__ == "__main__":
    unittest.main()
