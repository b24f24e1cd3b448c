#!/usr/bin/env bash
# Builds the portable folder of the packaged program (dist/Tamsadle), with the
# libraries it needs, and an archive of it (dist/Tamsadle-<version>-portable.tar.gz)
# that unpacks to a folder named Tamsadle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh

# The sample books, written into publication/ by the development build.
cmake --preset default >/dev/null
cmake --build --preset default --target sample_books tamsadle-cli

# Choose the databases to ship. Only the project's own candidates count: the
# packager's own books in their data folder must never be shipped.
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
choice=$(HOME="$empty" XDG_DATA_HOME="$empty" APPDATA="$empty" \
  build/tamsadle-cli --format csv build-dbs --project-root "$root" --min-size 0 | tr -d '\r')
live=$(printf '%s\n' "$choice" | awk -F, '$1 == "live" { print substr($0, 6) }')
demo=$(printf '%s\n' "$choice" | awk -F, '$1 == "demo" { print substr($0, 6) }')
if [ -z "$live" ] || [ -z "$demo" ]; then
  echo "package: no template databases to ship (live: '$live', demo: '$demo')" >&2
  exit 1
fi

cmake --preset package >/dev/null
cmake --build --preset package
mkdir -p build-package/bundle
cp -p "$live" build-package/bundle/bookkeeping_live_default.db
cp -p "$demo" build-package/bundle/bookkeeping_demo_default.db

rm -rf dist/Tamsadle
cmake --install build-package --prefix dist/Tamsadle
# The libraries and Qt plugins the program needs beyond a desktop's base
# system, then a check that the folder runs on them, started elsewhere.
bash tools/bundle_libraries.sh dist/Tamsadle
bash tools/check_portable.sh dist/Tamsadle

# The version is the project's (CMakeLists.txt), as Help > About shows it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package/CMakeCache.txt)
archive="dist/Tamsadle-$version-portable.tar.gz"
rm -f dist/Tamsadle-*-portable.tar.gz
tar -C dist -czf "$archive" Tamsadle
echo "Portable folder: $root/dist/Tamsadle"
echo "Archive (unpacks to Tamsadle/): $root/$archive"
