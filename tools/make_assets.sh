#!/usr/bin/env bash
# Redraws the images of the Assets folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target tamsadle-make-assets
"$root/build/tamsadle-make-assets" "$root/Assets"
