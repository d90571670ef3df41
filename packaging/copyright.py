#!/usr/bin/python3
"""Writes the package's copyright file (the Debian machine-readable format)
from the licences of what the front end's build bundles into the program
(Vite's licenses.json: name, version, identifier and text of each).

    copyright.py LICENSES_JSON SQLCIPHER_COPYRIGHT OUT

SQLCIPHER_COPYRIGHT is Debian's copyright file of the SQLCipher package the
program links statically; its paragraphs are carried over, their files
placed under bundled/sqlcipher.
"""
import json
import re
import sys

HEADER = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Dunmara Veyl
Comment: The program carries inside it its front end (the scripts, styles and
 fonts of the packages listed below, bundled by the front end's build) and
 SQLCipher, linked from Debian's libsqlcipher-dev; each under its own
 licence. Every other library it uses comes from Debian and is named in the
 package's dependencies.

Files: *
Copyright: The Dunmara Veyl developers
License: proprietary
 All rights reserved. This copy is licensed to the laboratory that installs it
 under the terms of its licence agreement."""


def indented(text):
    lines = text.replace("\r\n", "\n").strip("\n").split("\n")
    return "\n".join(" " + line.rstrip() if line.strip() else " ." for line in lines)


def copyright_of(name, text):
    for line in text.splitlines():
        if re.match(r"\s*(Copyright|\(c\)|©)", line, re.IGNORECASE):
            return line.strip()
    return "The authors of " + name


def linked_paragraphs(path):
    """The Files and License paragraphs of a Debian copyright file, its
    header left out, each Files pattern placed under bundled/sqlcipher."""
    with open(path, encoding="utf-8") as f:
        paragraphs = re.split(r"\n\s*\n", f.read().strip())
    out = []
    for para in paragraphs:
        if para.startswith("Format:"):
            continue
        if para.startswith("Files:"):
            first, _, rest = para.partition("\n")
            files = " ".join("bundled/sqlcipher/" + p for p in first[len("Files:"):].split())
            para = "Files: " + files + ("\n" + rest if rest else "")
        out.append(para + "\n")
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        packages = json.load(f)
    parts = [HEADER + "\n"] + linked_paragraphs(sys.argv[2])
    for p in sorted(packages, key=lambda p: p["name"]):
        text = p.get("text") or ""
        licence = p.get("identifier") or "unknown"
        parts.append(
            "Files: bundled/{name}\nComment: {name} {version}, bundled in the program\nCopyright: {copy}\nLicense: {lic}\n{text}\n".format(
                name=p["name"], version=p.get("version", ""), copy=copyright_of(p["name"], text),
                lic=licence, text=indented(text) if text else " See the package's own distribution."))
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write("\n".join(parts))


if __name__ == "__main__":
    main()
