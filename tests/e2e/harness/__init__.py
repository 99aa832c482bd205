"""Harness for the end-to-end tests: a private desktop (Xvfb, openbox, D-Bus session), a
local HTTPS site that drives the page through the bridge, a tray host and notification
server over D-Bus, a recorded URL handler, and the real program."""
