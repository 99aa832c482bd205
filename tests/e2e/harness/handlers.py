"""The desktop's URL handlers for the test user: one recorded handler, made the default for
mail, telephone and web addresses, that writes each URL it is given to a file."""

from .waiting import wait_until

SCHEMES = ("mailto", "tel", "http", "https")


class RecordedHandler:
    def __init__(self, desktop):
        self.record = desktop.root / "opened-urls.txt"
        self.script = desktop.root / "record-url"
        self.desktop = desktop

    def install(self):
        self.script.write_text(f'#!/bin/sh\nfor url in "$@"; do printf \'%s\\n\' "$url" >> {self.record}; done\n')
        self.script.chmod(0o755)
        applications = self.desktop.data_home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        mime_types = ";".join(f"x-scheme-handler/{s}" for s in SCHEMES) + ";"
        (applications / "corvel-e2e-opener.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recorded opener\n"
            f"Exec={self.script} %u\nMimeType={mime_types}\nNoDisplay=true\n")
        defaults = "".join(f"x-scheme-handler/{s}=corvel-e2e-opener.desktop\n" for s in SCHEMES)
        (self.desktop.config_home / "mimeapps.list").write_text("[Default Applications]\n" + defaults)
        return self

    def urls(self):
        try:
            return self.record.read_text().splitlines()
        except FileNotFoundError:
            return []

    def wait_urls(self, count, timeout=15):
        return wait_until(lambda: self.urls() if len(self.urls()) >= count else None, timeout,
                          f"{count} URL(s) handed to the system's handler (got {self.urls()})")
