#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus that has a real Secret
# Service on it: gnome-keyring with a fresh, unlocked login keyring in a
# throw-away home. Nothing of the caller's own session or keyring is used.
#   run_with_secret_service.sh COMMAND [ARG...]
set -euo pipefail

for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
  if ! command -v "$tool" >/dev/null; then
    echo "run_with_secret_service: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -m 0700 "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL DISPLAY WAYLAND_DISPLAY

# Inside the session: start the keyring (the password on standard input
# creates and unlocks the login keyring), wait until it holds its bus name,
# run the command, then stop the keyring (by its process id) and the session.
inner='
set -euo pipefail
printf "dv-test-keyring" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
keyring=$!
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
    break
  fi
  sleep 0.05
done
status=0
"$@" || status=$?
kill "$keyring" 2>/dev/null || true
wait "$keyring" 2>/dev/null || true
exit $status
'
exec dbus-run-session -- bash -c "$inner" run_with_secret_service "$@"
