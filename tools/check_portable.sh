#!/usr/bin/env bash
# Checks that a portable folder runs on what it carries.
#   tools/check_portable.sh FOLDER
# 1. ldd: every library of both executables and of the bundled Qt plugins is
#    found, and inside FOLDER unless it belongs to the base system.
# 2. The program, started from another working directory on the offscreen
#    platform with LD_DEBUG=libs, stays up, and loads every library it finds
#    in FOLDER/lib from there, and no library outside the base system from
#    anywhere else; the tool answers too.
set -euo pipefail
folder=$(cd "${1:?usage: check_portable.sh FOLDER}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/base_libraries.sh
. "$here/base_libraries.sh"
failed=0
fail() {
  echo "check_portable: $*" >&2
  failed=1
}

mapfile -t files < <(printf '%s\n' "$folder/tamsadle" "$folder/tamsadle-cli"; find "$folder/plugins" -name '*.so' | sort)
for f in "${files[@]}"; do
  while read -r name arrow path _; do
    [ "$arrow" = "=>" ] || continue
    if [ "$path" = "not" ]; then
      fail "${f#"$folder"/} needs $name, which is not found"
    elif ! is_base_library "$name" && [[ "$(realpath -m "$path")" != "$folder"/* ]]; then
      fail "${f#"$folder"/} takes $name from $path, outside the folder"
    fi
  done < <(ldd "$f")
done
[ -f "$folder/qt.conf" ] || fail "qt.conf is missing"

# Started as a user would, from elsewhere, in a home of its own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/elsewhere" "$work/home"
run() {
  (cd "$work/elsewhere" && env -u QT_PLUGIN_PATH -u LD_LIBRARY_PATH HOME="$work/home" XDG_DATA_HOME="$work/xdg" \
    APPDATA="$work/appdata" QT_QPA_PLATFORM=offscreen "$@")
}
status=0
run env LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" timeout 5 "$folder/tamsadle" >"$work/out" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
  fail "the program ended with status $status instead of staying up:"
  cat "$work/out" >&2
fi
loaded=$(cat "$work"/ld.* | sed -n 's/.*calling init: \(.*\)$/\1/p' | sort -u)
[ -n "$loaded" ] || fail "LD_DEBUG=libs showed no library loaded"
while read -r path; do
  [ -n "$path" ] || continue
  path=$(realpath -m "$path")
  name=$(basename "$path")
  if [ -f "$folder/lib/$name" ] && [ "$path" != "$folder/lib/$name" ]; then
    fail "$name was loaded from $path, not from the folder"
  elif ! is_base_library "$name" && [[ "$path" != "$folder"/* ]]; then
    fail "$name was loaded from $path, outside the folder"
  fi
done <<<"$loaded"
grep -q "$folder/plugins/platforms/libqoffscreen.so" <<<"$loaded" || fail "Qt did not load its platform plugin from the folder"

run "$folder/tamsadle-cli" --format json paths >"$work/paths" 2>&1 || fail "the tool did not answer: $(cat "$work/paths")"

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "check_portable: $folder runs on what it carries ($(ls "$folder/lib" | wc -l) libraries)"
