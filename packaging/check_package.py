#!/usr/bin/python3
"""Checks a built Debian package of the program as a lab's computer would
meet it (run by scripts/check-package.sh inside a private Secret Service):

    check_package.py PACKAGE.deb UPDATE.qmupd UNPACKED_ROOT

- the package's fields and files: the program, its desktop entry and icon,
  the copyright file, versioned dependencies (SQLCipher among them), and no
  path of the build machine in the list or in the program;
- the program from the unpacked tree, started headless on a new home,
  answers boot_status with the first-run setup waiting;
- after setup and sign-in, the update package that carries this .deb is
  accepted by prepare_update, and the installer it writes is the .deb itself.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.request

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True, check=True).stdout.strip()


def call(base, key, command, args):
    req = urllib.request.Request(base + "/ipc/" + command, data=json.dumps(args).encode(), method="POST",
                                 headers={"X-Bridge-Key": key, "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=60) as r:
            return r.status, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b"null")


def main():
    deb, qmupd, root = sys.argv[1:4]
    checkout = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

    info = subprocess.run(["dpkg-deb", "--info", deb], capture_output=True, text=True, check=True).stdout
    print(info)
    check(field(deb, "Package") == "dunmara-veyl", "the package is named dunmara-veyl")
    members = re.findall(r"^\s+\d+ bytes,\s+\d+ lines\s+\*?\s*(\S+)", info, re.MULTILINE)
    check(sorted(members) == ["control", "md5sums"],
          "no maintainer scripts: installing, upgrading or removing it runs nothing of ours (%s)" % members)
    depends = field(deb, "Depends")
    check(re.search(r"libwebkit2gtk-4\.1-0 \(>= [0-9]", depends) is not None, "it depends on a version of WebKitGTK")
    check("xdg-utils" in depends, "it depends on xdg-utils, which opens links and the update's installer")

    contents = subprocess.run(["dpkg-deb", "--contents", deb], capture_output=True, text=True, check=True).stdout
    print(contents)
    names = [line.split()[-1] for line in contents.splitlines() if line.strip()]
    for want in ["./usr/bin/dunmara-veyl", "./usr/share/applications/in.dunmara.veyl.desktop",
                 "./usr/share/icons/hicolor/scalable/apps/in.dunmara.veyl.svg",
                 "./usr/share/doc/dunmara-veyl/copyright", "./usr/share/doc/dunmara-veyl/changelog.gz"]:
        check(want in names, "it holds " + want)
    check(all(n.startswith("./usr/") or n == "./" for n in names), "it holds nothing outside /usr")
    check(not any("build" in n or checkout in n for n in names), "no build path in its file list")
    with open(os.path.join(root, "usr/bin/dunmara-veyl"), "rb") as f:
        program = f.read()
    check(checkout.encode() not in program, "no path of the build machine in the program")
    with open(os.path.join(root, "usr/share/doc/dunmara-veyl/copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    check(all(("Files: bundled/" + name) in copyright_text for name in ["react", "sqlcipher/", "@fontsource/poppins"]),
          "the copyright file names what the program carries and its licences")

    # The program from the package, on a home it has never seen.
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"))
        env.pop("DISPLAY", None)
        proc = subprocess.Popen([os.path.join(root, "usr/bin/dunmara-veyl"), "--headless"], stdout=subprocess.PIPE,
                                text=True, env=env)
        try:
            line = proc.stdout.readline()
            m = re.match(r"listening on (http://127\.0\.0\.1:\d+)/#key=(\S+)", line)
            check(m is not None, "the packaged program serves its page headless: " + line.strip())
            if not m:
                return
            base, key = m.group(1), m.group(2)
            status, boot = call(base, key, "boot_status", {})
            check(status == 200 and boot.get("needs_setup") is True, "boot_status asks for the first-run setup: %s" % boot)
            status, _ = call(base, key, "setup", {"input": {
                "lab_name": "Package Lab", "display_name": "Dr Rao", "username": "rao", "password": "password1",
                "backup_password": "backup pass 1"}})
            check(status == 200, "the first-run setup is taken")
            status, session = call(base, key, "login", {"username": "rao", "password": "password1"})
            check(status == 200, "the owner signs in")
            status, prepared = call(base, key, "prepare_update", {"token": session.get("token"), "path": qmupd})
            check(status == 200, "prepare_update accepts the update that carries this package: %s" % prepared)
            if status == 200:
                manifest, installer = prepared
                check(manifest["installer_name"] == os.path.basename(deb), "its installer is the .deb")
                with open(installer, "rb") as a, open(deb, "rb") as b:
                    check(hashlib.sha256(a.read()).digest() == hashlib.sha256(b.read()).digest(),
                          "the installer written is the package, byte for byte")
        finally:
            proc.terminate()
            proc.wait(timeout=120)

    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
