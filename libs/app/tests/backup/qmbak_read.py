#!/usr/bin/python3
"""Reads a backup file (.qmbak) written by the lab program, from the format
description in docs/file-formats.md alone, and prints the number of users in
it. Usage: qmbak_read.py FILE SECRET WORKDIR. Exit status 0 when it opened,
1 with a message on standard error when it did not. A format-3 file is
rebuilt as WORKDIR/rebuilt.db, a plain SQLite database whose integrity check
must pass."""
import base64
import hashlib
import json
import os
import sqlite3
import struct
import subprocess
import sys
import zlib

from argon2.low_level import Type, hash_secret_raw
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

PAYLOAD_LABEL = b"DV-QMBAK2-PAYLD1"
PAYLOAD_KEY_LABEL = b"DV-QMBAK2-PAYLOADKEY"
WRAP_LABEL = b"DV-BMK01"
PAGES_MAGIC = b"DVQMB3P1"
CHUNK_KEY_LABEL = b"DV-QMBAK3-CHUNKKEY"


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def data_key(manifest, secret):
    kdf = manifest["kdf"]
    if isinstance(kdf, list):
        kdf = {"m_kib": kdf[0], "t": kdf[1], "p": kdf[2]}
    for salt, wrapped in ((manifest["salt_pw"], manifest["wrapped_pw"]), (manifest["salt_rk"], manifest["wrapped_rk"])):
        kek = hash_secret_raw(secret.encode("utf-8"), bytes.fromhex(salt), time_cost=kdf["t"],
                              memory_cost=kdf["m_kib"], parallelism=kdf["p"], hash_len=32, type=Type.ID, version=19)
        sealed = base64.b64decode(wrapped, validate=True)
        try:
            return AESGCM(kek).decrypt(sealed[:12], sealed[12:], WRAP_LABEL)
        except InvalidTag:
            continue
    fail("wrong backup password or recovery key")


def rebuild_pages(payload, key, out_path):
    """Format 3: the pages, chunk by chunk, into a plain database file."""
    head = payload[:60]
    if len(head) != 60 or head[:8] != PAGES_MAGIC:
        fail("not a format-3 payload")
    salt = head[8:40]
    chunk_bytes, compression = struct.unpack_from("<IB", head, 40)
    page_size, page_count = struct.unpack_from("<IQ", head, 48)
    if compression != 1 or head[45:48] != b"\0\0\0":
        fail("unknown compression")
    payload_key = hashlib.sha256(PAYLOAD_KEY_LABEL + key).digest()
    chunk_key = HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=CHUNK_KEY_LABEL).derive(payload_key)
    image_len = page_size * page_count
    count = (image_len + chunk_bytes - 1) // chunk_bytes
    pos = 60
    with open(out_path, "wb") as out:
        for i in range(count):
            (n,) = struct.unpack_from("<I", payload, pos)
            sealed = payload[pos + 4:pos + 4 + n]
            pos += 4 + n
            nonce = b"\0" * 4 + i.to_bytes(8, "big")
            aad = head + (b"\x01" if i == count - 1 else b"\x00")
            try:
                packed = AESGCM(chunk_key).decrypt(nonce, sealed, aad)
            except InvalidTag:
                fail("payload does not decrypt")
            pages = subprocess.run(["zstd", "-d", "-q", "-c"], input=packed, capture_output=True, check=True).stdout
            if len(pages) != min(chunk_bytes, image_len - i * chunk_bytes):
                fail("a chunk is not of its size")
            out.write(pages)
    if pos != len(payload):
        fail("bytes after the last chunk")


def main():
    path, secret, work = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(path, "rb") as f:
        blob = f.read()
    first = blob.find(b"\n")
    second = blob.find(b"\n", first + 1)
    if first < 0 or second < 0:
        fail("not a backup file")
    magic = blob[:first].rstrip()
    if magic not in (b"QMBAK1", b"QMBAK2", b"QMBAK3"):
        fail("not a backup file")
    manifest = json.loads(blob[first + 1:second])
    payload = blob[second + 1:]
    if manifest["format"] != int(magic[-1:]):
        fail("format differs from magic")
    if len(payload) != manifest["payload_len"] or hashlib.sha256(payload).hexdigest() != manifest["payload_sha256"]:
        fail("checksum mismatch")
    key = data_key(manifest, secret)
    if magic == b"QMBAK2":
        payload_key = hashlib.sha256(PAYLOAD_KEY_LABEL + key).digest()
        try:
            compressed = AESGCM(payload_key).decrypt(payload[:12], payload[12:], PAYLOAD_LABEL)
        except InvalidTag:
            fail("payload does not decrypt")
        inflater = zlib.decompressobj(-15)
        image = inflater.decompress(compressed)
        if not inflater.eof or inflater.unused_data or len(image) != manifest["plain_len"]:
            fail("image is not of its stated size")
        out = os.path.join(work, "image.db")
        with open(out, "wb") as f:
            f.write(image)
        con = sqlite3.connect(out)
        print(con.execute("SELECT count(*) FROM users").fetchone()[0])
        con.close()
    elif magic == b"QMBAK3":
        out = os.path.join(work, "rebuilt.db")
        rebuild_pages(payload, key, out)
        con = sqlite3.connect(out)
        checked = con.execute("PRAGMA integrity_check").fetchall()
        if checked != [("ok",)]:
            fail("integrity check: %r" % checked)
        print(con.execute("SELECT count(*) FROM users").fetchone()[0])
        con.close()
    else:
        out = os.path.join(work, "format1.db")
        with open(out, "wb") as f:
            f.write(payload)
        sql = "PRAGMA key = \"x'%s'\";\nSELECT count(*) FROM users;\n" % key.hex()
        run = subprocess.run(["sqlcipher", out], input=sql, capture_output=True, text=True)
        lines = [line for line in run.stdout.splitlines() if line.strip() and line.strip() != "ok"]
        if run.returncode != 0 or not lines:
            fail("sqlcipher could not read it: " + run.stderr.strip())
        print(lines[-1].strip())


if __name__ == "__main__":
    main()
