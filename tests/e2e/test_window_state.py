"""The window's geometry kept between runs; visibility never kept."""

import json
import unittest

from harness.case import E2ETestCase
from harness.waiting import wait_until


class WindowStateTest(E2ETestCase):
    def run_until_quit(self, prepare, *args):
        """Starts the program, runs prepare(program, window), then quits from the tray."""
        count = len(self.bus.registrations) + 1
        program = self.start_program(*args)
        tray = self.bus.wait_tray(count=count)
        self.site.page().wait_loaded(count)
        window = self.wait_main_window(program, viewable="--hidden" not in args)
        result = prepare(program, window)
        tray.choose("Quit Corvel", ends_program=True)
        self.assertEqual(program.wait_exit(15), 0)
        return result

    def test_geometry_and_maximized_state_come_back(self):
        def place(program, window):
            self.x.resize_and_move(window, 1000, 700, 60, 80)
            wait_until(lambda: self.x.info(window)["width"] == 1000, 10, "the resize")
            info = self.x.info(window)
            return info["x"], info["y"], info["width"], info["height"]

        placed = self.run_until_quit(place)
        state_file = self.config_folder() / ".window-state.json"
        json.loads(state_file.read_text())  # written at exit, readable

        def check_and_maximise(program, window):
            info = self.x.info(window)
            self.assertEqual((info["x"], info["y"], info["width"], info["height"]), placed)
            self.x.maximise(window)
            wait_until(lambda: "MAXIMIZED_VERT" in self.x.net_wm_state(window), 10, "the window to maximise")
            # Hidden at exit: the next normal start shows it all the same.
            self.x.request_close(window)
            self.wait_main_window(program, viewable=False)

        self.run_until_quit(check_and_maximise)

        def check_maximised(program, window):
            state = self.x.net_wm_state(window)
            self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
            self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", state)

        self.run_until_quit(check_maximised)


if __name__ == "__main__":
    unittest.main()
