#!/usr/bin/python3
"""Signs an update manifest as the maker would, from the package layout in
docs/export-and-update-formats.md, with python3-cryptography (not the
library the program verifies with).

    sign_package.py SEED_HEX < manifest.json

Prints the public key in hex on the first line and the signed line
"QMUPD1.<payload>.<signature>" on the second.
"""
import base64
import sys

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def main():
    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(sys.argv[1]))
    payload = sys.stdin.buffer.read()
    signature = key.sign(b"QMUPD1." + payload)
    public = key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    print(public.hex())
    print("QMUPD1." + b64url(payload) + "." + b64url(signature))


if __name__ == "__main__":
    main()
