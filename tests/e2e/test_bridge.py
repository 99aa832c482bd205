"""The site's commands through window.corvel.invoke, and who may call them."""

import unittest

from harness.case import E2ETestCase
from harness.waiting import wait_until

NOT_ALLOWED = "Command {} not allowed by ACL"
COMMANDS = ["show_window", "set_unread", "notify", "update_status", "check_updates", "restart_to_update"]


class BridgeTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.program = self.start_and_load()
        self.window = self.wait_main_window(self.program)
        self.tray = self.bus.wait_tray()
        self.page = self.site.page()

    def test_commands_answer_as_documented(self):
        self.assertEqual(self.page.invoke("update_status"), ("ok", {"current": self.config.version, "ready": None}))
        self.assertEqual(self.page.invoke("set_unread", {"count": 3}), ("ok", None))
        self.assertEqual(self.tray.tooltip(), "Corvel · 3 unread")
        self.assertEqual(self.page.invoke("restart_to_update", omit_args=True), ("ok", None))
        self.assertTrue(self.program.alive())

        self.x.request_close(self.window)
        self.wait_main_window(self.program, viewable=False)
        self.assertEqual(self.page.invoke("show_window"), ("ok", None))
        self.wait_main_window(self.program)

    def test_argument_errors_leave_the_unread_state_alone(self):
        self.assertEqual(self.page.invoke("set_unread", {"count": 5}), ("ok", None))
        prefix = "invalid args `count` for command `set_unread`: "
        cases = [
            ({"count": -1}, None),
            ({"count": 4294967296}, None),
            ({"count": 2.5}, None),
            ({"count": "3"}, None),
            ({}, "command set_unread missing required key count"),
            ({"other": 1}, "command set_unread missing required key count"),
        ]
        for args, detail in cases:
            with self.subTest(args=args):
                kind, text = self.page.invoke("set_unread", args)
                self.assertEqual(kind, "error")
                self.assertTrue(text.startswith(prefix), text)
                if detail is not None:
                    self.assertEqual(text, prefix + detail)
        kind, text = self.page.invoke("set_unread", omit_args=True)
        self.assertEqual((kind, text), ("error", prefix + "command set_unread missing required key count"))
        bytes_call = self.page.run("""
            try { await window.corvel.invoke("set_unread", new Uint8Array([1, 2])); return "answered"; }
            catch (e) { return typeof e === "string" ? e : e.message; }""")
        self.assertEqual(bytes_call, prefix + "command set_unread expected a value for key count "
                                              "but the IPC call used a bytes payload")
        self.assertEqual(self.tray.tooltip(), "Corvel · 5 unread")
        self.assertEqual(self.page.invoke("set_unread", {"count": 4294967295, "extra": True}), ("ok", None))
        self.assertEqual(self.tray.tooltip(), "Corvel · 4294967295 unread")

    def test_notify_cuts_title_and_body_by_characters(self):
        cases = [
            ({"title": "t" * 121, "body": "b" * 401}, ("t" * 120, "b" * 400)),
            ({"title": "a" * 119 + "€😀", "body": None}, ("a" * 119 + "€", "")),
            ({"title": "Only a title"}, ("Only a title", "")),
        ]
        for args, notice in cases:
            with self.subTest(args=args):
                before = len(self.bus.notices())
                self.assertEqual(self.page.invoke("notify", args), ("ok", None))
                wait_until(lambda: len(self.bus.notices()) > before, 10, "the notification")
                self.assertEqual(self.bus.notices()[before], notice)
        before = len(self.bus.notices())
        for args, key in (({"body": "no title"}, "title"), ({"title": 7}, "title"), ({"title": "x", "body": 3}, "body")):
            with self.subTest(args=args):
                kind, text = self.page.invoke("notify", args)
                self.assertEqual(kind, "error")
                self.assertTrue(text.startswith(f"invalid args `{key}` for command `notify`: "), text)
        self.assertEqual(len(self.bus.notices()), before)

    def test_another_origin_in_the_window_is_refused(self):
        self.page.navigate(self.site.other_origin + "/drive.html")
        self.assertTrue(self.page.loads()[-1]["href"].startswith(self.site.other_origin))
        for command in COMMANDS:
            with self.subTest(command=command):
                self.assertEqual(self.page.invoke(command, {"count": 1, "title": "x"}),
                                 ("error", NOT_ALLOWED.format(command)))
        self.assertEqual(self.tray.tooltip(), "Corvel")
        self.assertEqual(self.bus.notices(), [])

    def test_frames_are_judged_by_their_own_origin(self):
        self.page.navigate(self.site.origin + "/frames.html")
        frames = {name: self.site.page(name) for name in ("frame", "sandboxed")}
        for name, frame in frames.items():
            frame.wait_loaded()
            with self.subTest(frame=name):
                self.assertEqual(frame.invoke("set_unread", {"count": 9}), ("error", NOT_ALLOWED.format("set_unread")))
                self.assertEqual(frame.invoke("notify", {"title": "from a frame"}),
                                 ("error", NOT_ALLOWED.format("notify")))
        self.assertEqual(self.tray.tooltip(), "Corvel")
        self.assertEqual(self.bus.notices(), [])
        # The page holding the frames is the site's own and keeps its access.
        self.assertEqual(self.page.invoke("set_unread", {"count": 2}), ("ok", None))
        self.assertEqual(self.tray.tooltip(), "Corvel · 2 unread")

    def test_unknown_commands_are_refused(self):
        for command in ("exit", "restart", "Set_Unread"):
            with self.subTest(command=command):
                self.assertEqual(self.page.invoke(command, {}), ("error", NOT_ALLOWED.format(command)))
        self.assertTrue(self.program.alive())


if __name__ == "__main__":
    unittest.main()
