"""Links handed to the system's handlers, and downloads saved to the Downloads folder."""

import unittest

from harness.case import E2ETestCase
from harness.site import REPORT_PDF
from harness.waiting import stays, wait_until


class LinksAndDownloadsTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.program = self.start_and_load()
        self.window = self.wait_main_window(self.program)
        self.page = self.site.page()

    def click(self, element_id):
        """A real pointer click in the middle of the page element."""
        x, y = self.page.run(f"""
            const r = document.getElementById({element_id!r}).getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
        self.x.click(self.window, x, y)

    def assert_page_stayed(self):
        self.assertEqual(len(self.page.loads()), 1)
        self.assertEqual(self.page.run("return location.href;"), self.site.origin + "/?source=app")
        self.assertEqual(self.x.viewable_windows(self.program.pid), [self.window])

    def test_mail_phone_and_new_window_links_go_to_the_system_handler(self):
        cases = [
            ("mail", "mailto:team@corvel.test?subject=Hello"),
            ("mail-upper", "mailto:Upper@Corvel.test"),
            ("tel", "tel:+15550100"),
            ("blank", "https://corvel.test/welcome?from=app"),
        ]
        for number, (element, url) in enumerate(cases, start=1):
            with self.subTest(link=element):
                self.click(element)
                self.assertEqual(self.handler.wait_urls(number)[number - 1], url)
                self.assert_page_stayed()
        stays(lambda: len(self.handler.urls()) == len(cases), 1.0, "no URL opened twice")

    def test_downloads_land_in_downloads_under_free_names(self):
        downloads = self.desktop.downloads
        expected = [("report.pdf", "report.pdf is in your Downloads folder."),
                    ("report (2).pdf", "report (2).pdf is in your Downloads folder.")]
        for number, (name, body) in enumerate(expected, start=1):
            with self.subTest(download=number):
                self.click("download")
                wait_until(lambda: len(self.bus.notices()) >= number, 20, f"the notice of download {number}")
                self.assertEqual(self.bus.notices()[number - 1], ("Downloaded", body))
                self.assertEqual((downloads / name).read_bytes(), REPORT_PDF)
        # The first file is still intact beside the second, and nothing else was left behind.
        self.assertEqual((downloads / "report.pdf").read_bytes(), REPORT_PDF)
        self.assertEqual(sorted(p.name for p in downloads.iterdir()), ["report (2).pdf", "report.pdf"])
        self.assert_page_stayed()


if __name__ == "__main__":
    unittest.main()
