#!/usr/bin/env bash
# Makes development keys in DIR when missing: a self-signed certificate for localhost and
# 127.0.0.1 (site.pem, site.key), and with --update-key an unencrypted minisign key pair
# (update.pub, update.key) for signing local update packages. Never for release builds.
set -euo pipefail
dir=$1
mkdir -p "$dir"
if [ ! -s "$dir/site.pem" ] || [ ! -s "$dir/site.key" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/site.key" -out "$dir/site.pem" 2>/dev/null
fi
if [ "${2:-}" = --update-key ] && { [ ! -s "$dir/update.key" ] || [ ! -s "$dir/update.pub" ]; }; then
  rm -f "$dir/update.key" "$dir/update.pub"
  minisign -G -W -p "$dir/update.pub" -s "$dir/update.key" >/dev/null
fi
