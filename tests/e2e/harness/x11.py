"""What the X server shows of the program: its windows, their state, title, geometry and icon."""

import ctypes
import re
import subprocess


class X11:
    def __init__(self, env):
        self.env = env

    def _run(self, *argv, check=True):
        result = subprocess.run([str(a) for a in argv], env=self.env, capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def windows_of(self, pid):
        """Toplevel windows that carry this process id (mapped or not)."""
        out = self._run("xdotool", "search", "--pid", pid, check=False)
        return [int(w) for w in out.split()]

    def info(self, window):
        out = self._run("xwininfo", "-id", window)
        def field(label):
            return re.search(rf"{label}:\s*(-?\S+)", out).group(1)
        return {"x": int(field("Absolute upper-left X")), "y": int(field("Absolute upper-left Y")),
                "width": int(field("Width")), "height": int(field("Height")),
                "map_state": field("Map State")}

    def title(self, window):
        out = self._run("xprop", "-id", window, "-notype", "_NET_WM_NAME")
        match = re.search(r'= "(.*)"', out)
        return match.group(1) if match else None

    def main_window(self, pid, title="Corvel"):
        """The program's titled window with the largest area (GTK adds small helper windows)."""
        best = None
        for window in self.windows_of(pid):
            try:
                if self.title(window) != title:
                    continue
                info = self.info(window)
            except (RuntimeError, AttributeError):
                continue  # gone meanwhile
            area = info["width"] * info["height"]
            if best is None or area > best[1]:
                best = (window, area)
        return best[0] if best else None

    def viewable_windows(self, pid):
        found = []
        for window in self.windows_of(pid):
            try:
                if self.info(window)["map_state"] == "IsViewable":
                    found.append(window)
            except (RuntimeError, AttributeError):
                pass
        return found

    def is_viewable(self, window):
        return self.info(window)["map_state"] == "IsViewable"

    def net_wm_state(self, window):
        return self._run("xprop", "-id", window, "_NET_WM_STATE")

    def icon(self, window):
        """The raw _NET_WM_ICON words, or '' when there is none."""
        out = self._run("xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON")
        return out.split("=", 1)[1].strip() if "=" in out else ""

    def active_window(self):
        out = self._run("xdotool", "getactivewindow", check=False).strip()
        return int(out) if out else None

    def click(self, window, x, y, button=1):
        self._run("xdotool", "mousemove", "--window", window, x, y, "click", button)

    def minimise(self, window):
        self._run("xdotool", "windowminimize", "--sync", window)

    def resize_and_move(self, window, width, height, x, y):
        self._run("xdotool", "windowsize", "--sync", window, width, height)
        self._run("xdotool", "windowmove", "--sync", window, x, y)

    def maximise(self, window):
        send_client_message(self.env["DISPLAY"], window, "_NET_WM_STATE",
                            [1, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", 2, 0])

    def request_close(self, window):
        """Asks the window manager to close the window, as the title-bar close button does
        (_NET_CLOSE_WINDOW; the window manager sends WM_DELETE_WINDOW to the program)."""
        send_client_message(self.env["DISPLAY"], window, "_NET_CLOSE_WINDOW", [0, 2, 0, 0, 0])


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_client_message(display_name, window, message, data):
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.send_event = 1
        event.client.window = window
        event.client.message_type = xlib.XInternAtom(display, message.encode(), 0)
        event.client.format = 32
        for i, value in enumerate(data):
            # Atom names stand for their atoms.
            event.client.data[i] = xlib.XInternAtom(display, value.encode(), 0) if isinstance(value, str) else value
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        xlib.XSendEvent(display, xlib.XDefaultRootWindow(display), 0, mask, ctypes.byref(event))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)
