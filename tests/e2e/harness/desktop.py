"""A private desktop per test: fresh HOME and XDG folders, a D-Bus session bus, an X server
with a window manager. Nothing of the machine's own session is visible to the program."""

import os
import pathlib
import shutil
import subprocess

from .processes import Process
from .waiting import wait_until


class Desktop:
    def __init__(self, root: pathlib.Path):
        self.root = root
        self.home = root / "home"
        self.config_home = self.home / ".config"
        self.data_home = self.home / ".local" / "share"
        self.cache_home = self.home / ".cache"
        self.runtime_dir = root / "runtime"
        self.downloads = self.home / "Downloads"
        self.logs = root / "logs"
        self.env = {}
        self._processes = []

    def start(self):
        for folder in (self.config_home, self.data_home, self.cache_home, self.downloads, self.logs):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        (self.config_home / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "GDK_BACKEND": "x11",
        }
        self._start_dbus()
        self._start_x()
        return self

    def stop(self):
        for process in reversed(self._processes):
            process.stop()
        self._processes.clear()

    def _start_dbus(self):
        read_end, write_end = os.pipe()
        process = Process(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                           f"--address=unix:dir={self.runtime_dir}", f"--print-address={write_end}"],
                          self.env, self.logs / "dbus.log", pass_fds=(write_end,))
        os.close(write_end)
        self._processes.append(process)
        with os.fdopen(read_end) as pipe:
            address = pipe.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start:\n" + process.output())
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_x(self):
        read_end, write_end = os.pipe()
        process = Process(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24",
                           "-nolisten", "tcp", "-noreset"],
                          self.env, self.logs / "xvfb.log", pass_fds=(write_end,))
        os.close(write_end)
        self._processes.append(process)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start:\n" + process.output())
        self.env["DISPLAY"] = ":" + number
        wm = Process(["openbox", "--sm-disable"], self.env, self.logs / "openbox.log")
        self._processes.append(wm)
        wait_until(self._window_manager_running, 15, "openbox to manage the screen")

    def _window_manager_running(self):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                             capture_output=True, text=True).stdout
        return "window id" in out

    def config_folder(self, app_id):
        return self.config_home / app_id

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
