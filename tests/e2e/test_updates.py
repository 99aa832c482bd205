"""Self-update against the local endpoint: tampered packages and failed installs."""

import unittest

from harness.update_fixture import INSTALL_LABEL, OFFLINE, PACKAGE, UpdateTestCase
from harness.waiting import stays, wait_until


class UpdatesTest(UpdateTestCase):
    def test_tampered_package_is_refused_quietly(self):
        self.publish(self.package[:-1] + b"!", signed=self.package)
        program, tray = self.start_installed()
        page = self.site.page()
        page.wait_loaded()
        wait_until(lambda: self.site.requests_for(f"/downloads/desktop/{PACKAGE}"), 30, "the package download")
        stays(lambda: self.bus.notices() == [], 2.0, "no notification for a refused package")
        self.assertEqual(page.invoke("check_updates"), ("error", OFFLINE))
        self.assertEqual(page.invoke("update_status"), ("ok", {"current": self.config.version, "ready": None}))
        self.assertEqual(tray.entry("Restart to update")[1].get("enabled"), False)
        self.assertEqual(self.bus.notices(), [])
        self.assertEqual(self.installed.read_bytes(), self.original)
        self.assertTrue(program.alive())

    def test_failed_install_tells_the_user_and_forgets_the_update(self):
        # Correctly signed, but not a program this system can run.
        self.publish(b"#!/bin/sh\necho not an executable\n")
        program, tray = self.start_installed()
        page = self.site.page()
        page.wait_loaded()
        self.wait_downloaded(tray)
        tray.choose(INSTALL_LABEL)
        notice = self.bus.wait_notice("Couldn't install the update")
        self.assertEqual(notice["body"], f"Download Corvel again from {self.config.site_host}.")
        self.assertTrue(program.alive())
        self.assertEqual(self.installed.read_bytes(), self.original)
        self.assertEqual(page.invoke("update_status"), ("ok", {"current": self.config.version, "ready": None}))
        self.assertNotEqual(tray.entry(INSTALL_LABEL)[1].get("enabled"), False)
        # Nothing is pending any more: choosing the entry again does nothing.
        count = len(self.bus.notices())
        tray.choose(INSTALL_LABEL)
        stays(lambda: len(self.bus.notices()) == count and program.alive(), 1.5, "nothing to happen")


if __name__ == "__main__":
    unittest.main()
