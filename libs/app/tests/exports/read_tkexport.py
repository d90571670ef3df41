#!/usr/bin/python3
"""Reads a .tkexport file from its documented layout alone, independently of
the program: python3-cryptography for AES-256-GCM, python3-argon2 for the key.

    read_tkexport.py FILE PASSWORD

Prints the document's JSON text. Exit codes: 2 the file does not open (wrong
password or changed bytes), 3 the layout or gzip header differs from the
format notes, 4 the header or document is not compact JSON with sorted keys.
"""
import gzip
import json
import struct
import sys


from argon2.low_level import Type, hash_secret_raw
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def fail(code, why):
    print(why, file=sys.stderr)
    sys.exit(code)


def canonical(text, value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False) == text


def main():
    path, password = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    if data[:8] != b"TKEXPORT":
        fail(3, "no TKEXPORT magic")
    (h,) = struct.unpack("<I", data[8:12])
    header_text = data[12 : 12 + h].decode("utf-8")
    header = json.loads(header_text)
    if not canonical(header_text, header):
        fail(4, "header is not compact sorted JSON")
    kdf = header["kdf"]
    if header["cipher"] != "aes-256-gcm" or header["compression"] != "gzip" or kdf["alg"] != "argon2id":
        fail(3, "unexpected header values")
    if kdf["version"] != 19 or len(kdf["salt"]) != 24:
        fail(3, "unexpected kdf")
    key = hash_secret_raw(
        password.encode("utf-8"),
        __import__("base64").b64decode(kdf["salt"]),
        time_cost=kdf["t"],
        memory_cost=kdf["m_kib"],
        parallelism=kdf["p"],
        hash_len=32,
        type=Type.ID,
        version=19,
    )
    nonce = data[12 + h : 24 + h]
    try:
        plain = AESGCM(key).decrypt(nonce, data[24 + h :], data[: 12 + h])
    except InvalidTag:
        fail(2, "does not open")
    # gzip header: magic, deflate, no flags, mtime 0, xfl 0, os 255
    if plain[:10] != b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff":
        fail(3, "gzip header " + plain[:10].hex())
    text = gzip.decompress(plain).decode("utf-8")
    doc = json.loads(text)
    if not canonical(text, doc):
        fail(4, "document is not compact sorted JSON")
    if doc["exported_at"] != header["created_at"] or doc["app_version"] != header["app_version"]:
        fail(3, "document and header disagree")
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
