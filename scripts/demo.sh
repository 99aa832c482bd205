#!/usr/bin/env bash
# The demo: a local HTTPS site on loopback with a generated development certificate, a program
# built for it (build/demo), and a newer build signed with a local key on the site's update
# endpoint. Runs under Xvfb when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

port=${CORVEL_DEMO_PORT:-47600}
build=build/demo
certs=$build/certs
mkdir -p "$build/app"
bash scripts/dev_keys.sh "$certs" --update-key

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVEL_BUILD_TESTS=OFF \
  -DCORVEL_URL="https://localhost:$port" -DCORVEL_DEV_CERT="$PWD/$certs/site.pem" \
  -DCORVEL_UPDATE_PUBKEY="$(base64 -w0 <"$certs/update.pub")" -DCORVEL_FIRST_CHECK_DELAY=10 >/dev/null
cmake --build "$build" --target corvel

# The program runs from a copy: installing the demo update replaces it.
cp "$build/corvel" "$build/app/corvel"
version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' config/app.json)
exec /usr/bin/python3 tools/demo/demo_site.py --port "$port" --cert "$certs/site.pem" --key "$certs/site.key" \
  --update-key "$certs/update.key" --version "$version" --program "$build/app/corvel"
