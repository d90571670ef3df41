#!/usr/bin/env bash
# Builds a test package with a throw-away pair of update keys and checks it
# as a lab's computer would meet it: dpkg-deb's view of it, lintian, and the
# packaged program started headless from the unpacked tree (with a private
# Secret Service): first-run setup waiting, and its update package accepted.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Two throw-away keys: the first signs the test's update package.
python3 - "$scratch" <<'PY'
import os, sys
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
keys = []
for i in range(2):
    seed = os.urandom(32)
    if i == 0:
        with open(os.path.join(sys.argv[1], "seed.hex"), "w") as f:
            f.write(seed.hex())
    keys.append(Ed25519PrivateKey.from_private_bytes(seed).public_key().public_bytes(Encoding.Raw, PublicFormat.Raw).hex())
with open(os.path.join(sys.argv[1], "keys"), "w") as f:
    f.write(";".join(keys))
PY
out=$(DV_UPDATE_KEYS=$(cat "$scratch/keys") DV_UPDATE_SIGNING_KEY="$scratch/seed.hex" \
      ./scripts/package.sh --test --notes "A package check")
deb=$(echo "$out" | grep '\.deb$')
qmupd=$(echo "$out" | grep '\.qmupd$')

lintian --fail-on error --tag-display-limit 0 "$deb"
dpkg-deb -x "$deb" "$scratch/root"
libs/platform/tests/run_with_secret_service.sh python3 packaging/check_package.py "$deb" "$qmupd" "$scratch/root"
