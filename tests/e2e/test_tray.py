"""The tray icon as a tray host sees it: tooltip, menu, clicks, the unread count and badge."""

import unittest

from harness.case import E2ETestCase
from harness.waiting import stays, wait_until

SEPARATOR = ("separator", None, None, None)
MENU_AT_START = [
    ("item", "Open Corvel", True, None),
    SEPARATOR,
    ("item", "Open at login", True, True),  # the first run registers the login item
    ("item", "Check for updates", True, None),
    ("item", "Restart to update", False, None),
    SEPARATOR,
    ("item", "Quit Corvel", True, None),
]
OFFLINE = "Couldn't reach Corvel. Check your connection and try again."


class TrayTest(E2ETestCase):
    def test_icon_and_menu_at_start(self):
        program = self.start_program("--hidden")
        tray = self.bus.wait_tray()
        wait_until(lambda: (self.config_folder() / "login-item-set").exists(), 15, "the first-run login item")
        self.assertEqual(tray.tooltip(), "Corvel")
        properties = tray.properties()
        self.assertFalse(properties["ItemIsMenu"])
        self.assertTrue(properties["IconPixmap"], "the icon carries its image")
        self.assertEqual(tray.menu_entries(), MENU_AT_START)
        # The disabled entry cannot be chosen.
        tray.choose("Restart to update")
        stays(program.alive, 1.0, "the program keeps running")
        self.assertEqual(self.bus.notices(), [])

    def test_activate_and_open_show_the_window_and_quit_exits_zero(self):
        program = self.start_and_load("--hidden")
        tray = self.bus.wait_tray()
        tray.activate()
        window = self.wait_main_window(program)
        wait_until(lambda: self.x.active_window() == window, 10, "the window to have the focus")

        self.x.request_close(window)
        self.wait_main_window(program, viewable=False)
        tray.choose("Open Corvel")
        self.wait_main_window(program)

        self.x.minimise(window)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.x.net_wm_state(window), 10, "the window to minimise")
        tray.activate()
        self.wait_main_window(program)
        self.assertEqual(len(self.page_loads()), 1)

        self.x.request_close(window)
        self.wait_main_window(program, viewable=False)
        tray.choose("Quit Corvel", ends_program=True)
        self.assertEqual(program.wait_exit(15), 0)

    def test_unread_count_sets_tooltip_and_window_icon(self):
        program = self.start_and_load()
        window = self.wait_main_window(program)
        tray = self.bus.wait_tray()
        page = self.site.page()
        plain_icon = wait_until(lambda: self.x.icon(window), 10, "the window icon")

        self.assertEqual(page.invoke("set_unread", {"count": 3}), ("ok", None))
        self.assertEqual(tray.tooltip(), "Corvel · 3 unread")
        badged_icon = wait_until(lambda: self.x.icon(window) != plain_icon and self.x.icon(window), 10,
                                 "the badge on the window icon")
        self.assertEqual(page.invoke("set_unread", {"count": 1}), ("ok", None))
        self.assertEqual(tray.tooltip(), "Corvel · 1 unread")
        self.assertEqual(self.x.icon(window), badged_icon)

        self.assertEqual(page.invoke("set_unread", {"count": 0}), ("ok", None))
        self.assertEqual(tray.tooltip(), "Corvel")
        wait_until(lambda: self.x.icon(window) == plain_icon, 10, "the badge to go")

        # A hidden window still gets the count.
        self.x.request_close(window)
        self.wait_main_window(program, viewable=False)
        self.assertEqual(page.invoke("set_unread", {"count": 7}), ("ok", None))
        self.assertEqual(tray.tooltip(), "Corvel · 7 unread")
        self.assertEqual(self.x.icon(window), badged_icon)
        self.assertEqual(self.x.title(window), "Corvel")

    def test_check_for_updates_answers_in_a_notification(self):
        self.start_program("--hidden")
        tray = self.bus.wait_tray()
        # The background check (shortened in the test build) finds nothing and stays silent.
        wait_until(lambda: self.site.requests_for("/downloads/desktop/latest.json"), 20, "the background check")
        tray.choose("Check for updates")
        notice = self.bus.wait_notice("Corvel is up to date")
        self.assertEqual(notice["body"], f"You have the latest version, {self.config.version}.")

        self.site.manifest = (500, b"server error")
        tray.choose("Check for updates")
        self.assertEqual(self.bus.wait_notice("Couldn't check for updates")["body"], OFFLINE)
        self.assertEqual(len(self.bus.notices()), 2)
        self.assertEqual(tray.entry("Restart to update")[1].get("enabled"), False)


if __name__ == "__main__":
    unittest.main()
