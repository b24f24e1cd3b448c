#!/usr/bin/env bash
# Sets up, builds and starts Tamsadle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake --preset default
cmake --build --preset default --target tamsadle tamsadle-cli
exec "$root/build/tamsadle" "$@"
