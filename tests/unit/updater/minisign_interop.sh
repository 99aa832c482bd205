#!/usr/bin/env bash
# corvel-release and the minisign tool read each other's keys and signatures, both ways, and
# corvel-release's manifest carries the signatures the update service expects.
# usage: minisign_interop.sh PATH/TO/corvel-release
set -euo pipefail
release=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fails() { if "$@" >/dev/null 2>&1; then echo "unexpectedly succeeded: $*" >&2; exit 1; fi; }
quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; exit 1; }; }

head -c 200000 /dev/urandom > pkg
cp pkg pkg.bad
printf x >> pkg.bad

# The minisign tool signs; corvel-release verifies (prehashed and legacy, every key form).
quiet minisign -G -W -p ms.pub -s ms.key
quiet minisign -S -s ms.key -m pkg -x pkg.ms.minisig -t "from minisign"
quiet minisign -S -l -s ms.key -m pkg -x pkg.ms-legacy.minisig
"$release" verify -p ms.pub -x pkg.ms.minisig pkg | grep -qx "Trusted comment: from minisign"
quiet "$release" verify -p ms.pub -x pkg.ms-legacy.minisig pkg
quiet "$release" verify -P "$(base64 -w0 ms.pub)" -x pkg.ms.minisig pkg
quiet "$release" verify -P "$(sed -n 2p ms.pub)" -x pkg.ms.minisig pkg
fails "$release" verify -p ms.pub -x pkg.ms.minisig pkg.bad
fails "$release" verify -p ms.pub -x pkg.ms-legacy.minisig pkg.bad

# corvel-release signs; the minisign tool verifies.
"$release" keygen --unencrypted -p cr.pub -s cr.key > cr.b64 2>/dev/null
[ "$(cat cr.b64)" = "$(base64 -w0 cr.pub)" ] && [ "$(wc -c < cr.b64)" -eq 153 ]
[ "$(stat -c %a cr.key)" = 600 ]
fails "$release" keygen --unencrypted -p cr.pub -s cr.key  # never overwrites a key unasked
quiet "$release" sign -s cr.key pkg
quiet minisign -V -p cr.pub -m pkg
quiet "$release" sign --legacy -s cr.key -t "legacy one" -x pkg.legacy.minisig pkg
minisign -V -p cr.pub -m pkg -x pkg.legacy.minisig | grep -qx "Trusted comment: legacy one"
fails minisign -V -p cr.pub -m pkg.bad -x pkg.minisig
fails minisign -V -p ms.pub -m pkg -x pkg.minisig            # another key id
fails "$release" verify -p cr.pub -x pkg.ms.minisig pkg

# Encrypted secret keys, both ways.
quiet env CORVEL_RELEASE_PASSWORD=pw "$release" keygen -p enc.pub -s enc.key
echo pw | quiet minisign -S -s enc.key -m pkg -x pkg.enc.minisig
quiet "$release" verify -p enc.pub -x pkg.enc.minisig pkg
printf 'pw\npw\n' | quiet minisign -G -p ms-enc.pub -s ms-enc.key
echo pw | quiet "$release" sign -s ms-enc.key -x pkg.ms-enc.minisig pkg
quiet minisign -V -p ms-enc.pub -m pkg -x pkg.ms-enc.minisig
echo "" | fails "$release" keygen -p empty.pub -s empty.key  # no empty password

# The manifest embeds each .minisig text as base64.
quiet "$release" manifest --version 2.0.0 --notes "Faster." --date 2026-01-02T03:04:05Z \
  --platform "linux-x86_64=https://corvel.example/dl/corvel,x,y,pkg.minisig" \
  --platform "windows-x86_64-msi=https://corvel.example/dl/setup.msi,pkg.legacy.minisig" -o out.json
python3 - <<'PY'
import base64, json
m = json.load(open("out.json"))
assert m["version"] == "2.0.0" and m["notes"] == "Faster." and m["pub_date"] == "2026-01-02T03:04:05Z", m
linux = m["platforms"]["linux-x86_64"]
assert linux["url"] == "https://corvel.example/dl/corvel,x,y", linux
assert base64.b64decode(linux["signature"]) == open("pkg.minisig", "rb").read()
win = m["platforms"]["windows-x86_64-msi"]
assert base64.b64decode(win["signature"]) == open("pkg.legacy.minisig", "rb").read()
PY
fails "$release" manifest --version v2 --platform "linux-x86_64=https://x/p,pkg.minisig"
fails "$release" manifest --version 2.0.0 --platform "linux-x86_64=http://x/p,pkg.minisig"
fails "$release" manifest --version 2.0.0 --platform "linux-amd64=https://x/p,pkg.minisig"
fails "$release" manifest --version 2.0.0 --platform "linux-x86_64=https://x/p,pkg"
fails "$release" manifest --version 2.0.0 --date yesterday --platform "linux-x86_64=https://x/p,pkg.minisig"
echo "minisign interop: ok"
