#!/usr/bin/env bash
# The whole test suite, from a fresh Debian 12 machine: installs what is missing, builds the
# program for the test site (a loopback HTTPS origin with a pinned development certificate),
# runs every test, then runs the unit tests again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)
test_build=build/test
asan_build=build/asan
certs=$test_build/certs
port=47443

# The test build trusts a test update key, so the end-to-end tests can sign packages with it.
bash scripts/dev_keys.sh "$certs" --update-key
update_pubkey=$(base64 -w0 <"$certs/update.pub")

cmake -S . -B "$test_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVEL_WERROR=ON \
  -DCORVEL_URL="https://localhost:$port" -DCORVEL_DEV_CERT="$PWD/$certs/site.pem" \
  -DCORVEL_FIRST_CHECK_DELAY=2 -DCORVEL_UPDATE_PUBKEY="$update_pubkey" >/dev/null
cmake --build "$test_build" -j"$jobs"

cmake -S . -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVEL_WERROR=ON \
  -DCORVEL_SANITIZE=ON -DCORVEL_BUILD_GUI=OFF >/dev/null
cmake --build "$asan_build" -j"$jobs"

status=0
# A desktop test that loses a race with the machine gets one more run; a real fault fails both.
(cd "$test_build" && ctest --output-on-failure -j"$jobs" --repeat until-pass:2) || status=1
(cd "$asan_build" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -L unit -j"$jobs") || status=1
exit $status
