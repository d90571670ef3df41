#!/usr/bin/python3
"""Makes the update package (.qmupd) that carries a Debian package as its
installer, signed with one of the maker's two update keys
(docs/export-and-update-formats.md).

    make-update.py --key SEED_FILE --deb PACKAGE.deb --version V
                   [--release-date YYYY-MM-DD] [--notes TEXT] --out FILE.qmupd

SEED_FILE holds the 32-byte Ed25519 private key as 64 hex digits; it is read
from a file so that it never shows in a process list. Prints the public key,
which must be one of the build's DV_UPDATE_KEYS.
"""
import argparse
import base64
import datetime
import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--key", required=True)
    ap.add_argument("--deb", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--release-date", default=datetime.date.today().isoformat())
    ap.add_argument("--notes", default="")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    datetime.date.fromisoformat(a.release_date)

    with open(a.key, encoding="ascii") as f:
        seed = bytes.fromhex(f.read().strip())
    if len(seed) != 32:
        sys.exit("make-update: the key file must hold 64 hex digits")
    key = Ed25519PrivateKey.from_private_bytes(seed)
    with open(a.deb, "rb") as f:
        installer = f.read()
    manifest = {
        "version": a.version,
        "release_date": a.release_date,
        "platform": "linux-amd64",
        "installer_name": os.path.basename(a.deb),
        "sha256": hashlib.sha256(installer).hexdigest(),
        "notes": a.notes,
    }
    payload = json.dumps(manifest, ensure_ascii=False).encode("utf-8")
    signature = key.sign(b"QMUPD1." + payload)
    line = "QMUPD1." + b64url(payload) + "." + b64url(signature) + "\n"
    tmp = a.out + ".part"
    with open(tmp, "wb") as f:
        f.write(line.encode("ascii"))
        f.write(installer)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, a.out)
    print(key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw).hex())


if __name__ == "__main__":
    main()
