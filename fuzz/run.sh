#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + ASan + UBSan) in build/fuzz and runs each for
# a bounded time (FUZZ_SECONDS, default 60). Corpora grow in build/fuzz/corpus/<target>; a crash
# leaves its input in build/fuzz/artifacts/ and fails the script. Not part of the test suite.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(decode access access_rules)

command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is needed" >&2; exit 2; }

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVEL_FUZZ=ON -DCORVEL_BUILD_GUI=OFF -DCORVEL_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" "${targets[@]/#/fuzz_}"

# Seeds: what pages send, and the shapes the checks distinguish.
seed() {  # target name bytes...
  mkdir -p "$build/corpus/$1"
  printf '%b' "$3" >"$build/corpus/$1/seed-$2"
}
seed decode unread '\x01{"count":3}'
seed decode unread-max '\x01{"count":4294967295}'
seed decode unread-float '\x01{"count":2.0}'
seed decode unread-neg '\x01{"count":-1}'
seed decode notify '\x02{"title":"Hi","body":null}'
seed decode notify-utf8 '\x02{"title":"caf\xc3\xa9 \\ud83d\\ude00","body":"x"}'
seed decode bytes '\x82'
seed decode none '\x00{}'
seed access site '\x00set_unread\nmain\nhttps://corvel.example/?source=app'
seed access dev '\x00show_window\nmain\nhttp://localhost:5173/'
seed access own '\x01update_status\nmain\n'
seed access frame '\x02notify\nmain\nhttps://corvel.example/\nhttps://corvel.example\nnull'

mkdir -p "$build/corpus/access_rules"
cp "$build/generated/acl.json" "$build/corpus/access_rules/seed-builtin"

mkdir -p "$build/artifacts"
status=0
for target in "${targets[@]}"; do
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" "$build/corpus/$target" -max_total_time="$seconds" \
      -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" 2>"$build/fuzz_$target.log"; then
    echo "fuzz_$target found a failure; see $build/fuzz_$target.log and $build/artifacts/" >&2
    tail -n 40 "$build/fuzz_$target.log" >&2
    status=1
  else
    grep -E "^(stat::number_of_executed_units|stat::new_units_added)" "$build/fuzz_$target.log" || true
  fi
done
exit $status
