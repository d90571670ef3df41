#!/usr/bin/env bash
# Builds the Debian package a lab installs, build/package/dunmara-veyl_<version>_amd64.deb,
# and, given a signing key, the update package that carries it.
#
#   DV_UPDATE_KEYS="<hex>;<hex>" ./scripts/package.sh
#   DV_UPDATE_KEYS=… DV_UPDATE_SIGNING_KEY=seed.hex ./scripts/package.sh [--notes TEXT]
#   ./scripts/package.sh --test
#
# DV_UPDATE_KEYS: the two Ed25519 public keys the program trusts for its
# updates (64 hex digits each, ";" between). A release refuses the source's
# placeholder keys; --test builds with them (or with the keys given) and
# marks the version "~test", for checks only: never for a lab.
# DV_UPDATE_SIGNING_KEY: a file holding the private key (64 hex digits) of
# one of those keys; the update package is then written beside the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."

test_build=0
notes=""
while [ $# -gt 0 ]; do
  case "$1" in
    --test) test_build=1 ;;
    --notes) notes="${2:?--notes needs a text}"; shift ;;
    *) echo "usage: $0 [--test] [--notes TEXT]" >&2; exit 2 ;;
  esac
  shift
done

./scripts/install-deps.sh
source scripts/env.sh

# The placeholders are the defaults written in the source.
placeholders=$(sed -n '/^set(DV_UPDATE_KEYS/,/CACHE STRING/p' apps/desktop/CMakeLists.txt | grep -oE '[0-9a-f]{64}')
keys="${DV_UPDATE_KEYS:-}"
if [ "$test_build" = 0 ]; then
  if [ -z "$keys" ]; then
    echo "package: set DV_UPDATE_KEYS to the two public update keys of the release (or give --test)" >&2
    exit 1
  fi
  for k in $placeholders; do
    if [[ "$keys" == *"$k"* ]]; then
      echo "package: DV_UPDATE_KEYS holds the source's placeholder key $k; a release needs the maker's own keys" >&2
      exit 1
    fi
  done
fi
[ -n "$keys" ] || keys=$(echo $placeholders | tr ' ' ';')
suffix=""
[ "$test_build" = 0 ] || suffix="~test"

cmake --preset package -DDV_UPDATE_KEYS="$keys" -DDV_PACKAGE_SUFFIX="$suffix" >&2
cmake --build --preset package -j "$JOBS" >&2
rm -f build/package/*.deb
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls build/package/dunmara-veyl_*.deb)
echo "$deb"

if [ -n "${DV_UPDATE_SIGNING_KEY:-}" ]; then
  version=$(dpkg-deb -f "$deb" Version)
  python3 packaging/make-update.py --key "$DV_UPDATE_SIGNING_KEY" --deb "$deb" --version "$version" \
    --notes "$notes" --out "${deb%.deb}.qmupd" >/dev/null
  echo "${deb%.deb}.qmupd"
fi
