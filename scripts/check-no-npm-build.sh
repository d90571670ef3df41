#!/usr/bin/env bash
# The libraries, the unit tests and the front end's type generator build
# without npm: only the program carries the built front end. Configures a
# folder of its own with npm and node off the PATH, builds the generator and
# the command table's tests there, and checks that the generated types match
# the committed ones.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
scratch=$(mktemp -d)
# The folder is made again each time (ccache keeps it quick) and not kept.
trap 'rm -rf "$scratch" build/no-npm' EXIT
mkdir "$scratch/bin"
for tool in /usr/local/bin/* /usr/bin/*; do
  case "${tool##*/}" in npm | npx | node | nodejs | corepack) continue ;; esac
  [ -e "$scratch/bin/${tool##*/}" ] || ln -s "$tool" "$scratch/bin/"
done
export PATH="$scratch/bin"
if command -v npm >/dev/null || command -v node >/dev/null; then
  echo "check-no-npm-build: npm or node is still on the PATH" >&2
  exit 1
fi
cmake --preset test -B build/no-npm >/dev/null
cmake --build build/no-npm -j "$JOBS" --target dv_api_types dv_desktop_tests dv_platform_tests
./build/no-npm/apps/desktop/dv_api_types --check ui/src/generated/api.ts
echo "check-no-npm-build: the type generator and the unit tests built without npm"
