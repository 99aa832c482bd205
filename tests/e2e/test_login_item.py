"""The login item: an XDG autostart entry registered once per user, toggled from the tray."""

import configparser
import shlex
import unittest

from harness.case import E2ETestCase
from harness.waiting import wait_until


class LoginItemTest(E2ETestCase):
    def autostart_file(self):
        return self.desktop.config_home / "autostart" / f"{self.config.app_id}.desktop"

    def registered_command(self):
        """The command the autostart entry starts, or None when the entry is absent or off."""
        path = self.autostart_file()
        if not path.exists():
            return None
        entry = configparser.ConfigParser(interpolation=None, strict=False)
        entry.optionxform = str
        entry.read(path)
        section = entry["Desktop Entry"]
        if section.get("Hidden") == "true" or section.get("X-GNOME-Autostart-enabled") == "false":
            return None
        return shlex.split(section["Exec"])

    def login_checked(self, tray):
        return tray.entry("Open at login")[1].get("toggle-state") == 1

    def marker(self):
        return self.config_folder() / "login-item-set"

    def quit(self, program, tray):
        tray.choose("Quit Corvel", ends_program=True)
        self.assertEqual(program.wait_exit(15), 0)

    def test_first_run_registers_once(self):
        program = self.start_and_load()
        tray = self.bus.wait_tray()
        wait_until(self.marker().exists, 15, "the marker file")
        self.assertEqual(self.marker().read_bytes(), b"1")
        self.assertEqual(self.registered_command(), [str(self.config.binary), "--hidden"])
        wait_until(lambda: self.login_checked(tray), 5, "the check mark")
        self.quit(program, tray)

        # The user switched the entry off outside the program: a later start leaves it off.
        self.autostart_file().unlink()
        program = self.start_program()
        tray = self.bus.wait_tray(count=2)
        self.site.page().wait_loaded(2)
        self.assertIsNone(self.registered_command())
        self.assertFalse(self.login_checked(tray))
        self.quit(program, tray)

        # Without the marker the first-run rule runs again.
        self.marker().unlink()
        self.start_program()
        tray = self.bus.wait_tray(count=3)
        wait_until(self.marker().exists, 15, "the marker file again")
        self.assertEqual(self.registered_command(), [str(self.config.binary), "--hidden"])
        wait_until(lambda: self.login_checked(tray), 5, "the check mark")

    def test_toggling_twice_returns_to_the_start(self):
        self.start_program()
        tray = self.bus.wait_tray()
        wait_until(self.marker().exists, 15, "the marker file")
        for expected in (False, True):
            with self.subTest(registered=expected):
                tray.choose("Open at login")
                wait_until(lambda: self.login_checked(tray) == expected, 10, f"the check mark to be {expected}")
                self.assertEqual(self.registered_command() is not None, expected)
        self.assertEqual(self.registered_command(), [str(self.config.binary), "--hidden"])


if __name__ == "__main__":
    unittest.main()
