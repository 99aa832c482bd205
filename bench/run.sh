#!/usr/bin/env bash
# Builds the program and the floor for a loopback bench site, then prints the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

build=build/bench
port=47461
mkdir -p "$build/certs"
if [ ! -s "$build/certs/site.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$build/certs/site.key" -out "$build/certs/site.pem" 2>/dev/null
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF \
  -DCORVEL_URL="https://localhost:$port" -DCORVEL_DEV_CERT="$PWD/$build/certs/site.pem" >/dev/null
cmake --build "$build" -j"$(nproc)" --target corvel corvel-bench-floor corvel-inspect
exec dbus-run-session -- python3 bench/run.py --build "$build" --port "$port" "$@"
