#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks use.
# Idempotent: a machine that already has everything makes no download.
set -euo pipefail

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: run as root (it installs Debian packages)" >&2
    exit 1
  fi
}

# SQLCipher 4 comes from bookworm-backports: Debian 12's own build is 3.x on an
# old SQLite without STRICT tables, upsert/RETURNING or cipher_integrity_check.
ensure_backports_source() {
  if grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  local src=/etc/apt/sources.list.d/debian.sources
  if [ -f "$src" ]; then
    # Reuse the address of the machine's own Debian entry.
    local uri
    uri=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' "$src")
    cat > /etc/apt/sources.list.d/backports.sources <<SRC
Types: deb
URIs: ${uri}
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  elif [ -f /etc/apt/sources.list ]; then
    local uri
    uri=$(awk '$1=="deb" && $3=="bookworm" {print $2; exit}' /etc/apt/sources.list)
    echo "deb ${uri} bookworm-backports main" > /etc/apt/sources.list.d/backports.list
  else
    echo "install-deps: no Debian apt source found to extend with bookworm-backports" >&2
    exit 1
  fi
}

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libssl-dev libargon2-dev zlib1g-dev libbrotli-dev libicu-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libmicrohttpd-dev
  libsecret-1-dev dbus-daemon gnome-keyring
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth chromium
  libcups2-dev poppler-utils cups cups-filters
  socat python3-serial python3-hl7
  # Results: the report PDF's QR code is read back in its window test.
  zbar-tools
  # Backups: the independent reader of backup files in the tests.
  python3-cryptography python3-argon2
)
# Exports and signed updates: strict Ed25519 verification of update packages,
# and the independent readers of the tests (export file, signed packages).
PACKAGES+=(libsodium-dev)
# Fuzzing: Debian's clang with its libFuzzer and sanitizer runtimes.
PACKAGES+=(clang-16 libclang-rt-16-dev)
# Load runs: the stall watchdog dumps the program's stacks with gdb.
PACKAGES+=(gdb)
# The data generator: its many small allocations go through jemalloc.
PACKAGES+=(libjemalloc-dev)
# Backups of large databases: zstd compresses their chunks (the command-line
# tool is the independent reader's in the tests).
PACKAGES+=(libzstd-dev zstd)
# The Debian package: dpkg-shlibdeps finds its dependencies, lintian checks it.
PACKAGES+=(dpkg-dev lintian)
BACKPORTS_PACKAGES=(libsqlcipher-dev)

missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || echo "$p"
  done
}

sqlcipher_is_v4() {
  local v
  v=$(dpkg-query -W -f='${Version}' libsqlcipher-dev 2>/dev/null || true)
  [ -n "$v" ] && dpkg --compare-versions "$v" ge 4
}

main() {
  local want=() bp=()
  mapfile -t want < <(missing "${PACKAGES[@]}" "$@")
  # The front end builds with npm; the machine's own Node is used when present.
  command -v node >/dev/null || want+=(nodejs npm)
  sqlcipher_is_v4 || bp=("${BACKPORTS_PACKAGES[@]}")
  # Backups: SQLCipher 4's shell reads large-format backups in the tests.
  [ -z "$(missing sqlcipher)" ] || bp+=(sqlcipher)
  if [ ${#want[@]} -eq 0 ] && [ ${#bp[@]} -eq 0 ]; then
    return 0
  fi
  need_root
  ensure_backports_source
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if [ ${#want[@]} -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends "${want[@]}"
  fi
  if [ ${#bp[@]} -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends -t bookworm-backports "${bp[@]}"
  fi
}

main "$@"
