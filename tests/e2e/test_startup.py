"""Start-up, the hidden start, single instance, and closing to the tray."""

import unittest

from harness.case import E2ETestCase
from harness.program import run_to_end
from harness.waiting import stays


class StartupTest(E2ETestCase):
    def test_normal_start_opens_the_site_in_a_visible_window(self):
        program = self.start_and_load()
        window = self.wait_main_window(program)
        self.assertEqual(self.x.title(window), "Corvel")
        info = self.x.info(window)
        self.assertEqual((info["width"], info["height"]), (1280, 820))
        self.assertEqual(len(self.page_loads()), 1)
        self.assertEqual(self.site.page().loads()[0]["href"], self.site.origin + "/?source=app")

    def test_hidden_start_shows_only_the_tray_icon(self):
        cases = [
            (["--hidden"], False),
            (["--verbose", "--hidden", "x"], False),
            (["--HIDDEN"], True),
            (["--hidden=1"], True),
            (["-hidden"], True),
        ]
        for number, (args, visible) in enumerate(cases, start=1):
            with self.subTest(args=args):
                program = self.start_program(*args)
                self.bus.wait_tray(count=number)
                self.site.page().wait_loaded(number)
                if visible:
                    self.wait_main_window(program)
                else:
                    stays(lambda: not self.x.viewable_windows(program.pid), 2.0, "no window shown")
                program.stop()

    def test_second_launch_shows_the_running_window_and_exits_zero(self):
        first = self.start_and_load()
        window = self.wait_main_window(first)
        for args in (["--hidden"], []):
            with self.subTest(args=args):
                self.x.request_close(window)
                self.wait_main_window(first, viewable=False)
                status, _seconds, output = run_to_end(self.config.binary, self.desktop, args)
                self.assertEqual(status, 0, output)
                self.assertEqual(self.wait_main_window(first), window)
                self.assertTrue(first.alive())
        # The second launches made no window, tray icon or page of their own.
        self.assertEqual(len(self.bus.registrations), 1)
        self.assertEqual(len(self.page_loads()), 1)

    def test_closing_hides_the_window_and_keeps_the_page(self):
        program = self.start_and_load()
        window = self.wait_main_window(program)
        page = self.site.page()
        page.run("window.keptState = 'still here'; return null;")
        self.x.request_close(window)
        self.wait_main_window(program, viewable=False)
        stays(program.alive, 1.0, "the program keeps running after close")
        self.bus.wait_tray().activate()
        self.wait_main_window(program)
        self.assertEqual(page.run("return window.keptState;"), "still here")
        self.assertEqual(len(page.loads()), 1)
        self.assertEqual(len(self.page_loads()), 1)


if __name__ == "__main__":
    unittest.main()
