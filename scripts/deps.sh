#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build clang clang-format
  libwebkit2gtk-4.1-dev libgtk-3-dev libglib2.0-dev libcurl4-openssl-dev
  libsodium-dev libssl-dev nlohmann-json3-dev libspng-dev libzip-dev libgtest-dev libidn2-dev
  xvfb openbox dbus dbus-bin libglib2.0-bin xdotool x11-utils
  minisign nodejs openssl curl python3 python3-gi gir1.2-glib-2.0
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
