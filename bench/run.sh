#!/usr/bin/env bash
# Builds the program and the floor for a loopback bench site, then prints the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

build=build/bench
port=47461
bash scripts/dev_keys.sh "$build/certs"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEL_BUILD_TESTS=OFF \
  -DCORVEL_URL="https://localhost:$port" -DCORVEL_DEV_CERT="$PWD/$build/certs/site.pem" >/dev/null
cmake --build "$build" -j"$(nproc)" --target corvel corvel-bench-floor corvel-inspect corvel-release
exec dbus-run-session -- python3 bench/run.py --build "$build" --port "$port" "$@"
